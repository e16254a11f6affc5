// The deadline rules: every period, a fixed schedule, the wall clock's next
// boundary, the earliest of several, a boot-clock moment on the monotonic
// clock and a suspension between two samples; the wake-up descriptor that
// ends a sleep early, and the wall-clock timer.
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
  struct Case {
    Wall wall;
    std::chrono::system_clock::duration period;
    Wall expected;
  };
  const Case cases[] = {
      // 12:00:59.950 UTC: the minute turns in 50 ms.
      {Wall(1782043259950ms), 1min, Wall(1782043260s)},
      // Exactly on the minute: the next one, a whole period on, not now.
      {Wall(1782043260s), 1min, Wall(1782043320s)},
      {Wall(1782043260001ms), 1min, Wall(1782043320s)},
      {Wall(1782043260250ms), 1s, Wall(1782043261s)},
      // Before the epoch (a clock set far back): still ahead, not behind.
      {Wall(-250ms), 1s, Wall(0s)},
      {Wall(-60s), 1min, Wall(0s)},
      {Wall(-61s), 1min, Wall(-60s)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(due::next_wall_boundary(c.wall, c.period), c.expected)
        << c.wall.time_since_epoch().count();
  }
  EXPECT_EQ(due::next_minute(Wall(1782043259950ms)), Wall(1782043260s));
  EXPECT_EQ(due::next_second(Wall(1782043259950ms)), Wall(1782043260s));
}

// Frames on a fixed schedule: each deadline follows the last one, whatever
// the lateness of the frame that served it, and a stall skips frames.
TEST(Due, OnScheduleFollowsTheLastDeadline) {
  const Moment t = Moment(10s);
  struct Case {
    Moment served_at;
    Moment next;
  };
  const Case cases[] = {
      {t, t + 10ms},
      // Served late: the next deadline does not move with it.
      {t + 3ms, t + 10ms},
      {t + 9999us, t + 10ms},
      // Half a period late and more: the next one is due at once, not lost.
      {t + 15ms, t + 10ms},
      // One whole period late: still served, at once.
      {t + 20ms, t + 10ms},
      // More than a period late: the missed ones are skipped, not queued.
      {t + 25ms, t + 20ms},
      {t + 1s + 3ms, t + 1s},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(due::on_schedule(t, c.served_at, 10ms), c.next) << (c.served_at - t).count();
  }
  // 3000 frames of 10 ms, each served 0.3 ms late, end 30 s after the first
  // deadline, as a fixed clock would have them.
  Moment deadline = t;
  for (int i = 0; i < 3000; ++i) deadline = due::on_schedule(deadline, deadline + 300us, 10ms);
  EXPECT_EQ(deadline, t + 30s);
}

TEST(Due, BootDeadlinesOnTheMonotonicClock) {
  const Moment now = Moment(500s);
  const due::Boot boot_now = due::Boot(800s);
  EXPECT_EQ(due::from_boot(due::Boot(810s), boot_now, now), now + 10s);
  // Passed while the machine slept: due at once.
  EXPECT_LT(due::from_boot(due::Boot(790s), boot_now, now), now);
  EXPECT_EQ(due::from_boot(due::kNeverBoot, boot_now, now), due::kNever);
  EXPECT_EQ(due::from_boot(due::Boot::max() - 1ns, boot_now, due::kNever - 1s), due::kNever);
}

TEST(Due, ASuspensionShowsAsTheClocksParting) {
  const due::Stamp start{Moment(100s), due::Boot(130s)};
  struct Case {
    due::Stamp later;
    bool suspended;
  };
  const Case cases[] = {
      {{Moment(102s), due::Boot(132s)}, false},
      // A drift of the two clocks well under a second is no suspension.
      {{Moment(102s), due::Boot(132s) + 3ms}, false},
      {{Moment(102s), due::Boot(133s)}, false},
      {{Moment(102s), due::Boot(133s) + 1ms}, true},
      // Ten minutes asleep within a two-second interval.
      {{Moment(102s), due::Boot(732s)}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(due::suspended_between(start, c.later), c.suspended)
        << (c.later.boot - start.boot).count();
  }
  const due::Stamp a = due::Stamp::now();
  EXPECT_FALSE(due::suspended_between(a, due::Stamp::now()));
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

// The kernel's wall-clock timer: a moment already past is due at once, one
// ahead only when the clock reaches it, "never" not at all. (Its notice of
// a set clock cannot be shown here without setting the machine's clock; the
// loop's handling of it is tested with a fake, in x11_test.)
TEST(WallTimer, PastMomentsAreDueAtOnceLaterOnesWhenReached) {
  using std::chrono::system_clock;
  auto timer = make_wall_timer();
  ASSERT_TRUE(timer) << timer.error().message;
  WallDeadline& wall = **timer;
  pollfd fd{wall.fd(), POLLIN, 0};
  EXPECT_EQ(wall.take(), WallWake::none);

  for (const Wall past : {system_clock::now() - 1s, Wall(-5s), Wall(0s)}) {
    auto armed = wall.arm(past);
    ASSERT_TRUE(armed) << armed.error().message;
    EXPECT_EQ(::poll(&fd, 1, 0), 1) << past.time_since_epoch().count();
    EXPECT_EQ(wall.take(), WallWake::due);
    EXPECT_EQ(wall.take(), WallWake::none);
  }

  ASSERT_TRUE(wall.arm(due::kNeverWall));
  EXPECT_EQ(::poll(&fd, 1, 0), 0);
  EXPECT_EQ(wall.take(), WallWake::none);

  const Wall soon = system_clock::now() + 50ms;
  ASSERT_TRUE(wall.arm(soon));
  // Generous: a loaded machine may be late, never early.
  ASSERT_EQ(::poll(&fd, 1, 30000), 1);
  EXPECT_GE(system_clock::now(), soon);
  EXPECT_EQ(wall.take(), WallWake::due);
  // The same moment armed again after it was taken is due again at once.
  ASSERT_TRUE(wall.arm(soon));
  EXPECT_EQ(::poll(&fd, 1, 0), 1);
  EXPECT_EQ(wall.take(), WallWake::due);
}

}  // namespace
}  // namespace quor
