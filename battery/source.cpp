#include "battery/source.hpp"

namespace quor::battery {

namespace {

bool has_name(const std::optional<std::string>& name) {
  return name && !name->empty();
}

}  // namespace

SourcePlaces SourcePlaces::from_process(const std::filesystem::path& root) {
  return {.power_supply = root / "sys/class/power_supply", .path = path_variable(), .upsc = {}};
}

PowerStatus read_power_status(const BatteryConfig& config, const SourcePlaces& places) {
  switch (config.source) {
    case SourceMode::battery:
      return read_sysfs_status(config.battery_name, places.power_supply);
    case SourceMode::ups:
      if (!has_name(config.ups_name)) return error_status("ups_name not set");
      return read_nut_status(*config.ups_name, places.upsc);
    case SourceMode::automatic:
      break;
  }
  if (auto first = find_battery(std::nullopt, places.power_supply)) {
    // Without a name the battery just found is the one to read: no second scan.
    if (!config.battery_name) return read_battery_dir(*first);
    return read_sysfs_status(config.battery_name, places.power_supply);
  }
  if (!has_name(config.ups_name)) return error_status("auto: no battery found, ups_name unset");
  if (!upsc_available(places.path)) return error_status("auto: no battery found, upsc not in PATH");
  return read_nut_status(*config.ups_name, places.upsc);
}

bool ups_chosen_without_upsc(const BatteryConfig& config, const SourcePlaces& places) {
  const bool ups = config.source == SourceMode::ups ||
                   (config.source == SourceMode::automatic && has_name(config.ups_name) &&
                    !find_battery(std::nullopt, places.power_supply));
  return ups && !upsc_available(places.path);
}

}  // namespace quor::battery
