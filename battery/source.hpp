#pragma once
// Which source a reading comes from: the sysfs battery or the NUT UPS, by
// the configured source mode, chosen anew at every reading.
#include <filesystem>
#include <optional>
#include <string>

#include "battery/settings.hpp"
#include "battery/status.hpp"
#include "battery/sysfs.hpp"
#include "battery/ups.hpp"

namespace quor::battery {

// Where the sources are found: the power-supply class directory, PATH (for
// the upsc test of auto mode) and the upsc client.
struct SourcePlaces {
  std::filesystem::path power_supply = kPowerSupplyDir;
  std::optional<std::string> path;
  UpsClient upsc;

  // The running system's: `root`/sys/class/power_supply and the process's PATH.
  static SourcePlaces from_process(const std::filesystem::path& root = "/");
};

// battery: the sysfs battery. ups: the UPS ("ups_name not set" without a
// name). auto: the battery when there is one (the configured name honoured),
// else the UPS when it is named and upsc is on PATH, else an error reading
// saying which of the two is missing.
PowerStatus read_power_status(const BatteryConfig& config, SourcePlaces& places,
                              DetailLines lines = DetailLines::made);

// Whether the settings choose the UPS (source ups, or auto with a UPS name
// and no battery) while upsc is not on PATH: start-up warns then.
bool ups_chosen_without_upsc(const BatteryConfig& config, SourcePlaces& places);

}  // namespace quor::battery
