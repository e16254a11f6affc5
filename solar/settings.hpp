#pragma once
// quorSolarSystem's settings: the shared dockapp keys plus `interval`, in
// one table that drives the loader, the command-line overrides, the
// annotated file and the wizard.
#include <cstdint>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::solar {

struct SolarConfig : DockConfig {
  // Seconds between two computations of the positions, at least 1. Taken
  // once at start-up: a reload does not change it.
  std::uint64_t interval = 3600;
};

const settings::Table<SolarConfig>& solar_settings();

}  // namespace quor::solar
