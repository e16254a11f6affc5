// Rebuilds keyboard/upper_table.inc from a Unicode Character Database
// directory (Debian's unicode-data puts it in /usr/share/unicode).
#include <cstdio>
#include <string>

#include <fmt/format.h>

#include "keyboard/upper_table_maker.hpp"
#include "runtime/files.hpp"

// Reads both source texts and builds the whole table in memory before it touches the output, so a
// failed read or build leaves the old table in place. Wrong usage exits with 2, a failed step with
// 1.
int main(int argc, char** argv) {
  if (argc != 3) {
    fmt::print(stderr, "usage: make_upper_table UCD_DIR OUTPUT\n");
    return 2;
  }
  const std::string dir = argv[1];
  auto data = quor::read_file(dir + "/UnicodeData.txt");
  // If the first read failed, its error is copied here, so SpecialCasing.txt is not opened and one
  // check covers both.
  auto special = data ? quor::read_file(dir + "/SpecialCasing.txt") : data;
  if (!data || !special) {
    fmt::print(stderr, "make_upper_table: {}\n", (!data ? data : special).error().message);
    return 1;
  }
  auto table = quor::keyboard::make_upper_table(*data, *special);
  if (!table) {
    fmt::print(stderr, "make_upper_table: {}\n", table.error().message);
    return 1;
  }
  if (auto written = quor::replace_file_atomically(argv[2], *table); !written) {
    fmt::print(stderr, "make_upper_table: {}\n", written.error().message);
    return 1;
  }
  return 0;
}
