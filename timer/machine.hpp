#pragma once
// The timer's phases as the loop drives them, without X: what a click on
// the tile does in each phase, what the clock does at each pass (the end of
// a timer, the end of CANCEL, the blink), and when the loop must look
// again. What it cannot do itself (run a command, open a popup, play or
// stop the sound, reload) it answers to the loop.
#include <cstdint>
#include <optional>

#include "runtime/dock_config.hpp"
#include "timer/timer.hpp"

namespace quor::timer {

inline constexpr auto kBlinkPeriod = std::chrono::milliseconds(500);
inline constexpr auto kCancelShown = std::chrono::seconds(2);

// What the loop does after a click on the tile.
enum class TileAction : std::uint8_t {
  Nothing,
  RunCommand,  // the button's configured command
  OpenSetup,   // the set-timer popup, unless it is open
  OpenAlert,   // the alert popup, unless it is open
  Reload,      // write a missing settings file, then reload
  Cancelled,   // the timer became Done: stop the sound, close the alert
  Changed,     // paused, resumed or restarted: redraw
};

// What a pass found.
struct PassResult {
  bool redraw = false;
  // The timer that has just ended: play its sound, open the alert.
  std::optional<TimerSpec> expired;
};

class TimerMachine {
 public:
  explicit TimerMachine(Now start) : blink_time_(start.boot) {}

  const TimerState& state() const { return state_; }
  const std::optional<TimerSpec>& last_timer() const { return last_timer_; }
  bool blink() const { return blink_; }

  // Buttons 1 to 3 on the tile.
  TileAction click(int button, const ClickCommands& commands, Now now);
  // Start in the set-timer popup, whatever the phase.
  void start(const TimerSpec& spec, Now now);
  // Any phase but Idle becomes Done for two seconds (again in Done).
  void cancel(Now now);
  // Alerting becomes Idle; a timer started meanwhile keeps running.
  // Returns whether the phase changed.
  bool dismiss();
  // One pass: the deadline, the shown seconds, the end of CANCEL, the blink.
  PassResult pass(Now now);
  // When the next pass has something to do: on the boot clock (a
  // countdown, CANCEL, the blink; kNeverBoot for none) and on the wall
  // clock (a running alarm; kNeverWall for none).
  due::Boot next_due(Now now) const;
  due::Wall next_wall_due(Now now) const;

 private:
  // The right button's restart: an alarm finds its next occurrence again.
  void quick_restart(Now now);

  TimerState state_ = Idle{};
  std::optional<TimerSpec> last_timer_;
  bool blink_ = true;
  due::Boot blink_time_;
  std::optional<std::uint64_t> last_seconds_;
};

}  // namespace quor::timer
