#pragma once
// quorBattery's settings: the shared dockapp keys plus the source, the
// battery and UPS names and the refresh interval, in one table that drives
// the loader, the command-line overrides, the annotated file and the wizard.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::battery {

// Where readings come from.
enum class SourceMode : std::uint8_t {
  automatic = 0,  // the sysfs battery when there is one, else the UPS when named
  battery = 1,    // the sysfs battery
  ups = 2,        // the NUT UPS through upsc
};

// Trimmed and lower-cased (ASCII): "auto"; "battery", "bat", "sysfs"; "ups",
// "nut", "upsc". Anything else, the empty text included, gives nothing.
std::optional<SourceMode> parse_source_mode(std::string_view text);
// "auto", "battery" or "ups".
std::string_view source_mode_name(SourceMode mode);

struct BatteryConfig : DockConfig {
  SourceMode source = SourceMode::automatic;
  std::optional<std::string> battery_name;  // a directory of the power-supply class, e.g. BAT0
  std::optional<std::string> ups_name;      // NUT's name, or name@host
  std::uint64_t interval = 5;               // seconds between readings, at least 1
};

// What the wizard offers as defaults, looked for when it starts: the first
// sysfs battery's name and the first UPS `upsc -l` lists.
struct WizardProbe {
  std::function<std::optional<std::string>()> battery;
  std::function<std::optional<std::string>()> ups;
};

settings::Table<BatteryConfig> make_battery_settings(WizardProbe probe);
// The table with the real probes (the power-supply class and upsc on PATH).
const settings::Table<BatteryConfig>& battery_settings();

}  // namespace quor::battery
