#pragma once
// quorWeather's reader of data.json: the `weather` object that quorData
// writes from the forecast service's current values.
//
// The loop calls refresh_weather_data once per idle tick. It looks at the
// file at most every 5 seconds, reads and parses it only when its
// modification time changed (or nothing has been read yet), and keeps the
// last good record through a missing file, one that does not parse and a
// document without `weather`. It prints nothing and never asks for a
// redraw: the loop compares the change key (weather_change_key) instead.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "runtime/data_file.hpp"

namespace quor::weather {

struct WeatherDataState : DataFileReader {
  std::optional<WeatherRecord> contents;  // absent until the first good read

  // Ready for a first look at once: the last check lies 120 s back.
  static WeatherDataState initial(std::chrono::steady_clock::time_point now);
};

// What a whole document gives: absent when the text is not one JSON value
// followed only by whitespace, not an object, or has no member "weather";
// a record with every member absent when "weather" is not an object.
std::optional<WeatherRecord> parse_weather_document(std::string_view text);

// One idle tick's look (DataFileReader::look); a document without
// "weather" is no read.
void refresh_weather_data(WeatherDataState& state, const std::optional<std::filesystem::path>& path,
                          std::chrono::steady_clock::time_point now);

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
