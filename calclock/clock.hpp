#pragma once
// What the clock shows and when: fixed UTC offsets and their text forms, the
// shown date and time (system zone or fixed offset), the face's texts, and
// the rule that decides each tick whether to draw and how long to sleep.
// Everything takes the instant as a parameter; only time_in_system_zone
// reads the zone (TZ or /etc/localtime).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/due.hpp"

namespace quor::calclock {

struct CalClockConfig;

// 18 hours: the largest offset east or west of UTC that is taken.
inline constexpr std::int32_t kMaxOffsetSeconds = 64800;

// "+4", "-5", "+5:30", "UTC+3", "gmt -2", "0530" (HHMM) into seconds east of
// UTC: an optional "UTC"/"utc"/"GMT"/"gmt" prefix, an optional sign, then
// hours, "hours:minutes" (minutes 0..59) or exactly four digits; at most 18
// hours either way. Each number may carry a sign of its own ("++5" is +5),
// but hours must not be negative. Nothing for anything else.
std::optional<std::int32_t> parse_utc_offset(std::string_view text);

// "+4", "-5", "+5:30", "+5:05", "+0": hours without leading zeros, minutes
// only when not zero.
std::string offset_text(std::int32_t offset_seconds);

// What the face draws after the time: the label (wrapped in parentheses
// unless it already is), else the offset "(+5:30)", else nothing.
std::optional<std::string> indicator_text(const CalClockConfig& config);

// A broken-down local date and time.
struct LocalTime {
  int year = 1970;
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 4;  // 0 = Sunday
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;

  int seconds_of_day() const { return hour * 3600 + minute * 60 + second; }
};

using TimePoint = std::chrono::system_clock::time_point;

// UTC plus the offset, without any daylight-saving rule.
LocalTime time_at_offset(TimePoint now, std::int32_t offset_seconds);
// The system zone as the C library has it after tzset(): TZ, else
// /etc/localtime (re-read when it changed).
LocalTime time_in_system_zone(TimePoint now);
// The fixed offset when one is set, else the system zone.
LocalTime shown_time(const CalClockConfig& config, TimePoint now);

// The face's texts for one instant, in English whatever the locale.
struct ClockTexts {
  std::string time;                      // "14:05", "14:05:09", "02:05 PM", "02:05:09 PM"
  std::string weekday;                   // "MONDAY"
  std::string month;                     // "SEPTEMBER" or "SEP"
  std::string day;                       // "7"
  std::optional<std::string> indicator;  // "(+5:30)", "(CET)"
};
ClockTexts clock_texts(const CalClockConfig& config, const LocalTime& shown);

// The loop's memory of the last timed redraw: second of the minute in
// seconds mode, minute of the day otherwise; -1 before the first one.
struct RedrawState {
  int last_second = -1;
  int last_minute = -1;
};

// Whether the shown second (with seconds) or the minute of the day (without)
// differs from the last timed redraw; when it does, the state takes the new
// value. The minute of the day, not of the hour, so that a pass after the
// clock was stepped by whole hours draws too. A forced redraw (start,
// reload, Expose, a set clock) is the loop's business.
bool take_redraw(bool seconds, const LocalTime& reading, RedrawState& state);

// When the loop must look again: the start of the next second with
// seconds, of the next minute without, on the wall clock.
due::Wall next_redraw(bool seconds, due::Wall now);

}  // namespace quor::calclock
