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
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/data_file.hpp"
#include "runtime/sun_text.hpp"

namespace quor::sun {

struct SunDataState : DataFileReader {
  // Absent until a read found a `sun` member ("not read yet").
  std::optional<SunRecord> contents;

  // The rise and set texts the face shows (absent while not read yet).
  const std::optional<std::string>& rise() const;
  const std::optional<std::string>& set() const;
};

inline constexpr std::chrono::seconds kLookEvery = DataFileReader::kLookEvery;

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

// Ready to look at once (DataFileReader::start).
SunDataState init_sun_reader(std::chrono::steady_clock::time_point now);

// What a whole document gives: absent when the text is not one JSON value
// followed only by whitespace, is not an object, or has no member "sun";
// all five times absent when "sun" is not an object.
std::optional<SunRecord> parse_sun_document(std::string_view text);

// One tick's call (DataFileReader::look).
void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now);

}  // namespace quor::sun
