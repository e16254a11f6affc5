#pragma once
// quorLauncher's settings: up to four buttons (commandN, iconN, middleN,
// rightN), a middle-click fallback, and the shared size, theme, colours and
// flags, in one table that drives the loader, the overrides, the option
// check, the annotated file, the usage text and the wizard. There is no font
// and no left or right click key: the commands are per button.
#include <array>
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::launcher {

inline constexpr std::size_t kButtonCount = 4;

struct LauncherButton {
  // A button exists (is listed, drawn and clickable) only with a command.
  std::optional<std::string> command;
  // An icon file that replaces the discovery.
  std::optional<std::string> icon;
  std::optional<std::string> middle;
  std::optional<std::string> right;
};

struct LauncherConfig : DockConfig {
  // Index 0 is button 1 (the keys ending in 1).
  std::array<LauncherButton, kButtonCount> buttons;
  // A middle click that no button's `middle` handles; unset reloads.
  std::optional<std::string> middle_click;
};

const settings::Table<LauncherConfig>& launcher_settings();

}  // namespace quor::launcher
