#pragma once
// Texts of the sun dockapps (quorEarth and quorSun): the "HH:MM" times that
// quorData copies from the astronomy service, the day length made of them,
// and the label drawn under the sun event.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/data_file.hpp"

namespace quor {

// "HH:MM" as minutes since midnight: exactly two parts around one ':', each
// trimmed and a signed decimal integer. No range check, because the service's
// texts are shown as they are and only compared: "25:99" gives 1599, "7:5"
// gives 425; "06:55:00" and "6" are absent. Absent too when the minutes do
// not fit a signed 32-bit integer.
std::optional<std::int32_t> parse_hhmm(std::string_view text);

// The label as drawn: in parentheses unless it already starts with "(" and
// ends with ")" ("Home" -> "(Home)", "(Home)" unchanged, "" -> "()").
std::string format_label(std::string_view label);

// "10h 23m" from rise "06:55" and set "17:18" (a set before the rise counts
// into the next day); "--" unless both parse as "HH:MM".
std::string day_length_text(const SunRecord& sun);

}  // namespace quor
