#include "runtime/due.hpp"

namespace quor::due {

Moment on_schedule(Moment deadline, Moment now, std::chrono::steady_clock::duration period) {
  if (period <= std::chrono::steady_clock::duration::zero()) return now;
  Moment next = deadline + period;
  // A stall of many periods: skip them in one step, not in a loop.
  if (now - next > period) next += (now - next) / period * period;
  return next;
}

Wall next_wall_boundary(Wall now, std::chrono::system_clock::duration period) {
  if (period <= std::chrono::system_clock::duration::zero()) return now;
  // Euclidean remainder: before the epoch too, the boundary lies ahead.
  auto into = now.time_since_epoch() % period;
  if (into < std::chrono::system_clock::duration::zero()) into += period;
  return now + (period - into);
}

Moment from_boot(Boot at, Boot boot_now, Moment now) {
  if (at == kNeverBoot) return kNever;
  const auto left = at - boot_now;
  if (left > std::chrono::nanoseconds::zero() && left >= kNever - now) return kNever;
  return now + std::chrono::duration_cast<Moment::duration>(left);
}

bool suspended_between(const Stamp& earlier, const Stamp& later) {
  const auto slept = (later.boot - earlier.boot) -
                     std::chrono::duration_cast<BootClock::duration>(later.mono - earlier.mono);
  return slept > std::chrono::seconds(1);
}

}  // namespace quor::due
