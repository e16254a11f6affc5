#pragma once
// Texts of the sun dockapps (quorEarth and quorSun): the day length made of
// the rise and set of data.json, and the label drawn under the sun event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/data_file.hpp"

namespace quor {

// The label as drawn: in parentheses unless it already starts with "(" and
// ends with ")" ("Home" -> "(Home)", "(Home)" unchanged, "" -> "()").
std::string format_label(std::string_view label);

// "10h 23m" from rise "06:55" and set "17:18" (a set before the rise counts
// into the next day); "--" unless both have their minutes (DayTime).
std::string day_length_text(const SunRecord& sun);

}  // namespace quor
