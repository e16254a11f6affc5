// quorWeather's change key that decides a redraw. When the file is read and
// what the weather record gives are tested beside the shared reader.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "weather/weather_data.hpp"

namespace quor::weather {
namespace {

// Checks the key compared between two readings of the data to decide on a redraw: first the
// rounding of single values to integers, then which differences between records change the key.
TEST(ChangeKey, RoundingAndMembers) {
  struct Case {
    double value;
    std::int64_t key;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // Halves go away from zero, unlike the displayed text: 20.5 gives 21 here. Values beyond 64 bits
  // are clamped to the limits, as converting them directly would be undefined behaviour, and NaN
  // becomes 0.
  const Case cases[] = {
      {20.5, 21},
      {-20.5, -21},
      {20.4, 20},
      {20.6, 21},
      {-0.4, 0},
      {0.5, 1},
      {1e300, kMax},
      {-1e300, kMin},
      {9.3e18, kMax},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(round_to_key(c.value), c.key);
  }

  EXPECT_EQ(weather_change_key(std::nullopt), WeatherKey{});
  WeatherRecord a;
  a.temperature_c = 20.4;
  a.apparent_temperature_c = 18.0;
  a.weather_code = 3;
  a.humidity = 50;
  WeatherRecord b = a;
  b.temperature_c = 20.3;
  // Humidity, wind speed, pressure and cloud cover are not part of the key.
  b.humidity = 90;
  b.wind_speed_kmh = 30;
  b.pressure_hpa = 990;
  b.cloud_cover = 10;
  EXPECT_EQ(weather_change_key(a), weather_change_key(b)) << "same rounded values, same key";
  // 20.6 rounds to 21 against 20 for 20.4, so the key changes.
  b.temperature_c = 20.6;
  EXPECT_NE(weather_change_key(a), weather_change_key(b));
  WeatherRecord c = a;
  c.temperature_c.reset();
  EXPECT_NE(weather_change_key(a), weather_change_key(c)) << "present against absent";
  // Restores the temperature, so that only the weather code differs.
  c = a;
  c.weather_code = 2;
  EXPECT_NE(weather_change_key(a), weather_change_key(c));
  EXPECT_NE(weather_change_key(WeatherRecord{}), weather_change_key(a));
  EXPECT_EQ(weather_change_key(WeatherRecord{}), weather_change_key(std::nullopt))
      << "an empty record and no record draw differently, but the key is the same";
}

}  // namespace
}  // namespace quor::weather
