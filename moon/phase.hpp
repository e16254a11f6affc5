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

// When the tile needs a new face: the phase is looked at once a minute (on
// the monotonic clock), and a new face is due only when the whole
// percentage differs from the one drawn last. The first look is due at once
// and always differs (nothing drawn yet).
class PhaseWatch {
 public:
  static constexpr std::chrono::seconds kEvery{60};

  explicit PhaseWatch(std::chrono::steady_clock::time_point start)
      : last_check_(start - std::chrono::seconds(120)) {}

  // `illumination` (percent) is asked for only when a look is due.
  template <typename Illumination>
  bool due(std::chrono::steady_clock::time_point now, Illumination illumination) {
    if (now - last_check_ < kEvery) return false;
    last_check_ = now;
    return round_percent(illumination()) != last_drawn_;
  }
  // When the next look is due.
  std::chrono::steady_clock::time_point next_look() const { return last_check_ + kEvery; }
  // Records the percentage of the face just drawn.
  void drawn(double illumination) { last_drawn_ = round_percent(illumination); }

 private:
  std::chrono::steady_clock::time_point last_check_;
  std::int32_t last_drawn_ = -1;
};

}  // namespace quor::moon
