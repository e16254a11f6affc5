#pragma once
// The laptop battery as the kernel's power-supply class shows it: one
// directory per supply (BAT0, AC, ...), attribute files holding one value
// each, numbers in micro-units (µWh, µW, µAh, µA, µV). Every reading lists
// the class directory and reads the files again, so that a battery plugged
// in or taken out is seen at the next one; the class directory is a
// parameter so that tests read fixture trees.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "battery/status.hpp"

namespace quor::battery {

inline const std::filesystem::path kPowerSupplyDir = "/sys/class/power_supply";

// A configured battery name as an entry of the class directory: trailing
// slashes dropped ("BAT0/" is BAT0); nothing for a name that is empty then.
std::optional<std::string> battery_entry_name(const std::optional<std::string>& name);

// The named battery when it is one, else the first battery by byte-wise
// name order (BAT0 < BAT1 < BAT10 < BAT2); nothing when there is none. A
// battery is an entry (links followed) whose `type` file reads "Battery" in
// any case.
std::optional<std::filesystem::path> find_battery(
    const std::optional<std::string>& name,
    const std::filesystem::path& power_supply = kPowerSupplyDir);

// One reading of the battery `find_battery` picks: charge, state and the
// detail lines; an error reading when there is no battery.
PowerStatus read_sysfs_status(const std::optional<std::string>& name,
                              const std::filesystem::path& power_supply = kPowerSupplyDir,
                              DetailLines lines = DetailLines::made);

// The reading of one battery directory.
PowerStatus read_battery(const std::filesystem::path& dir, DetailLines lines = DetailLines::made);

}  // namespace quor::battery
