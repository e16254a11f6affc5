/*
 * Keeps one snapshot and the monotonic moment it was taken; refresh only tests the interval and
 * leaves the work to renew.
 */
#include "solar/updates.hpp"

namespace quor::solar {

PositionUpdates::PositionUpdates(std::uint64_t interval, due::Moment now, due::Wall wall)
    : interval_(interval), last_(now), snapshot_(compute_snapshot(wall)) {}

bool PositionUpdates::refresh(due::Moment now, due::Wall wall) {
  if (!due::seconds_passed(last_, now, interval_)) return false;
  renew(now, wall);
  return true;
}

void PositionUpdates::renew(due::Moment now, due::Wall wall) {
  snapshot_ = compute_snapshot(wall);
  // Counting restarts from this call, so a late refresh moves the following one back too.
  last_ = now;
}

}  // namespace quor::solar
