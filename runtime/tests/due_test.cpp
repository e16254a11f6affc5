// The deadline rules: every period, the wall clock's next boundary, the
// earliest of several; and the wake-up descriptor that ends a sleep early.
#include <gtest/gtest.h>
#include <poll.h>

#include <chrono>
#include <thread>

#include "runtime/due.hpp"
#include "runtime/wake.hpp"

namespace quor {
namespace {

using namespace std::chrono_literals;
using due::Moment;
using due::Wall;

TEST(Due, NextWallBoundaryIsAheadByAtMostAPeriod) {
  const Moment now = Moment(1000s);
  struct Case {
    Wall wall;
    std::chrono::system_clock::duration period;
    Moment expected;
  };
  const Case cases[] = {
      // 12:00:59.950 UTC: the minute turns in 50 ms.
      {Wall(1782043259950ms), 1min, now + 50ms},
      // Exactly on the minute: the next one, a whole period on, not now.
      {Wall(1782043260s), 1min, now + 60s},
      {Wall(1782043260001ms), 1min, now + 59999ms},
      {Wall(1782043260250ms), 1s, now + 750ms},
      // Before the epoch (a clock set far back): still ahead, not behind.
      {Wall(-250ms), 1s, now + 250ms},
      {Wall(-60s), 1min, now + 60s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(due::next_wall_boundary(c.wall, now, c.period), c.expected)
        << c.wall.time_since_epoch().count();
  }
  EXPECT_EQ(due::next_minute(Wall(1782043259950ms), now), now + 50ms);
  EXPECT_EQ(due::next_second(Wall(1782043259950ms), now), now + 50ms);
}

TEST(Due, AStepOfTheWallClockNeverMovesTheDeadlineBeyondAPeriod) {
  // However far the wall clock jumps between two readings, the next
  // boundary stays within one period of the monotonic present.
  const Moment now = Moment(5000s);
  for (const Wall wall :
       {Wall(0s), Wall(1782043260s) + 37h + 123ms, Wall(-3h - 1ms), Wall(7258118400s) + 59999ms}) {
    const Moment at = due::next_minute(wall, now);
    EXPECT_GT(at, now);
    EXPECT_LE(at, now + 60s);
  }
}

TEST(Due, EarliestAndEvery) {
  const Moment t = Moment(10s);
  EXPECT_EQ(due::earliest({}), due::kNever);
  EXPECT_EQ(due::earliest({due::kNever, t + 5s, t + 2s}), t + 2s);
  EXPECT_EQ(due::earliest({due::kNever}), due::kNever);
  EXPECT_EQ(due::every(t, 500ms), t + 500ms);
  EXPECT_EQ(due::every_seconds(t, 2), t + 2s);
  EXPECT_EQ(due::every_seconds(t, 0), t);
  // Seconds beyond what the clock holds are never due, not in the past.
  for (std::uint64_t seconds : {std::uint64_t{9223372036}, std::uint64_t{9223372036854775807},
                                std::uint64_t{18446744073709551615u}}) {
    EXPECT_EQ(due::every_seconds(t, seconds), due::kNever) << seconds;
  }
  EXPECT_GT(due::every_seconds(t, 9223372025), t);
}

TEST(Due, SecondsPassedCountsWholeSeconds) {
  const Moment t = Moment(10s);
  const struct {
    Moment now;
    std::uint64_t seconds;
    bool passed;
  } cases[] = {
      {t, 0, true},
      {t, 2, false},
      {t + 1999ms, 2, false},
      {t + 2s, 2, true},
      {t + 3500ms, 2, true},
      {t - 1s, 1, false},  // the clock read before the last time
      {due::Moment::max(), 18446744073709551615u, false},
      {due::Moment::max(), 9223372036854775807, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(due::seconds_passed(t, c.now, c.seconds), c.passed)
        << (c.now - t).count() << " ns, " << c.seconds << " s";
  }
}

TEST(WakeFd, WakesBeforeTheWaitAreKeptAndCountAsOne) {
  auto wake = WakeFd::create();
  ASSERT_TRUE(wake) << wake.error().message;
  pollfd fd{wake->fd(), POLLIN, 0};
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  EXPECT_FALSE(wake->drain());
  wake->wake();
  wake->wake();
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  EXPECT_TRUE(wake->drain());
  EXPECT_FALSE(wake->drain());
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  // From another thread, into a wait with no time limit.
  std::jthread waker([&] {
    std::this_thread::sleep_for(20ms);
    wake->wake();
  });
  EXPECT_EQ(::poll(&fd, 1, -1), 1);
  EXPECT_TRUE(wake->drain());
}

}  // namespace
}  // namespace quor
