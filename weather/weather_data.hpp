#pragma once
// quorWeather's rule for data.json: it reads the `weather` record through
// DataFileWatch<WeatherRecord> with weather_member (a document without
// `weather` is no read, so the last record stays), prints nothing and never
// asks for a redraw: the loop compares the change key instead.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/data_file.hpp"

namespace quor::weather {

// What decides a redraw: the temperatures rounded to whole degrees (halves
// away from zero, saturated, NaN as 0) and the code. Humidity, wind,
// pressure and cloud cover are left out on purpose, and so are the
// Fahrenheit figures, which follow from the Celsius ones.
struct WeatherKey {
  std::optional<std::int64_t> temperature_c;
  std::optional<std::int64_t> apparent_temperature_c;
  std::optional<std::int64_t> weather_code;
  friend bool operator==(const WeatherKey&, const WeatherKey&) = default;
};

std::int64_t round_to_key(double value);
WeatherKey weather_change_key(const std::optional<WeatherRecord>& record);

}  // namespace quor::weather
