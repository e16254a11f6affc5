#pragma once
// quorSun's reader of data.json: the `sun` object that quorData writes.
//
// The loop calls refresh_sun_data once per tick; it looks at the file at
// most every 5 seconds and reads it only when its modification time changed
// or nothing has been read yet. Unlike quorEarth's reader, a document
// without `sun` is not a read at all: the last good times stay, so a
// half-configured quorData never blanks the tile. The reader prints nothing
// and never asks for a redraw; the loop compares rise and set itself.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/paths.hpp"

namespace quor::sun {

// The reader's copy of the `sun` object: each time as quorData wrote it
// ("HH:MM", unchecked), absent when missing or not a string.
struct SunData {
  std::optional<std::string> rise;
  std::optional<std::string> set;
  std::optional<std::string> transit;
  std::optional<std::string> civil_twilight_begin;
  std::optional<std::string> civil_twilight_end;

  friend bool operator==(const SunData&, const SunData&) = default;
};

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct SunDataState {
  // Absent until a read found a `sun` member ("not read yet").
  std::optional<SunData> contents;
  std::chrono::steady_clock::time_point last_check;
  // Of the file at the last successful read.
  std::optional<FileTime> last_mtime;

  // The rise and set texts the face shows (absent while not read yet).
  const std::optional<std::string>& rise() const;
  const std::optional<std::string>& set() const;
};

inline constexpr std::chrono::seconds kLookEvery{5};

// What the tile last showed, for the loop's redraw trigger: the face is
// drawn again only when the rise or set text changes (texts compared byte
// for byte, absent equal only to absent), or when the first sun data
// arrives, since "NO DATA" must give way even to a `sun` without times.
struct ShownTimes {
  bool has_data = false;
  std::optional<std::string> rise;
  std::optional<std::string> set;

  // True when the state differs from what was shown; then takes its texts.
  bool take_change(const SunDataState& state);
};

// Ready to look at once: the last check lies 120 seconds before `now`
// (time_point arithmetic, so a clock that has run for less is no problem).
SunDataState init_sun_reader(std::chrono::steady_clock::time_point now);

// data.json for this command line: the value of --data-file, else the
// data_file setting of start-up, else $XDG_DATA_HOME/quorData/data.json
// (when set and non-empty), else $HOME/.local/share/quorData/data.json;
// absent when none applies.
std::optional<std::filesystem::path> sun_data_path(std::span<const std::string> args,
                                                   const std::optional<std::string>& data_file,
                                                   const PathEnv& env);

// What a whole document gives: absent when the text is not one JSON value
// followed only by whitespace, is not an object, or has no member "sun";
// all five times absent when "sun" is not an object.
std::optional<SunData> parse_sun_document(std::string_view text);

// One tick's call: throttled to kLookEvery on the monotonic clock.
void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now);

}  // namespace quor::sun
