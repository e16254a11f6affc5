/*
 * Holds the clock arithmetic behind a timer: it moves TimerState between phases and works out what
 * is left from one reading of both clocks. Starting and resuming fix an end, which the time-left,
 * due and next-change functions then measure against; pausing keeps only the remainder. Whether
 * wall_deadline is set picks the clock: set means the wall clock decides, unset means the boot
 * clock does. The words for Importance and their parsing sit here too.
 */
#include "timer/timer.hpp"

#include <utility>

#include "runtime/dock_config.hpp"

namespace quor::timer {

std::string_view importance_word(Importance level) {
  switch (level) {
    case Importance::Low:
      return "low";
    case Importance::Critical:
      return "critical";
    case Importance::Normal:
      break;
  }
  return "normal";
}

std::string_view importance_label(Importance level) {
  switch (level) {
    case Importance::Low:
      return "LOW";
    case Importance::Critical:
      return "CRITICAL";
    case Importance::Normal:
      break;
  }
  return "NORMAL";
}

std::optional<Importance> parse_importance(std::string_view text) {
  if (equals_ascii_nocase(text, "low")) return Importance::Low;
  if (equals_ascii_nocase(text, "normal")) return Importance::Normal;
  for (std::string_view word : {"critical", "crit", "high"})
    if (equals_ascii_nocase(text, word)) return Importance::Critical;
  return std::nullopt;
}

Now Now::read() {
  return {due::BootClock::now(), std::chrono::system_clock::now()};
}

void start_timer(TimerState& state, std::optional<TimerSpec>& last_timer, const TimerSpec& spec,
                 Now now) {
  last_timer = spec;
  Running running{add_saturated(now.boot, spec.duration), std::nullopt, spec};
  if (spec.mode == TimerMode::Alarm) {
    // Counting from the whole second lands the alarm on a full second: 30 s started at 07:14:30.4
    // ends at 07:15:00.0, 29.6 s away.
    const auto start = std::chrono::floor<std::chrono::seconds>(now.wall);
    const due::Wall end = start + std::chrono::duration_cast<due::Wall::duration>(spec.duration);
    running.wall_deadline = end;
    running.deadline = add_saturated(now.boot, end - now.wall);
  }
  // The spec was copied into running first, so spec may refer to the one held in state.
  state = std::move(running);
}

Duration time_left(const Running& running, Now now) {
  const Duration left = running.wall_deadline ? Duration(*running.wall_deadline - now.wall)
                                              : Duration(running.deadline - now.boot);
  return left > Duration::zero() ? left : Duration::zero();
}

std::uint64_t seconds_left(const Running& running, Now now) {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(time_left(running, now)).count());
}

bool timer_due(const Running& running, Now now) {
  if (running.wall_deadline) return now.wall >= *running.wall_deadline;
  return now.boot >= running.deadline;
}

namespace {

// From `now` to the next drop of the shown number: it drops as soon as the
// fraction above it is gone; a whole number left exactly drops at the next
// instant.
Duration until_shown_change(const Running& running, Now now) {
  const Duration left = time_left(running, now);
  // 4.3 s left gives 0.3 s; exactly 4 s or nothing left gives 1 ns, so the wait is never zero.
  const Duration until = left - std::chrono::floor<std::chrono::seconds>(left);
  return until > Duration::zero() ? until : Duration(1);
}

}  // namespace

due::Boot next_shown_change(const Running& running, Now now) {
  if (running.wall_deadline) return due::kNeverBoot;
  return add_saturated(now.boot, until_shown_change(running, now));
}

due::Wall next_shown_wall_change(const Running& running, Now now) {
  if (!running.wall_deadline) return due::kNeverWall;
  return add_saturated(now.wall, until_shown_change(running, now));
}

void pause_timer(TimerState& state, Now now) {
  auto* running = std::get_if<Running>(&state);
  if (!running) return;
  // running points into state, so Paused is built in full before the assignment destroys what it
  // points to.
  Paused paused{time_left(*running, now), std::move(running->spec)};
  state = std::move(paused);
}

void resume_timer(TimerState& state, Now now) {
  auto* paused = std::get_if<Paused>(&state);
  if (!paused) return;
  Running running{add_saturated(now.boot, paused->remaining), std::nullopt,
                  std::move(paused->spec)};
  // The old end is not restored: an alarm for 07:15 paused at 07:05 and resumed at 07:20 gets
  // 07:30.
  if (running.spec.mode == TimerMode::Alarm)
    running.wall_deadline =
        now.wall + std::chrono::duration_cast<due::Wall::duration>(paused->remaining);
  state = std::move(running);
}

}  // namespace quor::timer
