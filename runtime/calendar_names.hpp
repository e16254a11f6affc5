#pragma once
// English weekday and month names, full and three-letter, for texts that
// must not follow the user's locale (the clock face, quorData's dates, the
// moon popup's event dates).
#include <array>
#include <cstdint>
#include <string_view>

namespace quor {

// Sunday first, as struct tm's tm_wday counts.
inline constexpr std::array<std::string_view, 7> kWeekdayNames{
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// January first: index month - 1.
inline constexpr std::array<std::string_view, 12> kMonthNames{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};
inline constexpr std::array<std::string_view, 12> kMonthAbbreviations{
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "Jan" to "Dec" for 1 to 12, "???" otherwise.
constexpr std::string_view month_abbreviation(std::uint64_t month) {
  if (month >= 1 && month <= 12) return kMonthAbbreviations[month - 1];
  return "???";
}

}  // namespace quor
