/*
 * Holds the timer's phase in state_ and moves it on two inputs: clicks, and passes of the clock.
 * click settles what a button means in the current phase and leaves to the caller what needs a
 * window, a sound or a command. pass applies whatever time has brought, and next_due and
 * next_wall_due give the moments at which it should run again.
 */
#include "timer/machine.hpp"

#include "timer/setup.hpp"

namespace quor::timer {

TileAction TimerMachine::click(int button, const ClickCommands& commands, Now now) {
  const bool idle = std::holds_alternative<Idle>(state_);
  const bool configured = commands.for_button(button).has_value();
  // The left and middle commands replace the default only while idle; the
  // right one always does.
  if (configured && (idle || button == 3)) return TileAction::RunCommand;
  // With no timer to repeat, the right button acts as the left one, so on an idle tile it opens
  // the setup.
  if (button == 3) {
    if (!last_timer_)
      button = 1;
    else if (idle || std::holds_alternative<Done>(state_)) {
      quick_restart(now);
      return TileAction::Changed;
    } else {
      return TileAction::Nothing;
    }
  }
  if (button == 2) {
    if (idle) return TileAction::Reload;
    cancel(now);
    return TileAction::Cancelled;
  }
  if (button != 1) return TileAction::Nothing;
  if (std::holds_alternative<Running>(state_)) {
    pause_timer(state_, now);
    return TileAction::Changed;
  }
  if (std::holds_alternative<Paused>(state_)) {
    resume_timer(state_, now);
    return TileAction::Changed;
  }
  if (std::holds_alternative<Alerting>(state_)) return TileAction::OpenAlert;
  // Only Idle and Done get this far, so a new timer can be set while CANCEL still shows.
  return TileAction::OpenSetup;
}

void TimerMachine::start(const TimerSpec& spec, Now now) {
  start_timer(state_, last_timer_, spec, now);
}

// Needs last_timer_ to be set, which click checks first. If the alarm text no longer parses, the
// stored duration is used.
void TimerMachine::quick_restart(Now now) {
  TimerSpec spec = *last_timer_;
  if (spec.mode == TimerMode::Alarm) {
    if (const auto seconds = parse_alarm_time(spec.time_text, now.wall))
      spec.duration = std::chrono::seconds(*seconds);
  }
  start(spec, now);
}

void TimerMachine::cancel(Now now) {
  if (std::holds_alternative<Idle>(state_)) return;
  state_ = Done{add_saturated(now.boot, Duration(kCancelShown))};
}

bool TimerMachine::dismiss() {
  if (!std::holds_alternative<Alerting>(state_)) return false;
  state_ = Idle{};
  return true;
}

PassResult TimerMachine::pass(Now now) {
  PassResult result;
  if (auto* running = std::get_if<Running>(&state_); running && timer_due(*running, now)) {
    // The spec is moved out before state_ is assigned, because that assignment destroys the
    // Running it lives in.
    TimerSpec spec = std::move(running->spec);
    result.expired = spec;
    state_ = Alerting{std::move(spec)};
    blink_ = true;
    blink_time_ = now.boot;
    result.redraw = true;
  }
  if (const auto* running = std::get_if<Running>(&state_)) {
    const std::uint64_t seconds = seconds_left(*running, now);
    // An empty last_seconds_ differs from any number, so the first pass of a started or resumed
    // timer redraws.
    if (seconds != last_seconds_) result.redraw = true;
    last_seconds_ = seconds;
    return result;
  }
  last_seconds_.reset();
  if (const auto* done = std::get_if<Done>(&state_); done && now.boot >= done->until) {
    state_ = Idle{};
    result.redraw = true;
  }
  if (std::holds_alternative<Alerting>(state_) && now.boot - blink_time_ >= kBlinkPeriod) {
    blink_ = !blink_;
    // Counts from now, not from the missed moment: a pass 1700 ms late flips the blink once, not
    // several times.
    blink_time_ = now.boot;
    result.redraw = true;
  }
  return result;
}

// Idle and Paused have nothing to wait for and give kNeverBoot.
due::Boot TimerMachine::next_due(Now now) const {
  if (const auto* running = std::get_if<Running>(&state_)) return next_shown_change(*running, now);
  if (const auto* done = std::get_if<Done>(&state_)) return done->until;
  if (std::holds_alternative<Alerting>(state_)) return blink_time_ + kBlinkPeriod;
  return due::kNeverBoot;
}

due::Wall TimerMachine::next_wall_due(Now now) const {
  if (const auto* running = std::get_if<Running>(&state_))
    return next_shown_wall_change(*running, now);
  return due::kNeverWall;
}

}  // namespace quor::timer
