#pragma once
// quorMoon's reader of data.json: the `moon` object that quorData writes,
// for the popup only (the tile draws the locally computed phase).
//
// The reader looks at the file at most every 5 seconds, reads it only when
// its modification time changed, and keeps the last good record through
// missing files, half-written editors' files and documents without `moon`.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/data_file.hpp"

namespace quor::moon {

struct MoonDataState : DataFileReader {
  std::optional<MoonRecord> contents;  // absent until the first good read

  // Ready for a first look at once: the last check lies 120 s back.
  static MoonDataState initial(std::chrono::steady_clock::time_point now);
};

// What a whole document gives: absent when it is not one JSON value (with
// only whitespace after it), not an object, or has no member "moon".
std::optional<MoonRecord> parse_moon_document(std::string_view text);

// One look (DataFileReader::look); a document without "moon" is no read.
// Prints nothing.
void refresh_moon_data(MoonDataState& state, const std::optional<std::filesystem::path>& path,
                       std::chrono::steady_clock::time_point now);

}  // namespace quor::moon
