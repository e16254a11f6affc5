/*
 * Each reading starts from the settings alone: a fixed mode goes straight to its source, while
 * auto mode looks for a battery first and turns to the UPS only when none is found. No choice is
 * kept between calls, so a battery plugged in later takes over at the next reading. Settings that
 * lead to no source give an error reading with the reason.
 */
#include "battery/source.hpp"

namespace quor::battery {

namespace {

// An empty name counts as unset, so upsc is not asked about a UPS without a name.
bool has_name(const std::optional<std::string>& name) {
  return name && !name->empty();
}

// The UPS's rows come with its listing, which a run of upsc prints anyway:
// left out, they are dropped.
PowerStatus read_ups(const std::string& name, const UpsClient& upsc, DetailLines lines) {
  PowerStatus status = read_nut_status(name, upsc);
  if (lines == DetailLines::left_out) status.details.clear();
  return status;
}

}  // namespace

SourcePlaces SourcePlaces::from_process(const std::filesystem::path& root) {
  return {.power_supply = root / "sys/class/power_supply", .path = path_variable(), .upsc = {}};
}

PowerStatus read_power_status(const BatteryConfig& config, SourcePlaces& places,
                              DetailLines lines) {
  switch (config.source) {
    case SourceMode::battery:
      return read_sysfs_status(config.battery_name, places.power_supply, lines);
    case SourceMode::ups:
      if (!has_name(config.ups_name)) return error_status("ups_name not set");
      return read_ups(*config.ups_name, places.upsc, lines);
    case SourceMode::automatic:
      break;
  }
  // The named battery, else the first: there is one whenever any battery is.
  if (auto battery = find_battery(config.battery_name, places.power_supply)) {
    return read_battery(*battery, lines);
  }
  if (!has_name(config.ups_name)) return error_status("auto: no battery found, ups_name unset");
  if (!upsc_available(places.path)) return error_status("auto: no battery found, upsc not in PATH");
  return read_ups(*config.ups_name, places.upsc, lines);
}

bool ups_chosen_without_upsc(const BatteryConfig& config, SourcePlaces& places) {
  // No battery name is needed here: find_battery falls back to the first battery when the name
  // does not match, so the name cannot change whether one is found.
  const bool ups = config.source == SourceMode::ups ||
                   (config.source == SourceMode::automatic && has_name(config.ups_name) &&
                    !find_battery(std::nullopt, places.power_supply));
  return ups && !upsc_available(places.path);
}

}  // namespace quor::battery
