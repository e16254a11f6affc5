#pragma once
// quorPowerControl's settings: the shared dockapp keys plus the icon and the
// lock command, in one table that drives the loader, the overrides, the
// option check, the annotated file, the usage text and the wizard. Also the
// programs the left and right clicks look for.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/dock_config.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"

namespace quor::power {

struct PowerConfig : DockConfig {
  // "power" or "lock"; nothing else is ever stored.
  std::string icon = "power";
  // The left click's command. There is no left_click key: the left button
  // always locks. The right and middle clicks are DockConfig's.
  std::optional<std::string> lock_command;

  // Not settings: the programs found on this system, listed in the file that
  // --write-config and --configure write (empty when a reload writes it).
  std::vector<std::string> found_lock;
  std::vector<std::string> found_right_click;
};

// The lock commands of the left click and the screensaver-settings and
// suspend commands of the right, in the order they are looked for. No row
// powers the machine off or reboots it.
extern const std::array<ProbedCommand, 8> kLockCommands;
extern const std::array<ProbedCommand, 10> kRightClickCommands;

const settings::Table<PowerConfig>& power_settings();

}  // namespace quor::power
