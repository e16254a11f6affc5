#include "weather/weather_data.hpp"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace quor::weather {

namespace {

std::optional<std::int64_t> integer_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
      return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

WeatherRecord record_from(const nlohmann::json& weather) {
  WeatherRecord record;
  if (!weather.is_object()) return record;
  const auto in = [&](std::string_view name, ValueRange range) {
    return number_member(weather, name, range.min, range.max);
  };
  record.temperature_c = in("temperature_c", kTemperatureRange);
  record.apparent_temperature_c = in("apparent_temperature_c", kTemperatureRange);
  record.weather_code = integer_member(weather, "weather_code");
  record.humidity = in("humidity", kPercentRange);
  record.wind_speed_kmh = in("wind_speed_kmh", kWindSpeedRange);
  record.wind_direction = in("wind_direction", kDirectionRange);
  record.pressure_hpa = in("pressure_hpa", kPressureRange);
  record.cloud_cover = in("cloud_cover", kPercentRange);
  return record;
}

// What a document gives: absent when it is not an object or has no
// "weather".
std::optional<WeatherRecord> weather_from(const nlohmann::json& document) {
  if (!document.is_object()) return std::nullopt;
  const auto weather = document.find("weather");
  if (weather == document.end()) return std::nullopt;
  return record_from(*weather);
}

}  // namespace

WeatherDataState WeatherDataState::initial(std::chrono::steady_clock::time_point now) {
  WeatherDataState state;
  state.start(now);
  return state;
}

std::optional<WeatherRecord> parse_weather_document(std::string_view text) {
  const auto document = parse_data_document(text);
  if (!document) return std::nullopt;
  return weather_from(*document);
}

void refresh_weather_data(WeatherDataState& state, const std::optional<std::filesystem::path>& path,
                          std::chrono::steady_clock::time_point now) {
  state.look(path, now, [&state](const nlohmann::json& document) {
    auto record = weather_from(document);
    if (!record) return false;
    state.contents = std::move(*record);
    return true;
  });
}

std::int64_t round_to_key(double value) {
  if (std::isnan(value)) return 0;
  const double rounded = std::round(value);
  // 2^63 is exactly representable; anything at or beyond it saturates.
  constexpr double kLimit = 9223372036854775808.0;
  if (rounded >= kLimit) return std::numeric_limits<std::int64_t>::max();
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
