// The data.json reader: what a document gives member by member, the path
// order, the throttled look with its modification-time check over real
// files, and the change key that decides a redraw.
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

#include "weather/weather_data.hpp"

namespace quor::weather {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kFull = R"({
  "fetched_at": "2026-12-17T19:00:00Z",
  "location": {"latitude": 52.5, "longitude": 13.4},
  "sun": {}, "moon": {},
  "weather": {
    "temperature_c": 5,
    "apparent_temperature_c": 1.25,
    "weather_code": 61,
    "humidity": 87,
    "wind_speed_kmh": 14.8,
    "wind_direction": 250,
    "pressure_hpa": 1008.4,
    "cloud_cover": 100
  }
})";

TEST(ParseWeatherDocument, FullRecordIntegersAsDoubles) {
  const auto record = take_document(weather_member, kFull);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->temperature_c, 5.0);
  EXPECT_EQ(record->apparent_temperature_c, 1.25);
  EXPECT_EQ(record->weather_code, 61);
  EXPECT_EQ(record->humidity, 87.0);
  EXPECT_EQ(record->wind_speed_kmh, 14.8);
  EXPECT_EQ(record->wind_direction, 250.0);
  EXPECT_EQ(record->pressure_hpa, 1008.4);
  EXPECT_EQ(record->cloud_cover, 100.0);
}

// Values a document can hold but no tile can show count as absent.
TEST(ParseWeatherDocument, ImpossibleValuesAreAbsent) {
  const struct {
    const char* member;
    const char* value;
  } cases[] = {
      {"temperature_c", "1e308"},          {"temperature_c", "-1e308"}, {"temperature_c", "-100.5"},
      {"apparent_temperature_c", "1e308"}, {"humidity", "101"},         {"humidity", "-1"},
      {"wind_speed_kmh", "500.1"},         {"wind_speed_kmh", "-3"},    {"wind_direction", "361"},
      {"pressure_hpa", "1100.5"},          {"pressure_hpa", "250"},     {"cloud_cover", "1e308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " = " + c.value);
    const auto record = take_document(
        weather_member, fmt::format(R"({{"weather": {{"{}": {}}}}})", c.member, c.value));
    ASSERT_TRUE(record);
    EXPECT_EQ(*record, WeatherRecord{});
  }
  // The ends of each range, and a high place's surface pressure.
  const auto edges = take_document(
      weather_member,
      R"({"weather": {"temperature_c": -100, "apparent_temperature_c": 100, "humidity": 0,
                      "wind_speed_kmh": 500, "wind_direction": 360, "pressure_hpa": 650,
                      "cloud_cover": 100}})");
  ASSERT_TRUE(edges);
  EXPECT_EQ(*edges, (WeatherRecord{-100.0, 100.0, std::nullopt, 0.0, 500.0, 360.0, 650.0, 100.0}));
}

TEST(ParseWeatherDocument, Documents) {
  const WeatherRecord empty;
  struct Case {
    const char* what;
    std::string text;
    std::optional<WeatherRecord> record;
  };
  auto with_code = [](std::optional<std::int64_t> code) {
    WeatherRecord r;
    r.weather_code = code;
    return r;
  };
  auto with_temperature = [](double t) {
    WeatherRecord r;
    r.temperature_c = t;
    return r;
  };
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const Case cases[] = {
      {"all null (a failed fetch)",
       R"({"weather": {"temperature_c": null, "apparent_temperature_c": null,
           "weather_code": null, "humidity": null, "wind_speed_kmh": null,
           "wind_direction": null, "pressure_hpa": null, "cloud_cover": null}})",
       empty},
      {"empty weather", R"({"weather": {}})", empty},
      {"weather a string", R"({"weather": "sunny"})", empty},
      {"weather null", R"({"weather": null})", empty},
      {"code 3.0 is no code", R"({"weather": {"weather_code": 3.0}})", empty},
      {"code 3", R"({"weather": {"weather_code": 3}})", with_code(3)},
      {"negative code", R"({"weather": {"weather_code": -7}})", with_code(-7)},
      {"largest code", R"({"weather": {"weather_code": 9223372036854775807}})", with_code(kMax)},
      {"smallest code", R"({"weather": {"weather_code": -9223372036854775808}})", with_code(kMin)},
      {"code beyond 64 bits", R"({"weather": {"weather_code": 9223372036854775808}})", empty},
      {"code as text", R"({"weather": {"weather_code": "3"}})", empty},
      {"member a string, others read", R"({"weather": {"temperature_c": 2.5, "humidity": "wet"}})",
       with_temperature(2.5)},
      {"member a bool", R"({"weather": {"temperature_c": true}})", empty},
      {"trailing whitespace", "{\"weather\": {\"temperature_c\": -4}} \n\t", with_temperature(-4)},
      {"no weather member", R"({"sun": {"rise": "07:00"}})", std::nullopt},
      {"not an object", R"([{"weather": {}}])", std::nullopt},
      {"trailing garbage", R"({"weather": {}} x)", std::nullopt},
      {"two documents", R"({"weather": {}}{"weather": {}})", std::nullopt},
      {"cut short", R"({"weather": {"temperature_c": 4)", std::nullopt},
      {"empty file", "", std::nullopt},
      {"not JSON", "garbage\x01\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(take_document(weather_member, c.text), c.record);
  }
}

// A private directory with data.json whose modification time the test sets.
class DataFile : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "weather-data-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ / "data.json";
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text, std::int64_t mtime_seconds) {
    std::ofstream(path_, std::ios::trunc) << text;
    const timespec times[2] = {{mtime_seconds, 0}, {mtime_seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }
  static std::string document(double temperature) {
    return "{\"weather\": {\"temperature_c\": " + std::to_string(temperature) + "}}";
  }

  fs::path dir_;
  fs::path path_;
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
