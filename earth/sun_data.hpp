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
#include <filesystem>
#include <optional>
#include <string_view>
#include <variant>

#include "runtime/data_file.hpp"
#include "runtime/sun_text.hpp"

namespace quor::earth {

struct NotReadYet {
  friend bool operator==(NotReadYet, NotReadYet) = default;
};
struct NoSunData {
  friend bool operator==(NoSunData, NoSunData) = default;
};
using SunContents = std::variant<NotReadYet, NoSunData, SunRecord>;

// Every parsed document is a read here, one without `sun` included.
struct SunDataState : DataFileReader {
  SunContents contents;
};

inline constexpr std::chrono::seconds kLookEvery = DataFileReader::kLookEvery;

// Ready to look at once (DataFileReader::start).
SunDataState init_sun_reader(std::chrono::steady_clock::time_point now);

// What a whole document gives: absent when the text is not one JSON value
// followed only by whitespace; NoSunData when it is not an object or has no
// member "sun"; otherwise SunRecord (all five absent when "sun" is not an
// object).
std::optional<SunContents> parse_sun_document(std::string_view text);

// One tick's call (DataFileReader::look).
void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now);

// What the face and the popup show: absent ("NO DATA") until a read found a
// `sun` object.
std::optional<SunRecord> shown_sun_data(const SunDataState& state);

}  // namespace quor::earth
