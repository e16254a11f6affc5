/*
 * Readings are compared and printed by their rounded values, so a change too small to see counts
 * as none. One saturating rounding serves percentages and minutes alike, because converting a
 * double outside the integer's range is undefined.
 */
#include "battery/status.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quor::battery {

namespace {

// Rounded half away from zero, saturated, NaN 0.
std::int64_t round_saturating(double value) {
  if (std::isnan(value)) return 0;
  const double r = std::round(value);
  constexpr double kMax = 9223372036854775807.0;  // 2^63, just past the largest
  if (r >= kMax) return std::numeric_limits<std::int64_t>::max();
  if (r <= -kMax) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(r);
}

}  // namespace

PowerStatus error_status(std::string error, std::string device) {
  PowerStatus status;
  status.error = std::move(error);
  status.device = std::move(device);
  return status;
}

std::int64_t shown_percent(double percent) {
  return round_saturating(percent);
}

bool same_power_status(const PowerStatus& a, const PowerStatus& b) {
  if (a.source != b.source || a.state != b.state) return false;
  if (a.percent.has_value() != b.percent.has_value()) return false;
  // 86.6 and 87.4 both show as 87 and count as the same.
  if (a.percent && shown_percent(*a.percent) != shown_percent(*b.percent)) return false;
  return a.details == b.details;
}

std::string format_hours(double hours) {
  if (!std::isfinite(hours) || hours < 0) return "\u2014";
  // Rounding the total before splitting it keeps the minutes below 60: 1.999 hours is 119.94
  // minutes, rounded to 120, which gives "2h 0m" and not "1h 60m".
  const std::int64_t minutes = round_saturating(hours * 60);
  if (minutes < 60) return fmt::format("{}m", minutes);
  return fmt::format("{}h {}m", minutes / 60, minutes % 60);
}

}  // namespace quor::battery
