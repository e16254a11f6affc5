#pragma once
// quorData's settings: the record, its key table (loader, annotated file,
// wizard, command-line options) and the cameras built from webcamN lines.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/settings.hpp"

namespace quor::data {

struct Camera {
  std::string name;
  std::string url;
  std::uint64_t interval = 10;  // minutes, at least 1

  friend bool operator==(const Camera&, const Camera&) = default;
};

struct DataConfig {
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::vector<Camera> cameras;  // ascending camera number
  std::optional<std::string> data_file;
  std::optional<std::string> webcam_script;
  std::uint64_t interval = 30;         // minutes, never 0
  std::uint64_t webcam_interval = 10;  // minutes, never 0
  bool background = false;
  bool verbose = false;
  bool quiet = false;

  // Values the file holds but that were not taken, as the message that
  // says so ("ignoring latitude = 999 (must be -90 to 90)").
  std::vector<std::string> ignored;

  // webcamN and webcamN_interval lines as read, by camera number; the
  // camera list is built from them after the last line.
  struct CameraLines {
    std::map<std::uint64_t, std::string> descriptions;
    std::map<std::uint64_t, std::uint64_t> intervals;
  } camera_lines;
};

const settings::Table<DataConfig>& data_table();

// The settings file, or the defaults; never fails, says nothing.
DataConfig load_data_config(std::span<const std::string> args);

// The annotated file for a record.
std::string render_data_config(const DataConfig& config);

// Environment variables that change the web services' addresses, listed in
// the help text.
inline constexpr std::string_view kServiceVariablesHelp[] = {
    "Environment:",
    "  QUORDATA_USNO_URL        USNO API base address (default:",
    "                           https://aa.usno.navy.mil)",
    "  QUORDATA_OPEN_METEO_URL  Open-Meteo API base address (default:",
    "                           https://api.open-meteo.com)",
    "  QUORDATA_GEOLOCATION_URL IP geolocation base address (default:",
    "                           https://ipwho.is)",
};

}  // namespace quor::data
