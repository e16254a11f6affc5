#pragma once
// quorCPU's settings: the shared dockapp keys plus `interval`, in one table
// that drives the loader, the command-line overrides, the annotated file and
// the wizard.
#include <cstdint>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::cpu {

struct CpuConfig : DockConfig {
  // Seconds between two samples, at least 1. Taken once at start-up: a
  // reload does not change it.
  std::uint64_t interval = 2;
};

const settings::Table<CpuConfig>& cpu_settings();

}  // namespace quor::cpu
