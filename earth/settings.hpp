#pragma once
// quorEarth's settings: the shared dockapp keys plus label, latitude,
// longitude and data_file, in one table that drives the loader, the
// overrides, the annotated file and the wizard.
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::earth {

struct EarthConfig : DockConfig {
  std::optional<std::string> label;
  // Degrees; stored, offered by the wizard and written back.
  std::optional<double> latitude;
  std::optional<double> longitude;
  // quorData's data.json when --data-file is not given ("~/" expanded).
  std::optional<std::string> data_file;
};

const settings::Table<EarthConfig>& earth_settings();

// The hint of the start-up check for quorData.
inline constexpr const char* kDataDaemonHint =
    "quorData not running -- start quorData for sun data";

}  // namespace quor::earth
