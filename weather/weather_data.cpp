/*
 * Reduces a weather record to a few whole numbers that can be compared for equality, with a
 * missing reading kept apart from a reading of zero.
 */
#include "weather/weather_data.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace quor::weather {

std::int64_t round_to_key(double value) {
  // NaN fails both limit tests below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
  // Strict, because -2^63 itself fits.
  if (rounded < -kLimit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(rounded);
}

WeatherKey weather_change_key(const std::optional<WeatherRecord>& record) {
  WeatherKey key;
  if (!record) return key;
  if (record->temperature_c) key.temperature_c = round_to_key(*record->temperature_c);
  if (record->apparent_temperature_c)
    key.apparent_temperature_c = round_to_key(*record->apparent_temperature_c);
  key.weather_code = record->weather_code;
  return key;
}

}  // namespace quor::weather
