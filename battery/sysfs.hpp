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
#include <string_view>

#include "battery/status.hpp"
#include "runtime/files.hpp"

namespace quor::battery {

inline const std::filesystem::path kPowerSupplyDir = "/sys/class/power_supply";

// The named battery when it is one, else the first battery by byte-wise
// name order (BAT0 < BAT1 < BAT10 < BAT2); nothing when there is none. A
// battery is an entry (links followed) whose `type` file reads "Battery" in
// any case (a type of 64 bytes or more is not one).
std::optional<std::filesystem::path> find_battery(
    const std::optional<std::string>& name,
    const std::filesystem::path& power_supply = kPowerSupplyDir);

// The power-supply class directory, held open by its reader: every reading
// lists it again from its first entry and opens the supplies' files
// relative to it, since walking its path from the root at every reading
// costs more than the rest of the reading. Nothing read is kept. A
// directory that cannot be opened is tried again at the next reading.
class PowerSupplyDir {
 public:
  // A path is a directory to read (implicitly, for the places of tests).
  PowerSupplyDir(std::filesystem::path path = kPowerSupplyDir) : path_(std::move(path)) {}
  // The descriptor at the directory's first entry; -1 when it cannot be opened.
  int rewind();
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  UniqueFd fd_;
};

// `find_battery`'s answer as the battery's entry in the class directory.
std::optional<std::string> find_battery_entry(const std::optional<std::string>& name,
                                              PowerSupplyDir& power_supply);

// One reading of the battery `find_battery` picks: charge, state and the
// detail lines; an error reading when there is no battery.
PowerStatus read_sysfs_status(const std::optional<std::string>& name,
                              const std::filesystem::path& power_supply = kPowerSupplyDir);
// The same through a class directory held for the next readings.
PowerStatus read_sysfs_status(const std::optional<std::string>& name, PowerSupplyDir& power_supply,
                              DetailLines lines = DetailLines::made);

// The reading of the battery `find_battery_entry` found.
PowerStatus read_battery(const PowerSupplyDir& power_supply, std::string_view name,
                         DetailLines lines = DetailLines::made);

}  // namespace quor::battery
