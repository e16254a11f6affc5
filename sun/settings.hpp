#pragma once
// quorSun's settings: the shared dockapp keys plus label and data_file, in
// one table that drives the loader, the overrides, the option check, the
// annotated file, the usage text and the wizard.
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::sun {

struct SunConfig : DockConfig {
  // Drawn dim and in parentheses at the bottom of the tile.
  std::optional<std::string> label;
  // quorData's data.json when --data-file is not given ("~/" expanded); only
  // the value loaded at start-up is used.
  std::optional<std::string> data_file;
};

const settings::Table<SunConfig>& sun_settings();

// The hint of the start-up check for quorData.
inline constexpr const char* kDataDaemonHint =
    "quorData not running -- start quorData for sun data";

}  // namespace quor::sun
