#pragma once
// The records every part of quorTimer shares: what a timer was started with
// (TimerSpec), the phase it is in with that phase's payload (TimerState),
// and the moves between phases that the clock decides (start, pause,
// resume). Pure: `now` is passed in, read once per pass by the loop.
//
// Countdowns run on the boot clock: a step of the wall clock never shortens
// or stretches them, and the time the machine spends suspended counts, so a
// countdown whose end passed during a suspend ends at the resume. An alarm
// keeps the wall-clock instant it was set for and ends when the wall clock
// reaches it, so a suspended machine or a corrected clock does not make it
// late.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "runtime/due.hpp"

namespace quor::timer {

enum class TimerMode : std::uint8_t { Countdown, Alarm };
enum class Importance : std::uint8_t { Low, Normal, Critical };

// "low", "normal", "critical": in settings and messages.
std::string_view importance_word(Importance level);
// "LOW", "NORMAL", "CRITICAL": on the face and in the alert.
std::string_view importance_label(Importance level);
// ASCII case-insensitive, untrimmed: low; normal; critical, crit or high.
std::optional<Importance> parse_importance(std::string_view text);

using Duration = std::chrono::nanoseconds;

struct TimerSpec {
  std::string label;      // "5 minute(s) countdown", "alarm 07:15"
  std::string message;    // the user's, may be empty
  std::string time_text;  // as typed, trimmed
  Duration duration{};    // from the moment it starts
  TimerMode mode = TimerMode::Countdown;
  Importance importance = Importance::Normal;

  friend bool operator==(const TimerSpec&, const TimerSpec&) = default;
};

// One reading of both clocks.
struct Now {
  due::Boot boot;
  due::Wall wall;
  static Now read();
};

struct Idle {};
struct Running {
  // Countdowns: the end on the boot clock.
  due::Boot deadline;
  // Alarms: the wall-clock instant that ends them (`deadline` is then where
  // the boot clock would reach it, and decides nothing).
  std::optional<due::Wall> wall_deadline;
  TimerSpec spec;
};
struct Paused {
  Duration remaining{};
  TimerSpec spec;
};
struct Alerting {
  TimerSpec spec;
};
struct Done {
  due::Boot until;  // shows CANCEL until then
};
using TimerState = std::variant<Idle, Running, Paused, Alerting, Done>;

// Replaces whatever timer there was with a running one and remembers a copy
// for the quick restart. An alarm ends at the start of the second its
// duration was counted from (the whole seconds of `now.wall`).
void start_timer(TimerState& state, std::optional<TimerSpec>& last_timer, const TimerSpec& spec,
                 Now now);
// Running -> Paused with what is left (zero once past the deadline).
void pause_timer(TimerState& state, Now now);
// Paused -> Running with the deadline now + remaining.
void resume_timer(TimerState& state, Now now);

// What is left of a running timer, zero once past its end.
Duration time_left(const Running& running, Now now);
// The whole seconds left, as the face shows them.
std::uint64_t seconds_left(const Running& running, Now now);
// The deadline is reached.
bool timer_due(const Running& running, Now now);
// When the shown seconds next change (the end itself once none are left):
// when the loop wakes next. A countdown's on the boot clock (kNeverBoot for
// an alarm), an alarm's on the wall clock (kNeverWall for a countdown).
due::Boot next_shown_change(const Running& running, Now now);
due::Wall next_shown_wall_change(const Running& running, Now now);

// `moment` + `duration`, saturated at the clock's end.
template <typename TimePoint>
TimePoint add_saturated(TimePoint moment, Duration duration) {
  if (duration <= Duration::zero()) return moment;
  if (duration >= TimePoint::max() - moment) return TimePoint::max();
  return moment + std::chrono::duration_cast<typename TimePoint::duration>(duration);
}

}  // namespace quor::timer
