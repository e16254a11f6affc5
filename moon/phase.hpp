#pragma once
// The moon's phase from the clock alone: a mean synodic month counted from a
// known new moon. Good to a few hours, which is all a tile showing a name and
// a whole percentage needs; rise and set times come from quorData instead.
#include <chrono>
#include <cstdint>
#include <string_view>

namespace quor::moon {

// A new moon: 2000-01-06 18:14:00 UTC, in seconds since the Unix epoch.
inline constexpr std::int64_t kNewMoonEpoch = 947182440;
// Mean length of the synodic month, in days.
inline constexpr double kSynodicMonth = 29.53058770576;

struct MoonPhase {
  std::string_view name;        // "Waxing Crescent"
  std::string_view short_name;  // "Wax Cres", for tiles of 127 pixels and less
  // Position in the synodic month, 0 <= fraction < 1: 0 new, 0.25 first
  // quarter, 0.5 full, 0.75 third quarter.
  double fraction = 0;
  double illumination = 0;  // percent of the disc lit, 0 to 100
};

MoonPhase moon_phase(std::chrono::system_clock::time_point time);

// The names for a fraction of the synodic month.
struct PhaseNames {
  std::string_view name;
  std::string_view short_name;
};
PhaseNames phase_names(double fraction);

// A percentage as the tile and the popup show it: halves away from zero,
// saturated at the 32-bit limits, not-a-number as 0.
std::int32_t round_percent(double percent);

}  // namespace quor::moon
