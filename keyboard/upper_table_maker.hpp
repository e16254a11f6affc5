#pragma once
// Builds keyboard/upper_table.inc, the full Unicode upper-casing table, from
// the Unicode Character Database's UnicodeData.txt and SpecialCasing.txt.
#include <expected>
#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace quor::keyboard {

// The text of upper_table.inc: the one-to-one mappings (UnicodeData.txt's
// simple uppercase field) and the unconditional mappings of SpecialCasing.txt
// that differ from them, each sorted by code point. The output depends on
// the two texts alone, so a rebuild gives the committed file byte for byte.
std::expected<std::string, Error> make_upper_table(std::string_view unicode_data,
                                                   std::string_view special_casing);

}  // namespace quor::keyboard
