/*
 * Picks the rise and set texts out of an optional sun record and remembers the last shown ones, so
 * that the loop can tell when the tile needs drawing again.
 */
#include "sun/sun_data.hpp"

namespace quor::sun {

namespace {

// rise_of and set_of return references, so the case without a record needs an object that outlives
// the call.
const std::optional<DayTime> kAbsent;

}  // namespace

const std::optional<DayTime>& rise_of(const std::optional<SunRecord>& sun) {
  return sun ? sun->rise : kAbsent;
}
const std::optional<DayTime>& set_of(const std::optional<SunRecord>& sun) {
  return sun ? sun->set : kAbsent;
}

bool ShownTimes::take_change(const std::optional<SunRecord>& sun) {
  const bool now_has_data = sun.has_value();
  if (now_has_data == has_data && rise_of(sun) == rise && set_of(sun) == set) return false;
  has_data = now_has_data;
  rise = rise_of(sun);
  set = set_of(sun);
  return true;
}

}  // namespace quor::sun
