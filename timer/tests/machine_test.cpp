// The timer's phases without X: the click table per phase and configured
// command, the passes of the clock (expiry, the shown seconds, the end of
// CANCEL, the blink), cancel in each phase, the quick restart of a
// countdown and of an alarm, and Dismiss after a restart from the popup.
#include "timer/machine.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace quor::timer {
namespace {

using namespace std::chrono_literals;

const Now kStart{due::Boot(1000s),
                 due::Wall(std::chrono::sys_days{std::chrono::March / 10 / 2026} + 7h + 30min)};

Now at(Duration since) {
  return {kStart.boot + since,
          kStart.wall + std::chrono::duration_cast<due::Wall::duration>(since)};
}

TimerSpec countdown(Duration length = 60s) {
  return {"1 minute(s) countdown", "", "1", length, TimerMode::Countdown, Importance::Normal};
}

// A machine brought into a phase.
TimerMachine in_phase(std::string_view phase) {
  TimerMachine m(kStart);
  if (phase == "Idle") return m;
  m.start(countdown(), kStart);
  if (phase == "Paused") m.click(1, {}, kStart);
  if (phase == "Alerting") m.pass(at(60s));
  if (phase == "Done") m.cancel(kStart);
  return m;
}

std::string_view phase_of(const TimerMachine& m) {
  constexpr std::string_view names[] = {"Idle", "Running", "Paused", "Alerting", "Done"};
  return names[m.state().index()];
}

TEST(TimerMachine, ClickTable) {
  ClickCommands none;
  ClickCommands all{"left", "middle", "right"};
  struct Case {
    std::string_view phase;
    int button;
    bool commands;
    bool restartable;  // a timer was started before
    TileAction action;
    std::string_view after;
  };
  const Case cases[] = {
      {"Idle", 1, true, false, TileAction::RunCommand, "Idle"},
      {"Idle", 1, false, false, TileAction::OpenSetup, "Idle"},
      {"Done", 1, true, true, TileAction::OpenSetup, "Done"},
      {"Running", 1, true, true, TileAction::Changed, "Paused"},
      {"Paused", 1, true, true, TileAction::Changed, "Running"},
      {"Alerting", 1, true, true, TileAction::OpenAlert, "Alerting"},
      {"Idle", 2, true, false, TileAction::RunCommand, "Idle"},
      {"Idle", 2, false, false, TileAction::Reload, "Idle"},
      {"Running", 2, true, true, TileAction::Cancelled, "Done"},
      {"Paused", 2, false, true, TileAction::Cancelled, "Done"},
      {"Alerting", 2, true, true, TileAction::Cancelled, "Done"},
      {"Done", 2, false, true, TileAction::Cancelled, "Done"},
      {"Idle", 3, true, false, TileAction::RunCommand, "Idle"},
      {"Running", 3, true, true, TileAction::RunCommand, "Running"},
      {"Idle", 3, false, false, TileAction::OpenSetup, "Idle"},
      {"Done", 3, false, true, TileAction::Changed, "Running"},
      {"Running", 3, false, true, TileAction::Nothing, "Running"},
      {"Paused", 3, false, true, TileAction::Nothing, "Paused"},
      {"Alerting", 3, false, true, TileAction::Nothing, "Alerting"},
      {"Idle", 4, false, false, TileAction::Nothing, "Idle"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.phase << " button " << c.button << (c.commands ? " with commands" : ""));
    TimerMachine m = in_phase(c.phase);
    ASSERT_EQ(m.last_timer().has_value(), c.restartable);
    EXPECT_EQ(m.click(c.button, c.commands ? all : none, at(5s)), c.action);
    EXPECT_EQ(phase_of(m), c.after);
  }
  // Without a timer ever started, the right button acts as the left one.
  TimerMachine m(kStart);
  EXPECT_EQ(m.click(3, none, kStart), TileAction::OpenSetup);
}

TEST(TimerMachine, PassesOfTheClock) {
  TimerMachine m(kStart);
  EXPECT_EQ(m.next_due(kStart), due::kNeverBoot);
  EXPECT_EQ(m.next_wall_due(kStart), due::kNeverWall);
  EXPECT_FALSE(m.pass(kStart).redraw);
  m.start(countdown(3s), kStart);
  EXPECT_TRUE(m.pass(kStart).redraw);      // 3 shown
  EXPECT_TRUE(m.pass(at(500ms)).redraw);   // 2
  EXPECT_FALSE(m.pass(at(900ms)).redraw);  // still 2
  EXPECT_EQ(m.next_due(at(900ms)), kStart.boot + 1s);
  EXPECT_TRUE(m.pass(at(1100ms)).redraw);  // 1
  // The deadline: Alerting with the TimerSpec, the flash on.
  const PassResult end = m.pass(at(3s));
  EXPECT_TRUE(end.redraw);
  ASSERT_TRUE(end.expired);
  EXPECT_EQ(end.expired->duration, 3s);
  EXPECT_EQ(phase_of(m), "Alerting");
  EXPECT_TRUE(m.blink());
  // Blinking every 500 ms: two redraws a second.
  EXPECT_EQ(m.next_due(at(3s)), kStart.boot + 3500ms);
  EXPECT_FALSE(m.pass(at(3400ms)).redraw);
  EXPECT_TRUE(m.pass(at(3500ms)).redraw);
  EXPECT_FALSE(m.blink());
  EXPECT_TRUE(m.pass(at(4s)).redraw);
  EXPECT_TRUE(m.blink());
  EXPECT_FALSE(m.pass(at(4s)).expired);
  // Cancel: CANCEL for 2 s, then Idle.
  m.cancel(at(5s));
  EXPECT_EQ(phase_of(m), "Done");
  EXPECT_EQ(m.next_due(at(5s)), kStart.boot + 7s);
  EXPECT_FALSE(m.pass(at(6900ms)).redraw);
  EXPECT_TRUE(m.pass(at(7s)).redraw);
  EXPECT_EQ(phase_of(m), "Idle");
}

// A 25-minute countdown with a suspend 5 minutes in: the boot clock counts
// the time asleep and the monotonic clock, which the loop sleeps on, does
// not. At a resume the loop makes a pass (the wall clock's notice); the
// countdown shows what is left of 25 minutes of real time, and one whose
// end passed during the sleep rings then, not after the minutes it still
// had on the monotonic clock.
TEST(TimerMachine, ACountdownCountsTheTimeSuspended) {
  struct Clocks {
    due::Moment mono{1000s};
    Now now = kStart;
    void run(Duration d) {
      mono += d;
      now.boot += d;
      now.wall += std::chrono::duration_cast<due::Wall::duration>(d);
    }
    void suspend(Duration d) {
      now.boot += d;
      now.wall += std::chrono::duration_cast<due::Wall::duration>(d);
    }
    due::Moment loop_wakes(const TimerMachine& m) const {
      return due::from_boot(m.next_due(now), now.boot, mono);
    }
  } clocks;
  TimerMachine m(clocks.now);
  m.start(countdown(25min), clocks.now);
  EXPECT_TRUE(m.pass(clocks.now).redraw);
  clocks.run(5min);
  m.pass(clocks.now);
  clocks.suspend(10min);

  EXPECT_TRUE(m.pass(clocks.now).redraw);
  EXPECT_EQ(phase_of(m), "Running");
  EXPECT_EQ(seconds_left(std::get<Running>(m.state()), clocks.now), 600u);
  EXPECT_GT(clocks.loop_wakes(m), clocks.mono);
  EXPECT_LE(clocks.loop_wakes(m), clocks.mono + 1s);

  clocks.run(9min + 30s);
  m.pass(clocks.now);
  clocks.suspend(30min);
  const PassResult resumed = m.pass(clocks.now);
  ASSERT_TRUE(resumed.expired);
  EXPECT_EQ(resumed.expired->duration, 25min);
  EXPECT_EQ(phase_of(m), "Alerting");
}

TEST(TimerMachine, CancelInEachPhase) {
  for (std::string_view phase : {"Running", "Paused", "Alerting", "Done"}) {
    SCOPED_TRACE(phase);
    TimerMachine m = in_phase(phase);
    m.cancel(at(10s));
    EXPECT_EQ(phase_of(m), "Done");
    EXPECT_EQ(m.next_due(at(10s)), kStart.boot + 12s);
    EXPECT_TRUE(m.last_timer());  // kept for the restart
  }
  TimerMachine idle(kStart);
  idle.cancel(kStart);
  EXPECT_EQ(phase_of(idle), "Idle");
}

TEST(TimerMachine, QuickRestart) {
  // A cancelled paused countdown starts again with its whole length.
  TimerMachine m = in_phase("Paused");
  m.click(2, {}, at(30s));
  EXPECT_EQ(m.click(3, {}, at(31s)), TileAction::Changed);
  EXPECT_EQ(std::get<Running>(m.state()).deadline, kStart.boot + 91s);

  // An alarm for 07:15 counts to the next 07:15 from the click.
  ::setenv("TZ", "UTC0", 1);
  ::tzset();
  TimerMachine alarm(kStart);
  alarm.start({"alarm 07:15", "", "07:15", 3600s, TimerMode::Alarm, Importance::Low}, kStart);
  alarm.cancel(at(1s));
  alarm.click(3, {}, at(10min));
  const auto& running = std::get<Running>(alarm.state());
  ASSERT_TRUE(running.wall_deadline);
  EXPECT_EQ(*running.wall_deadline,
            std::chrono::sys_days{std::chrono::March / 11 / 2026} + 7h + 15min);
  // A running alarm wakes the loop on the wall clock alone.
  EXPECT_EQ(alarm.next_due(at(10min + 300ms)), due::kNeverBoot);
  EXPECT_EQ(alarm.next_wall_due(at(10min + 300ms)), at(10min).wall + 1s);
  ::unsetenv("TZ");
  ::tzset();
}

TEST(TimerMachine, DismissKeepsATimerStartedMeanwhile) {
  TimerMachine m = in_phase("Alerting");
  EXPECT_TRUE(m.dismiss());
  EXPECT_EQ(phase_of(m), "Idle");
  EXPECT_FALSE(m.dismiss());

  // A Start from a set-timer popup left open while alerting: the alert's
  // Dismiss comes later and the new timer runs on.
  TimerMachine restarted = in_phase("Alerting");
  TimerSpec next = countdown(120s);
  next.message = "next";
  restarted.start(next, at(70s));
  EXPECT_FALSE(restarted.dismiss());
  EXPECT_EQ(phase_of(restarted), "Running");
  EXPECT_EQ(std::get<Running>(restarted.state()).spec.message, "next");
  EXPECT_EQ(restarted.last_timer()->message, "next");
}

}  // namespace
}  // namespace quor::timer
