#pragma once
// When something is due next: the rules a loop's deadline is made of. Pure;
// every moment is on the monotonic clock, so that a step of the wall clock
// never makes a sleep last hours or end at once. The wall clock enters only
// where what is shown follows it (the next second or minute on a face), and
// then from one reading of each clock.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace quor::due {

using Moment = std::chrono::steady_clock::time_point;
using Wall = std::chrono::system_clock::time_point;

// Nothing due: sleep until an event, a signal or a wake-up.
inline constexpr Moment kNever = Moment::max();

// The earliest of several moments; kNever when given none.
inline Moment earliest(std::initializer_list<Moment> moments) {
  return moments.size() == 0 ? kNever : std::min(moments);
}

// Something done at `last` and again every `period`: the next time. A
// sample every interval, a blink, a data look; a frame paced from the start
// of the last one, so that the drawing's own time comes out of the wait
// (one that took longer than the tick makes the next due at once).
inline Moment every(Moment last, std::chrono::steady_clock::duration period) {
  return last + period;
}

// `every` for a period in whole seconds as a setting gives it (any unsigned
// 64-bit number): a period the clock cannot hold (about 292 years from boot
// and more) is never due, instead of wrapping into the past.
inline Moment every_seconds(Moment last, std::uint64_t seconds) {
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Moment::max() - last).count();
  if (room <= 0 || seconds >= static_cast<std::uint64_t>(room)) return kNever;
  return last + std::chrono::seconds(static_cast<std::int64_t>(seconds));
}

// Whether the whole seconds from `last` to `now` reach `seconds` (a
// setting's interval, any unsigned 64-bit number): the test that goes with
// every_seconds. A clock reading before `last` has passed nothing.
inline bool seconds_passed(Moment last, Moment now, std::uint64_t seconds) {
  if (now < last) return seconds == 0;
  const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - last).count();
  return static_cast<std::uint64_t>(whole) >= seconds;
}

// The monotonic moment at which the wall clock, which reads `wall_now` when
// the monotonic one reads `now`, reaches the next whole multiple of `period`
// since the epoch (the next second, the next minute): always after `now`, by
// at most `period`. Minutes and seconds fall on the same moments in UTC and
// in local time (zone offsets are whole minutes).
Moment next_wall_boundary(Wall wall_now, Moment now, std::chrono::system_clock::duration period);

inline Moment next_second(Wall wall_now, Moment now) {
  return next_wall_boundary(wall_now, now, std::chrono::seconds(1));
}
inline Moment next_minute(Wall wall_now, Moment now) {
  return next_wall_boundary(wall_now, now, std::chrono::minutes(1));
}

}  // namespace quor::due
