#pragma once
// The positions on show and when they are next due: computed at start-up,
// again once `interval` whole seconds have passed since the last
// computation, and afresh when the popup opens, which starts the interval
// again. Both clocks are parameters: the monotonic one for the interval, the
// wall clock (UTC) for the positions.
#include <cstdint>

#include "runtime/due.hpp"
#include "solar/ephemeris.hpp"

namespace quor::solar {

class PositionUpdates {
 public:
  PositionUpdates(std::uint64_t interval, due::Moment now, due::Wall wall);

  const SolarSnapshot& snapshot() const { return snapshot_; }
  // Recomputes when the interval has passed; returns whether it did.
  bool refresh(due::Moment now, due::Wall wall);
  // Recomputes now and starts the interval again.
  void renew(due::Moment now, due::Wall wall);
  // When refresh next recomputes; due::kNever for an interval the clock
  // cannot hold.
  due::Moment next_due() const { return due::every_seconds(last_, interval_); }

 private:
  std::uint64_t interval_;
  due::Moment last_;
  SolarSnapshot snapshot_;
};

}  // namespace quor::solar
