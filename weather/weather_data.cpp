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
  record.temperature_c = number_member(weather, "temperature_c");
  record.apparent_temperature_c = number_member(weather, "apparent_temperature_c");
  record.weather_code = integer_member(weather, "weather_code");
  record.humidity = number_member(weather, "humidity");
  record.wind_speed_kmh = number_member(weather, "wind_speed_kmh");
  record.wind_direction = number_member(weather, "wind_direction");
  record.pressure_hpa = number_member(weather, "pressure_hpa");
  record.cloud_cover = number_member(weather, "cloud_cover");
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
