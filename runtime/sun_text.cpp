#include "runtime/sun_text.hpp"

#include <limits>

#include <fmt/format.h>

#include "runtime/data_file.hpp"
#include "runtime/dock_config.hpp"

namespace quor {

std::optional<std::int32_t> parse_hhmm(std::string_view text) {
  const auto colon = text.find(':');
  if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
    return std::nullopt;
  }
  const auto hours = parse_int32(trim(text.substr(0, colon)));
  const auto minutes = parse_int32(trim(text.substr(colon + 1)));
  if (!hours || !minutes) {
    return std::nullopt;
  }
  const std::int64_t total = std::int64_t{*hours} * 60 + *minutes;
  if (total < std::numeric_limits<std::int32_t>::min() ||
      total > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(total);
}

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
  const auto rise = sun.rise ? parse_hhmm(*sun.rise) : std::nullopt;
  const auto set = sun.set ? parse_hhmm(*sun.set) : std::nullopt;
  if (!rise || !set) return "--";
  std::int64_t minutes = std::int64_t{*set} - *rise;
  if (*set < *rise) minutes += 1440;
  return fmt::format("{}h {:02}m", minutes / 60, minutes % 60);
}

}  // namespace quor
