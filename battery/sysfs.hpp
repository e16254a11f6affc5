#pragma once
// The laptop battery as the kernel's power-supply class shows it: one
// directory per supply (BAT0, AC, ...), attribute files holding one value
// each, numbers in micro-units (µWh, µW, µAh, µA, µV), and a uevent file
// holding them all. Every call reads them again (the uevent file alone when
// it has them); the class directory is a parameter so that tests read
// fixture trees.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "battery/status.hpp"

namespace quor::battery {

inline const std::filesystem::path kPowerSupplyDir = "/sys/class/power_supply";

// A directory (links followed) whose `type` file reads "Battery" in any case
// (a type of 64 bytes or more is not one).
bool is_battery_dir(const std::filesystem::path& path);

// The named battery when it is one, else the first battery by byte-wise
// name order (BAT0 < BAT1 < BAT10 < BAT2); nothing when there is none.
std::optional<std::filesystem::path> find_battery(
    const std::optional<std::string>& name,
    const std::filesystem::path& power_supply = kPowerSupplyDir);

// A small file's text trimmed; nothing when it cannot be read or is not UTF-8.
std::optional<std::string> read_trimmed_file(const std::filesystem::path& path);

// One reading of the battery `find_battery` picks: charge, state and the
// detail lines; an error reading when there is no battery.
PowerStatus read_sysfs_status(const std::optional<std::string>& name,
                              const std::filesystem::path& power_supply = kPowerSupplyDir);

// The reading of one battery directory (find_battery's answer).
PowerStatus read_battery_dir(const std::filesystem::path& dir);

}  // namespace quor::battery
