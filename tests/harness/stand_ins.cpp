/*
 * Builds a directory of small shell scripts that a test uses as the whole PATH of a program, so
 * that what the program starts is recorded instead of run. Scripts and logs live in one TempDir:
 * the scripts append to its log files and the readers parse those afterwards.
 */
#include "tests/harness/stand_ins.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

namespace quor::test {

namespace fs = std::filesystem;

namespace {
// sh quotes a path between single quotes; a TempDir path holds none.
std::string quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}
}  // namespace

StandIns::StandIns(std::initializer_list<std::string> programs)
    : dir_("quor-stand-ins"), bin_(dir_.path() / "bin") {
  fs::create_directories(bin_);
  for (const char* real : {"sh", "which"})
    fs::create_symlink(fs::path("/usr/bin") / real, bin_ / real);
  for (const auto& name : programs) add(name);
}

void StandIns::add(const std::string& name) {
  write(name, "echo \"${0##*/} $*\" >> " + quoted(dir_.path() / "log") + "\n");
}

void StandIns::write(const std::string& name, const std::string& script) {
  dir_.write(fs::path("bin") / name, "#!/bin/sh\n" + script, fs::perms::owner_all);
}

void StandIns::log_which() {
  // The link must go first: writing through it would open the real /usr/bin/which for truncation.
  remove("which");
  write("which",
        "echo \"$*\" >> " + quoted(dir_.path() / "which.log") + "\nexec /usr/bin/which \"$@\"\n");
}

std::string StandIns::runs() const {
  std::vector<std::string> lines;
  std::istringstream in(logged());
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::ranges::sort(lines);
  std::string all;
  for (const auto& line : lines) all += line + "\n";
  return all;
}

void StandIns::remove(const std::string& name) {
  fs::remove(bin_ / name);
}

}  // namespace quor::test
