#pragma once
// When something is due next: the rules a loop's deadline is made of. Pure.
//
// Three clocks take part, each where it is right:
// - the monotonic clock (Moment) for what runs while the machine is awake:
//   a sample every interval, a blink, a frame, a look at a file. A step of
//   the wall clock never makes such a sleep last hours or end at once.
// - the wall clock (Wall) for what the face shows of it: the next minute or
//   second of a clock, an alarm. The loop arms these on a timer of the wall
//   clock itself, which also wakes it when the clock is set or the machine
//   resumes (runtime/wake.hpp, WallDeadline).
// - the boot clock (Boot), which counts the time spent suspended as well,
//   for elapsed time that must include it: a countdown.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <initializer_list>

namespace quor::due {

using Moment = std::chrono::steady_clock::time_point;
using Wall = std::chrono::system_clock::time_point;

// CLOCK_BOOTTIME as a chrono clock: the monotonic clock plus every
// suspension since boot.
struct BootClock {
  using rep = std::chrono::nanoseconds::rep;
  using period = std::chrono::nanoseconds::period;
  using duration = std::chrono::nanoseconds;
  using time_point = std::chrono::time_point<BootClock>;
  static constexpr bool is_steady = true;
  static time_point now() noexcept {
    timespec t{};
    ::clock_gettime(CLOCK_BOOTTIME, &t);
    return time_point(std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec));
  }
};
using Boot = BootClock::time_point;

// Nothing due: sleep until an event, a signal or a wake-up.
inline constexpr Moment kNever = Moment::max();
inline constexpr Wall kNeverWall = Wall::max();
inline constexpr Boot kNeverBoot = Boot::max();

// The earliest of several moments; kNever when given none.
inline Moment earliest(std::initializer_list<Moment> moments) {
  return moments.size() == 0 ? kNever : std::min(moments);
}

// Something done at `last` and again every `period`: the next time. A
// sample every interval, a blink, a data look.
inline Moment every(Moment last, std::chrono::steady_clock::duration period) {
  return last + period;
}

// A fixed schedule (a frame every `period`): the deadline after `deadline`,
// which was just served at `now`. It follows the last deadline, not the
// moment it was served, so that lateness does not add up; a deadline that
// lies more than a period before `now` is skipped, not made up for, so a
// stall costs frames instead of a burst of them.
Moment on_schedule(Moment deadline, Moment now, std::chrono::steady_clock::duration period);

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

// The next whole multiple of `period` since the epoch after `now` on the
// wall clock (the next second, the next minute): always after `now`, by at
// most `period`. Minutes and seconds fall on the same moments in UTC and in
// local time (zone offsets are whole minutes).
Wall next_wall_boundary(Wall now, std::chrono::system_clock::duration period);

inline Wall next_second(Wall now) {
  return next_wall_boundary(now, std::chrono::seconds(1));
}
inline Wall next_minute(Wall now) {
  return next_wall_boundary(now, std::chrono::minutes(1));
}

// The monotonic moment at which the boot clock reaches `at`, from one
// reading of each (the boot clock read first, so that the answer is late by
// the time between the two readings, never early). kNeverBoot is kNever.
Moment from_boot(Boot at, Boot boot_now, Moment now);

// One reading of the monotonic and the boot clock, taken at a sample: the
// two lengths of an interval differ by the time the machine was suspended.
struct Stamp {
  Moment mono;
  Boot boot;
  static Stamp now() noexcept {
    const Boot boot = BootClock::now();
    return {std::chrono::steady_clock::now(), boot};
  }
};

// The machine was suspended for more than a second between two stamps: a
// rate over that interval would count what was done before the sleep and
// after it as if it had been done in the waking time alone.
bool suspended_between(const Stamp& earlier, const Stamp& later);

}  // namespace quor::due
