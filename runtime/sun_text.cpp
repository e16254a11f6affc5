/*
 * Builds two display strings from values passed in, keeping no state: a label wrapped in
 * parentheses, and the time between sunrise and sunset.
 */
#include "runtime/sun_text.hpp"

#include <fmt/format.h>

#include "runtime/data_file.hpp"

namespace quor {

std::string format_label(std::string_view label) {
  if (!label.empty() && label.front() == '(' && label.back() == ')') {
    return std::string(label);
  }
  std::string drawn;
  drawn.reserve(label.size() + 2);
  drawn += '(';
  drawn += label;
  drawn += ')';
  return drawn;
}

std::string day_length_text(const SunRecord& sun) {
  const auto rise = sun.rise ? sun.rise->minutes() : std::nullopt;
  const auto set = sun.set ? sun.set->minutes() : std::nullopt;
  if (!rise || !set) return "--";
  std::int32_t minutes = *set - *rise;
  // Rise 23:30 and set 01:15 give 75 - 1410 = -1335, and adding 1440 makes 105, "1h 45m".
  if (*set < *rise) minutes += 1440;
  return fmt::format("{}h {:02}m", minutes / 60, minutes % 60);
}

}  // namespace quor
