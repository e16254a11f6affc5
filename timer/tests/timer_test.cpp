// The timer records and the moves the clock decides: start, pause and
// resume on the boot clock, alarms on the wall clock, the remaining seconds
// the face shows and the moment they next change.
#include "timer/timer.hpp"

#include <gtest/gtest.h>

namespace quor::timer {
namespace {

using namespace std::chrono_literals;

// A fixed pair of clock readings; `at` moves both by the same amount.
const Now kStart{due::Boot(1000s),
                 due::Wall(std::chrono::sys_days{std::chrono::January / 1 / 2026} + 10h + 500ms)};

Now at(Duration since_start) {
  return {kStart.boot + since_start,
          kStart.wall + std::chrono::duration_cast<due::Wall::duration>(since_start)};
}

TimerSpec countdown(Duration length) {
  return {"5 minute(s) countdown", "tea", "5", length, TimerMode::Countdown, Importance::Normal};
}

TEST(TimerRecords, ImportanceWords) {
  struct Case {
    std::string_view text;
    std::optional<Importance> level;
  };
  const Case cases[] = {
      {"low", Importance::Low},
      {"NORMAL", Importance::Normal},
      {"Critical", Importance::Critical},
      {"crit", Importance::Critical},
      {"HIGH", Importance::Critical},
      {" low", std::nullopt},
      {"", std::nullopt},
      {"urgent", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_importance(c.text), c.level) << c.text;
  EXPECT_EQ(importance_word(Importance::Critical), "critical");
  EXPECT_EQ(importance_label(Importance::Low), "LOW");
}

TEST(TimerRecords, StartPauseResumeOnTheMonotonicClock) {
  TimerState state = Idle{};
  std::optional<TimerSpec> last;
  start_timer(state, last, countdown(300s), kStart);
  ASSERT_TRUE(std::holds_alternative<Running>(state));
  EXPECT_EQ(std::get<Running>(state).deadline, kStart.boot + 300s);
  EXPECT_EQ(last, countdown(300s));
  EXPECT_EQ(seconds_left(std::get<Running>(state), at(1500ms)), 298u);

  pause_timer(state, at(10s));
  ASSERT_TRUE(std::holds_alternative<Paused>(state));
  EXPECT_EQ(std::get<Paused>(state).remaining, 290s);
  EXPECT_EQ(std::get<Paused>(state).spec.message, "tea");

  resume_timer(state, at(100s));
  ASSERT_TRUE(std::holds_alternative<Running>(state));
  EXPECT_EQ(std::get<Running>(state).deadline, kStart.boot + 390s);
  EXPECT_FALSE(timer_due(std::get<Running>(state), at(389s)));
  EXPECT_TRUE(timer_due(std::get<Running>(state), at(390s)));
  EXPECT_EQ(seconds_left(std::get<Running>(state), at(400s)), 0u);
}

TEST(TimerRecords, PausedPastTheDeadlineKeepsZero) {
  TimerState state = Idle{};
  std::optional<TimerSpec> last;
  start_timer(state, last, countdown(5s), kStart);
  pause_timer(state, at(7s));
  EXPECT_EQ(std::get<Paused>(state).remaining, 0s);
  resume_timer(state, at(60s));
  EXPECT_TRUE(timer_due(std::get<Running>(state), at(60s)));
}

TEST(TimerRecords, AStartReplacesEveryPhase) {
  const TimerState phases[] = {Idle{}, Running{kStart.boot, std::nullopt, countdown(9s)},
                               Paused{3s, countdown(9s)}, Alerting{countdown(9s)},
                               Done{kStart.boot}};
  for (const auto& phase : phases) {
    TimerState state = phase;
    std::optional<TimerSpec> last = countdown(9s);
    TimerSpec next = countdown(60s);
    next.message = "next";
    start_timer(state, last, next, kStart);
    ASSERT_TRUE(std::holds_alternative<Running>(state));
    EXPECT_EQ(std::get<Running>(state).spec, next);
    EXPECT_EQ(last, next);
  }
}

TEST(TimerRecords, AlarmsFollowTheWallClock) {
  TimerState state = Idle{};
  std::optional<TimerSpec> last;
  TimerSpec alarm{"alarm 10:05", "", "10:05", 300s, TimerMode::Alarm, Importance::Low};
  // Counted from 10:00:00 though started at 10:00:00.5: it ends at 10:05:00.
  start_timer(state, last, alarm, kStart);
  const auto& running = std::get<Running>(state);
  ASSERT_TRUE(running.wall_deadline);
  EXPECT_EQ(*running.wall_deadline, std::chrono::floor<std::chrono::seconds>(kStart.wall) + 300s);
  EXPECT_EQ(running.deadline, kStart.boot + 299500ms);
  EXPECT_EQ(seconds_left(running, kStart), 299u);

  // The wall clock set an hour forward: the alarm is due at once.
  const Now after_suspend{kStart.boot + 1s, kStart.wall + 1h};
  EXPECT_TRUE(timer_due(running, after_suspend));
  EXPECT_EQ(seconds_left(running, after_suspend), 0u);
  // The clock set back a minute: a minute more to go.
  const Now set_back{kStart.boot + 10s, kStart.wall + 10s - 60s};
  EXPECT_FALSE(timer_due(running, set_back));
  EXPECT_EQ(seconds_left(running, set_back), 349u);
}

TEST(TimerRecords, NextShownChange) {
  const Running running{kStart.boot + 10s, std::nullopt, countdown(10s)};
  EXPECT_EQ(next_shown_change(running, at(7700ms)), kStart.boot + 8s);
  // Exactly 3 s left: the number drops at the next instant.
  EXPECT_EQ(next_shown_change(running, at(7s)), kStart.boot + 7s + 1ns);
  // The last second ends at the deadline itself.
  EXPECT_EQ(next_shown_change(running, at(9200ms)), kStart.boot + 10s);
  EXPECT_EQ(next_shown_wall_change(running, at(7700ms)), due::kNeverWall);

  // An alarm's seconds change on the wall clock: 10:00:00.5 plus 300 s.
  TimerState state = Idle{};
  std::optional<TimerSpec> last;
  start_timer(state, last, {"alarm 10:05", "", "10:05", 300s, TimerMode::Alarm, Importance::Low},
              kStart);
  const auto& alarm = std::get<Running>(state);
  EXPECT_EQ(next_shown_change(alarm, kStart), due::kNeverBoot);
  EXPECT_EQ(next_shown_wall_change(alarm, kStart), kStart.wall + 500ms);
  // The clock set back 20 minutes and a quarter: the next change is a
  // quarter of a second away on the clock as it now reads.
  const Now set_back{kStart.boot + 1s, kStart.wall - 20min - 250ms};
  EXPECT_EQ(next_shown_wall_change(alarm, set_back), set_back.wall + 750ms);
}

TEST(TimerRecords, DeadlinesSaturate) {
  EXPECT_EQ(add_saturated(kStart.boot, Duration::max()), due::Boot::max());
  EXPECT_EQ(add_saturated(kStart.boot, -5s), kStart.boot);
}

}  // namespace
}  // namespace quor::timer
