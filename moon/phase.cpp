#include "moon/phase.hpp"

#include <cmath>
#include <limits>
#include <numbers>

namespace quor::moon {

PhaseNames phase_names(double fraction) {
  // The four principal phases get a band of about two days centred on their
  // instant (0.033 of a month is just under a day each side); the wide bands
  // between them are the crescents and gibbous shapes.
  if (fraction < 0.033 || fraction >= 0.967) return {"New Moon", "New"};
  if (fraction < 0.217) return {"Waxing Crescent", "Wax Cres"};
  if (fraction < 0.283) return {"First Quarter", "1st Qtr"};
  if (fraction < 0.467) return {"Waxing Gibbous", "Wax Gib"};
  if (fraction < 0.533) return {"Full Moon", "Full"};
  if (fraction < 0.717) return {"Waning Gibbous", "Wan Gib"};
  if (fraction < 0.783) return {"Third Quarter", "3rd Qtr"};
  return {"Waning Crescent", "Wan Cres"};
}

MoonPhase moon_phase(std::chrono::system_clock::time_point time) {
  using namespace std::chrono;
  const auto epoch = system_clock::time_point(seconds(kNewMoonEpoch));
  // duration_cast truncates toward zero, so a time just before the epoch
  // keeps its fraction of a second out of the count, as after it.
  const std::int64_t s = duration_cast<seconds>(time - epoch).count();
  const double days = static_cast<double>(s) / 86400.0;
  double fraction = std::fmod(days, kSynodicMonth) / kSynodicMonth;
  if (fraction < 0) fraction += 1.0;
  // Rounding can carry a tiny negative remainder up to exactly 1.
  if (fraction >= 1.0) fraction = 0.0;

  MoonPhase phase;
  phase.fraction = fraction;
  phase.illumination = (1.0 - std::cos(2.0 * std::numbers::pi * fraction)) * 0.5 * 100.0;
  const PhaseNames names = phase_names(fraction);
  phase.name = names.name;
  phase.short_name = names.short_name;
  return phase;
}

std::int32_t round_percent(double percent) {
  if (std::isnan(percent)) return 0;
  const double rounded = std::round(percent);
  if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rounded);
}

}  // namespace quor::moon
