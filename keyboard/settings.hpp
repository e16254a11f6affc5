#pragma once
// quorKeyboardLayout's settings: the shared dockapp keys plus `layouts` and
// `labels`, in one table that drives the loader, the overrides, the option
// check, the annotated file, the usage text and the wizard.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "keyboard/layouts.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::keyboard {

struct KeyboardConfig : DockConfig {
  // Empty: the program uses the built-in list at start-up.
  std::vector<LayoutEntry> layouts;
  // The raw `layouts` and `labels` values of the file, resolved into
  // `layouts` after its last line.
  std::optional<std::string> layouts_text;
  std::optional<std::string> labels_text;
  // The character-map programs listed in the written file's comments;
  // filled only by --write-config and --configure.
  std::vector<std::string> detected_charmaps;
};

// The character-map programs looked for, in order.
inline constexpr std::string_view kCharmapPrograms[] = {"gucharmap", "gnome-characters",
                                                        "kcharselect", "xcharmap", "charmap"};

// Finds the installed character-map programs (detect_charmaps).
using CharmapDetector = std::function<std::vector<std::string>()>;

// Those of kCharmapPrograms that `which` finds, in order.
std::vector<std::string> detect_charmaps();

// The table with the real detector.
const settings::Table<KeyboardConfig>& keyboard_settings();
// The same table with another detector (tests).
settings::Table<KeyboardConfig> make_keyboard_settings(CharmapDetector detect);

}  // namespace quor::keyboard
