#pragma once
// quorPics' settings: the shared dockapp keys it uses (no font, no colours)
// plus the picture folder, the interval, the shuffle flag and the viewer, in
// one table that drives the loader, the command-line overrides, the
// annotated file and the wizard.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::pics {

struct PicsConfig : DockConfig {
  // Used as written (no "~" expansion); required to start. Read once at
  // start-up: a reload does not change the pictures shown.
  std::optional<std::string> directory;
  // Seconds between timed advances; 0 advances on a right click only.
  std::uint64_t interval = 0;
  // A new random order each time the list has been gone through.
  bool shuffle = false;
  // Shell words of the viewer a left click opens the picture in; unset
  // means the first installed of the known viewers.
  std::optional<std::string> viewer;
};

// The table; `detect_viewer` gives the wizard's " [auto: …]" hint.
settings::Table<PicsConfig> make_pics_settings(
    std::function<std::optional<std::string>()> detect_viewer);

// The table with the real viewer search.
const settings::Table<PicsConfig>& pics_settings();

}  // namespace quor::pics
