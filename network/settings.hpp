#pragma once
// quorNetwork's settings: the shared dockapp keys plus the interface, the
// sample interval and the bars' full scale, in one table that drives the
// loader, the overrides, the option check, the annotated file, the usage
// text and the wizard.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::network {

struct NetworkConfig : DockConfig {
  // Unset: detected at start-up (detect_interface).
  std::optional<std::string> interface;
  // Seconds between samples, at least 1; taken once at start-up.
  std::uint64_t interval = 2;
  // The bars' full scale in MB/s (10^6 bytes per second); finite, above 0.
  double max_speed = 100;
};

// Finds the interface the template and the wizard show when none is set.
using InterfaceDetector = std::function<std::optional<std::string>()>;

// The table with the real detector (/proc and /sys).
const settings::Table<NetworkConfig>& network_settings();
// The same table with another detector (tests).
settings::Table<NetworkConfig> make_network_settings(InterfaceDetector detect);

}  // namespace quor::network
