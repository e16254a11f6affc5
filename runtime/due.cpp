#include "runtime/due.hpp"

namespace quor::due {

Moment next_wall_boundary(Wall wall_now, Moment now, std::chrono::system_clock::duration period) {
  if (period <= std::chrono::system_clock::duration::zero()) return now;
  // Euclidean remainder: before the epoch too, the boundary lies ahead.
  auto into = wall_now.time_since_epoch() % period;
  if (into < std::chrono::system_clock::duration::zero()) into += period;
  return now + std::chrono::duration_cast<Moment::duration>(period - into);
}

}  // namespace quor::due
