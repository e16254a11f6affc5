/*
 * Turns an instant into the texts the clock tile draws and decides when they have to be drawn
 * again. An instant goes through shown_time, which picks the fixed offset or the system zone, and
 * the resulting LocalTime goes to clock_texts, which makes the strings. The offset parser and
 * printer form a pair, so an offset can go from text to seconds and back. For the loop,
 * take_redraw compares a reading with a state the caller owns, and next_redraw gives the next
 * boundary on the wall clock.
 */
#include "calclock/clock.hpp"

#include <time.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include <fmt/format.h>

#include "calclock/settings.hpp"
#include "runtime/calendar_names.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/sun_text.hpp"

namespace quor::calclock {

namespace {

bool is_four_digits(std::string_view text) {
  return text.size() == 4 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string upper(std::string_view text) {
  std::string out(text);
  // std::toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

LocalTime from_tm(const std::tm& tm, int millisecond) {
  return LocalTime{.year = tm.tm_year + 1900,
                   .month = tm.tm_mon + 1,
                   .day = tm.tm_mday,
                   .weekday = tm.tm_wday,
                   .hour = tm.tm_hour,
                   .minute = tm.tm_min,
                   .second = tm.tm_sec,
                   .millisecond = millisecond};
}

// Gives 0 to 999 because the callers round the instant down with floor; a cast that truncates
// toward zero would give negative values before 1970.
int millisecond_of(TimePoint now, std::chrono::sys_seconds second) {
  return static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now - second).count());
}

}  // namespace

std::optional<std::int32_t> parse_utc_offset(std::string_view text) {
  text = trim(text);
  if (text.empty()) return std::nullopt;
  if (text.size() >= 3) {
    const auto prefix = text.substr(0, 3);
    if (prefix == "UTC" || prefix == "utc" || prefix == "GMT" || prefix == "gmt") {
      text = trim(text.substr(3));
      if (text.empty()) return std::nullopt;
    }
  }
  std::int64_t sign = 1;
  if (text.front() == '+' || text.front() == '-') {
    sign = text.front() == '-' ? -1 : 1;
    text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
  }
  std::string_view hour_text = text;
  std::string_view minute_text;
  // A colon decides first: "5:30" gives 5 and 30. Without one, only exactly four digits split, so
  // "0530" gives 05 and 30, while "530" counts as 530 hours and fails the range check.
  if (const auto colon = text.find(':'); colon != std::string_view::npos) {
    hour_text = text.substr(0, colon);
    minute_text = text.substr(colon + 1);
    if (hour_text.empty() || minute_text.empty()) return std::nullopt;
  } else if (is_four_digits(text)) {
    hour_text = text.substr(0, 2);
    minute_text = text.substr(2);
  }
  const auto hours = parse_int32(hour_text);
  const auto minutes =
      minute_text.empty() ? std::optional<std::int32_t>(0) : parse_int32(minute_text);
  if (!hours || !minutes || *hours < 0 || *minutes < 0 || *minutes > 59) return std::nullopt;
  // 32-bit hours times 3600 fit in 64 bits.
  const std::int64_t offset = sign * (std::int64_t{*hours} * 3600 + *minutes * 60);
  // The sign covers hours and minutes together: "-5:30" is -(18000 + 1800) = -19800. "18:00" is
  // just taken, and "18:01" gives 64860 and is refused.
  if (offset < -kMaxOffsetSeconds || offset > kMaxOffsetSeconds) return std::nullopt;
  return static_cast<std::int32_t>(offset);
}

std::string offset_text(std::int32_t offset_seconds) {
  // Widened before std::abs, since the absolute value of the smallest 32-bit integer does not fit
  // in 32 bits.
  const std::int64_t s = std::abs(static_cast<std::int64_t>(offset_seconds));
  // Taken from the whole offset and not from the hours, so -1800 prints as "-0:30" and parses back
  // to -1800.
  const char sign = offset_seconds < 0 ? '-' : '+';
  const std::int64_t hours = s / 3600;
  const std::int64_t minutes = s % 3600 / 60;
  if (minutes == 0) return fmt::format("{}{}", sign, hours);
  return fmt::format("{}{}:{:02}", sign, hours, minutes);
}

std::optional<std::string> indicator_text(const CalClockConfig& config) {
  if (config.label) return format_label(*config.label);
  if (config.timezone) return "(" + offset_text(*config.timezone) + ")";
  return std::nullopt;
}

LocalTime time_at_offset(TimePoint now, std::int32_t offset_seconds) {
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  // The offset is added to the epoch seconds and the sum is broken down as if it were UTC, so
  // gmtime_r gives the wanted local fields without looking at TZ.
  const time_t shifted = static_cast<time_t>(second.time_since_epoch().count()) + offset_seconds;
  std::tm tm{};
  gmtime_r(&shifted, &tm);
  return from_tm(tm, millisecond_of(now, second));
}

LocalTime time_in_system_zone(TimePoint now) {
  const auto second = std::chrono::floor<std::chrono::seconds>(now);
  const time_t t = static_cast<time_t>(second.time_since_epoch().count());
  // localtime_r alone keeps the zone it first read; tzset notices a changed
  // TZ or /etc/localtime.
  tzset();
  std::tm tm{};
  localtime_r(&t, &tm);
  return from_tm(tm, millisecond_of(now, second));
}

LocalTime shown_time(const CalClockConfig& config, TimePoint now) {
  if (config.timezone) return time_at_offset(now, *config.timezone);
  return time_in_system_zone(now);
}

ClockTexts clock_texts(const CalClockConfig& config, const LocalTime& shown) {
  ClockTexts texts;
  if (config.twelve_hour) {
    // The 12-hour clock has no hour 0: 0 and 12 both show as 12, and 13 shows as 1.
    const int hour = shown.hour % 12 == 0 ? 12 : shown.hour % 12;
    const char* half = shown.hour < 12 ? "AM" : "PM";
    texts.time = config.seconds
                     ? fmt::format("{:02}:{:02}:{:02} {}", hour, shown.minute, shown.second, half)
                     : fmt::format("{:02}:{:02} {}", hour, shown.minute, half);
  } else {
    texts.time = config.seconds
                     ? fmt::format("{:02}:{:02}:{:02}", shown.hour, shown.minute, shown.second)
                     : fmt::format("{:02}:{:02}", shown.hour, shown.minute);
  }
  texts.weekday = upper(kWeekdayNames[static_cast<std::size_t>(shown.weekday % 7)]);
  // Months count from 1 but kMonthNames from 0: (1 + 11) % 12 is 0 for January and (12 + 11) % 12
  // is 11 for December. month_abbreviation gets the number as it is.
  const auto month = static_cast<std::uint64_t>(shown.month);
  texts.month =
      upper(config.short_month ? month_abbreviation(month) : kMonthNames[(month + 11) % 12]);
  texts.day = std::to_string(shown.day);
  texts.indicator = indicator_text(config);
  return texts;
}

bool take_redraw(bool seconds, const LocalTime& reading, RedrawState& state) {
  const int day_seconds = reading.seconds_of_day();
  int& last = seconds ? state.last_second : state.last_minute;
  // 14:05:09 is 50709 seconds into the day, giving 9 with seconds and 845 without. Neither result
  // can be -1, so the first pass with a fresh state returns true.
  const int now = seconds ? day_seconds % 60 : day_seconds / 60;
  if (now == last) return false;
  last = now;
  return true;
}

due::Wall next_redraw(bool seconds, due::Wall now) {
  return seconds ? due::next_second(now) : due::next_minute(now);
}

}  // namespace quor::calclock
