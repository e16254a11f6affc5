#pragma once
// quorCalClock's settings: the shared dockapp keys plus the clock's own, in
// one table that drives the loader, the overrides, the option check, the
// annotated file, the usage text and the wizard.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::calclock {

struct CalClockConfig : DockConfig {
  bool twelve_hour = false;  // `format` "12h"; "24h" otherwise
  bool seconds = false;
  bool short_month = false;
  // A fixed offset east of UTC in seconds, a whole number of minutes within
  // ±18 hours; absent: the system time zone.
  std::optional<std::int32_t> timezone;
  // Shown beside the time in place of the offset indicator.
  std::optional<std::string> label;
};

// This program's tile is never smaller than 96 pixels.
inline constexpr std::uint64_t kMinClockSize = 96;

const settings::Table<CalClockConfig>& calclock_settings();

}  // namespace quor::calclock
