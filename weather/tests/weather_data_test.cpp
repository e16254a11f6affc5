// quorWeather's data.json reading: the throttled look with its
// modification-time check over real files, and the change key that decides a
// redraw. What the weather record gives is tested beside the shared reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "runtime/tests/data_file_fixture.hpp"
#include "weather/weather_data.hpp"

namespace quor::weather {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class DataFile : public test::DataFileDir {
 protected:
  static std::string document(double temperature) {
    return "{\"weather\": {\"temperature_c\": " + std::to_string(temperature) + "}}";
  }

  std::chrono::steady_clock::time_point t0_ = std::chrono::steady_clock::now();
};

TEST_F(DataFile, FailuresKeepTheLastRecordAndAreRetried) {
  DataFileWatch<WeatherRecord> state = DataFileWatch<WeatherRecord>(weather_member, t0_);
  write(document(4), 1000);
  state.refresh(path_, t0_);
  const WeatherRecord good = *state.contents;

  struct Step {
    const char* what;
    std::string text;
  };
  const Step steps[] = {{"garbage", "{\"weather\": "},
                        {"no weather member", R"({"sun": {}})"},
                        {"not an object", "42"}};
  auto now = t0_;
  std::int64_t mtime = 1000;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    write(step.text, ++mtime);
    now += 5s;
    state.refresh(path_, now);
    EXPECT_EQ(state.contents, good);
    EXPECT_EQ(state.last_mtime, (FileTime{1000, 0})) << "tried again at the next look";
  }
  // A file that disappears keeps the record too.
  fs::remove(path_);
  state.refresh(path_, now += 5s);
  EXPECT_EQ(state.contents, good);
  // A directory in its place cannot be read.
  fs::create_directory(path_);
  state.refresh(path_, now += 5s);
  EXPECT_EQ(state.contents, good);
  fs::remove(path_);
  // A good document again, all members null: a successful read.
  write(R"({"weather": {"temperature_c": null}})", ++mtime);
  state.refresh(path_, now += 5s);
  EXPECT_EQ(state.contents, WeatherRecord{});
  state.refresh(std::nullopt, now += 5s);
  EXPECT_EQ(state.contents, WeatherRecord{}) << "no path: nothing happens";
}

TEST(ChangeKey, RoundingAndMembers) {
  struct Case {
    double value;
    std::int64_t key;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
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
  b.humidity = 90;
  b.wind_speed_kmh = 30;
  b.pressure_hpa = 990;
  b.cloud_cover = 10;
  EXPECT_EQ(weather_change_key(a), weather_change_key(b)) << "same rounded values, same key";
  b.temperature_c = 20.6;
  EXPECT_NE(weather_change_key(a), weather_change_key(b));
  WeatherRecord c = a;
  c.temperature_c.reset();
  EXPECT_NE(weather_change_key(a), weather_change_key(c)) << "present against absent";
  c = a;
  c.weather_code = 2;
  EXPECT_NE(weather_change_key(a), weather_change_key(c));
  EXPECT_NE(weather_change_key(WeatherRecord{}), weather_change_key(a));
  EXPECT_EQ(weather_change_key(WeatherRecord{}), weather_change_key(std::nullopt))
      << "an empty record and no record draw differently, but the key is the same";
}

}  // namespace
}  // namespace quor::weather
