#pragma once
// Reading quorData's data.json from a dockapp: which file, and how often.
//
// Every reader looks at the file at most every 5 seconds on the monotonic
// clock, reads and parses it only when its modification time changed or
// nothing has been taken from it yet, and keeps what it last took through a
// missing file, a half-written one and a document it cannot use. What a
// document gives, and whether it counts as a read at all, is each program's
// own rule: DataFileReader hands the parsed document to the program's taker.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "runtime/paths.hpp"

namespace quor {

// A file's modification time as stat(2) gives it.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

std::optional<FileTime> modification_time(const std::filesystem::path& path);

// data.json for this command line: the value of --data-file, else the
// data_file setting of start-up, else $XDG_DATA_HOME/quorData/data.json
// (when set and non-empty), else $HOME/.local/share/quorData/data.json;
// absent when none applies. `args` is the whole command line.
std::optional<std::filesystem::path> data_file_path(std::span<const std::string> args,
                                                    const std::optional<std::string>& data_file,
                                                    const PathEnv& env);

// The document of a whole text: absent unless it is one JSON value followed
// only by JSON whitespace (no comments). A damaged file is an ordinary event
// for a reader, so this throws nothing.
std::optional<nlohmann::json> parse_data_document(std::string_view text);
// Hands the document of a whole text to `use`, when the text is one.
void with_data_document(std::string_view text,
                        const std::function<void(const nlohmann::json&)>& use);

// A member of an object as the readers take it: absent when the member is
// missing or of another type (null included). A number must also be finite
// and within [min, max]: a value no tile can show counts as absent.
std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name);
std::optional<double> number_member(const nlohmann::json& object, std::string_view name,
                                    double min = -std::numeric_limits<double>::max(),
                                    double max = std::numeric_limits<double>::max());

// A time of day "HH:MM", 00:00 to 23:59, two digits each, as minutes since
// midnight; absent for any other text.
std::optional<std::int32_t> strict_hhmm(std::string_view text);

// A time of day as data.json carries it: the text as written and, when the
// text is a strict_hhmm time, its minutes since midnight, worked out once
// when the record is made so that drawing only compares numbers. quorData
// writes the service's text as it came; the readers take only strict times
// (time_member), so a record read from the file always has the minutes.
class DayTime {
 public:
  DayTime() = default;
  // Implicit: records are built from texts, as the file holds them.
  DayTime(std::string text) : text_(std::move(text)), minutes_(strict_hhmm(text_)) {}
  DayTime(const char* text) : DayTime(std::string(text)) {}

  const std::string& text() const { return text_; }
  std::optional<std::int32_t> minutes() const { return minutes_; }

  friend bool operator==(const DayTime&, const DayTime&) = default;

 private:
  std::string text_;
  std::optional<std::int32_t> minutes_;
};

// A member that is a strict_hhmm time; absent otherwise.
std::optional<std::string> time_member(const nlohmann::json& object, std::string_view name);

// The physical ranges of data.json's weather values.
struct ValueRange {
  double min;
  double max;
};
inline constexpr ValueRange kTemperatureRange{-100, 100};  // °C
// Surface pressure: about 300 hPa on the highest summits, 1085 the record.
inline constexpr ValueRange kPressureRange{300, 1100};  // hPa
inline constexpr ValueRange kPercentRange{0, 100};      // humidity, cloud cover, illumination
inline constexpr ValueRange kWindSpeedRange{0, 500};    // km/h
inline constexpr ValueRange kDirectionRange{0, 360};    // degrees

// The records of data.json, as quorData writes them and the dockapps read
// them. Reading, a member that is missing, null, of another type or out of
// its range is absent (or the empty default).

// `sun`: the times as quorData copied them from the astronomy service
// ("HH:MM"; a reader takes only 00:00 to 23:59).
struct SunRecord {
  std::optional<DayTime> rise;
  std::optional<DayTime> set;
  std::optional<DayTime> transit;
  std::optional<DayTime> civil_twilight_begin;
  std::optional<DayTime> civil_twilight_end;

  friend bool operator==(const SunRecord&, const SunRecord&) = default;
};

// `moon`.
struct MoonRecord {
  std::string phase_name;
  double illumination = 0.0;  // percent
  std::optional<std::string> rise;
  std::optional<std::string> set;
  std::optional<std::string> transit;
  std::optional<std::string> next_full;
  std::optional<std::string> next_new;

  friend bool operator==(const MoonRecord&, const MoonRecord&) = default;
};

// `weather`: the forecast service's current values.
struct WeatherRecord {
  std::optional<double> temperature_c;
  std::optional<double> apparent_temperature_c;
  // A JSON integer that fits 64 signed bits; 3.0 is not a code.
  std::optional<std::int64_t> weather_code;
  std::optional<double> humidity;  // percent
  std::optional<double> wind_speed_kmh;
  std::optional<double> wind_direction;  // degrees
  std::optional<double> pressure_hpa;
  std::optional<double> cloud_cover;  // percent

  friend bool operator==(const WeatherRecord&, const WeatherRecord&) = default;
};

// A record read from its member's value: every member absent (or empty)
// when the value is not an object.
SunRecord sun_record_from(const nlohmann::json& sun);
MoonRecord moon_record_from(const nlohmann::json& moon);
WeatherRecord weather_record_from(const nlohmann::json& weather);

// The record of a whole document: absent when the document is not an object
// or has no such member. Whether that counts as a read is each program's rule.
std::optional<SunRecord> sun_member(const nlohmann::json& document);
std::optional<MoonRecord> moon_member(const nlohmann::json& document);
std::optional<WeatherRecord> weather_member(const nlohmann::json& document);

// The throttle and the modification-time memory of one reader, under
// DataFileWatch below (which adds what a program keeps of the document).
struct DataFileReader {
  static constexpr std::chrono::seconds kLookEvery{5};

  std::chrono::steady_clock::time_point last_check;
  // Of the file at the last document the taker took; absent before one.
  // Kept only with a taken document, so a file that did not parse, or that
  // the taker refused, is read again at the next look.
  std::optional<FileTime> last_mtime;

  // Given a parsed document; true when it counted as a read.
  using Taker = std::function<bool(const nlohmann::json&)>;

  // Ready for a first look at once: the last check lies 120 seconds before
  // `now` (time_point arithmetic, so a clock that has run for less is no
  // problem).
  void start(std::chrono::steady_clock::time_point now);

  // One look: nothing when the last one lies less than kLookEvery back, or
  // when there is no path, no file, or the file's time is the one of the
  // last taken document; otherwise the file is read and parsed and a
  // document handed to `take`.
  void look(const std::optional<std::filesystem::path>& path,
            std::chrono::steady_clock::time_point now, const Taker& take);

  // When the next look is due: what a dockapp's loop sleeps until.
  std::chrono::steady_clock::time_point next_look() const { return last_check + kLookEvery; }
};

// A dockapp's reader of data.json: the throttle and memory of
// DataFileReader, and what `take` gives of a document. `take` is the
// program's own rule of what counts as a read: it returns absent for a
// document that is none, and the last contents stay.
//
//   DataFileWatch<MoonRecord> data(moon_member, steady_clock::now());
//   data.refresh(path, steady_clock::now());  // once per tick
//   if (data.contents) draw(*data.contents);
template <typename Contents>
using TakeRule = std::optional<Contents> (*)(const nlohmann::json& document);

// What a rule gives of a whole text: absent when the text is not one JSON
// value followed only by whitespace, or is no read (tests, fuzz targets).
template <typename Contents>
std::optional<Contents> take_document(TakeRule<Contents> take, std::string_view text);

template <typename Contents>
struct DataFileWatch : DataFileReader {
  using Take = TakeRule<Contents>;

  DataFileWatch() = default;
  // Ready to look at once (DataFileReader::start).
  DataFileWatch(Take take_rule, std::chrono::steady_clock::time_point now) : take(take_rule) {
    start(now);
  }

  // One tick's look (DataFileReader::look).
  void refresh(const std::optional<std::filesystem::path>& path,
               std::chrono::steady_clock::time_point now) {
    look(path, now, [this](const nlohmann::json& document) {
      auto taken = take(document);
      if (!taken) return false;
      contents = std::move(*taken);
      return true;
    });
  }

  Take take = nullptr;
  std::optional<Contents> contents;  // absent until the first read
};

template <typename Contents>
std::optional<Contents> take_document(TakeRule<Contents> take, std::string_view text) {
  std::optional<Contents> taken;
  with_data_document(text, [&](const nlohmann::json& document) { taken = take(document); });
  return taken;
}

}  // namespace quor
