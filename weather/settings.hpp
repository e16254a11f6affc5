#pragma once
// quorWeather's settings: the shared dockapp keys plus temp_display, label
// and data_file, in one table that drives the loader, the command-line
// overrides, the annotated file, the wizard and the usage text.
#include <optional>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::weather {

// Which temperature the face shows.
enum class TempDisplay { actual, feels_like, both };

// "actual", "feels_like" or "both", exactly; anything else is no mode.
std::optional<TempDisplay> parse_temp_display(std::string_view text);
std::string_view temp_display_name(TempDisplay mode);

struct WeatherConfig : DockConfig {
  TempDisplay temp_display = TempDisplay::both;
  // Drawn dim at the bottom of the face, in parentheses.
  std::optional<std::string> label;
  // quorData's data.json when --data-file is not given ("~/" expanded).
  // Only the value loaded at start-up is used.
  std::optional<std::string> data_file;
};

const settings::Table<WeatherConfig>& weather_settings();

// The hint of the start-up check for quorData.
inline constexpr std::string_view kDataDaemonHint =
    "quorData not running -- start quorData for weather data";

}  // namespace quor::weather
