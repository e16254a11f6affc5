#pragma once
// The data.json document: the one file through which quorData hands what it
// fetched to the sun, moon and weather dockapps. Member order, layout and
// number forms are fixed, because the readers and their tests compare text.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "runtime/data_file.hpp"
#include "runtime/error.hpp"

namespace quor::data {

struct Location {
  double latitude = 0;
  double longitude = 0;
};

struct DataFile {
  std::string fetched_at;
  Location location;
  MoonRecord moon;
  SunRecord sun;
  WeatherRecord weather;
};

// Shortest text that reads back as the same double, ".0" kept on integral
// values and an exponent only where the plain form would need padding zeros
// (1e-7, 1e16); not-a-number and the infinities become null.
std::string json_number(double value);

// Shortest plain decimal text that reads back as the same double, never with
// an exponent and without ".0" (35.6895, -0.1278, 9). Used in request URLs,
// settings lines and messages.
std::string plain_number(double value);

// A JSON string literal with the usual escapes; other characters as UTF-8.
std::string json_string(std::string_view text);

// "YYYY-MM-DDTHH:MM:SSZ" of a count of seconds since 1970-01-01 in UTC, on
// the proleptic Gregorian calendar.
std::string format_utc_timestamp(std::int64_t unix_seconds);

// The whole document, pretty-printed, without a final newline.
std::string serialize_data_file(const DataFile& doc);

// The directory that must exist before the data file can be written: the
// path's parent, "." for a path without one, empty for a bare file name.
std::filesystem::path data_file_directory(const std::filesystem::path& data_file);

// Creates the data file's directory (and its ancestors) when it is missing.
// The error carries the directory and the system's text, ready for the
// "cannot create" line.
Result<> prepare_data_directory(const std::filesystem::path& data_file);

// Replaces the data file in one step: the text goes to a new file with a
// unique name beside it (never following a symlink, never reusing a file
// that is already there) which is then renamed over the data file. The error
// is the whole message line without the program prefix.
Result<> write_data_file(const std::filesystem::path& data_file, std::string_view text);

}  // namespace quor::data
