#pragma once
// quorEarth's reader of data.json: the `sun` object that quorData writes.
//
// The loop calls refresh_sun_data once per tick; it looks at the file at
// most every 5 seconds, reads and parses it only when its modification time
// changed (or nothing good was read yet), and keeps the last good values
// through a missing file, an unreadable one and one that does not parse.
// It prints nothing and never asks for a redraw: the face picks the new
// values up at its next redraw.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/paths.hpp"

namespace quor::earth {

// The reader's copy of the `sun` object: each time as quorData wrote it
// ("HH:MM", unchecked), absent when missing, null or not a string.
struct SunData {
  std::optional<std::string> rise;
  std::optional<std::string> set;
  std::optional<std::string> transit;
  std::optional<std::string> civil_twilight_begin;
  std::optional<std::string> civil_twilight_end;

  friend bool operator==(const SunData&, const SunData&) = default;
};

struct NotReadYet {
  friend bool operator==(NotReadYet, NotReadYet) = default;
};
struct NoSunData {
  friend bool operator==(NoSunData, NoSunData) = default;
};
using SunContents = std::variant<NotReadYet, NoSunData, SunData>;

struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  friend bool operator==(const FileTime&, const FileTime&) = default;
};

struct SunDataState {
  SunContents contents;
  std::chrono::steady_clock::time_point last_check;
  // Of the file at the last good read; absent when none was available.
  std::optional<FileTime> last_mtime;
};

inline constexpr std::chrono::seconds kLookEvery{5};

// Ready to look at once: the last check lies 120 seconds before `now`.
SunDataState init_sun_reader(std::chrono::steady_clock::time_point now);

// data.json for this command line: the value of --data-file, else the
// data_file setting of start-up, else $XDG_DATA_HOME/quorData/data.json
// (when set and non-empty), else $HOME/.local/share/quorData/data.json;
// absent when none applies.
std::optional<std::filesystem::path> sun_data_path(std::span<const std::string> args,
                                                   const std::optional<std::string>& data_file,
                                                   const PathEnv& env);

// What a whole document gives: absent when the text is not one JSON value
// followed only by whitespace; NoSunData when it is not an object or has no
// member "sun"; otherwise SunData (all five absent when "sun" is not an
// object).
std::optional<SunContents> parse_sun_document(std::string_view text);

// One tick's call: throttled to kLookEvery on the monotonic clock.
void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now);

// What the face and the popup show: absent ("NO DATA") until a read found a
// `sun` object.
std::optional<SunData> shown_sun_data(const SunDataState& state);

}  // namespace quor::earth
