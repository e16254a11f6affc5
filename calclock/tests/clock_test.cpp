// Offsets and their text forms, the shown time at fixed offsets and in named
// zones, the face's texts at chosen instants, and the redraw rule and sleep
// at their edges.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <optional>
#include <string>

#include "calclock/clock.hpp"
#include "calclock/settings.hpp"
#include "runtime/tests/scoped_env.hpp"

namespace quor::calclock {
namespace {

using namespace std::chrono;

// Each row is parsed once. A row that parses is also shown as an indicator and written out and
// read back, so the reader and the writer must agree on one form: "0530" gives 5 * 3600 + 30 * 60
// = 19800 seconds, is shown as (+5:30) and reads back from "+5:30" as 19800.
TEST(ParseUtcOffset, Table) {
  struct Case {
    const char* text;
    // Empty both for text that is refused and for a bare UTC or GMT, so a caller cannot tell the
    // two apart from the result.
    std::optional<std::int32_t> seconds;
    const char* indicator;
  };
  // Rules the rows pin down: four digits are hours and minutes while three are refused, minutes
  // stop at 59, and the range ends at 18:00 either way, so +18:01 and 19 fail. Spaces may surround
  // the text but not follow the sign, and numbers too long for an integer must fail instead of
  // wrapping into range.
  const Case cases[] = {
      {"UTC", std::nullopt, ""},
      {"gmt", std::nullopt, ""},
      {" UTC ", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"  ", std::nullopt, ""},
      {"+", std::nullopt, ""},
      {"-", std::nullopt, ""},
      {"UTC+3", 10800, "(+3)"},
      {"  gmt -2  ", -7200, "(-2)"},
      {"GMT+0530", 19800, "(+5:30)"},
      {"Utc+1", std::nullopt, ""},
      {"0530", 19800, "(+5:30)"},
      {"-0530", -19800, "(-5:30)"},
      {"530", std::nullopt, ""},
      {"+5:5", 18300, "(+5:05)"},
      {"+5:30", 19800, "(+5:30)"},
      {"+5:60", std::nullopt, ""},
      {"5:", std::nullopt, ""},
      {":30", std::nullopt, ""},
      {"5:+", std::nullopt, ""},
      {"5:30:00", std::nullopt, ""},
      {"18", 64800, "(+18)"},
      {"+18:00", 64800, "(+18)"},
      {"-18:00", -64800, "(-18)"},
      {"+18:01", std::nullopt, ""},
      {"19", std::nullopt, ""},
      {"123456789012", std::nullopt, ""},
      {"99999999999999999999999999", std::nullopt, ""},
      {"2147483647", std::nullopt, ""},
      {"-0", 0, "(+0)"},
      {"++5", 18000, "(+5)"},
      {"+-5", std::nullopt, ""},
      {"+5:+30", 19800, "(+5:30)"},
      {"+5:-30", std::nullopt, ""},
      {"+5 ", 18000, "(+5)"},
      {"+ 5", std::nullopt, ""},
      {"5h", std::nullopt, ""},
      {"local", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("'") + c.text + "'");
    const auto parsed = parse_utc_offset(c.text);
    EXPECT_EQ(parsed, c.seconds);
    // Without an offset there is nothing to show or write back, so the indicator column of these
    // rows is not read.
    if (!parsed) continue;
    CalClockConfig config;
    config.timezone = *parsed;
    EXPECT_EQ(indicator_text(config), c.indicator);
    // The written form reads back to the same offset.
    EXPECT_EQ(parse_utc_offset(offset_text(*parsed)), parsed);
  }
}

// The sign covers hours and minutes together: -34200 is -(9 * 3600 + 30 * 60), written -9:30. Zero
// minutes are dropped, and others take two digits, so 18300 gives +5:05 and not +5:5.
TEST(OffsetText, HoursAndMinutes) {
  EXPECT_EQ(offset_text(14400), "+4");
  EXPECT_EQ(offset_text(-18000), "-5");
  EXPECT_EQ(offset_text(19800), "+5:30");
  EXPECT_EQ(offset_text(-34200), "-9:30");
  EXPECT_EQ(offset_text(18300), "+5:05");
  EXPECT_EQ(offset_text(0), "+0");
  EXPECT_EQ(offset_text(-64800), "-18");
}

// One config is changed step by step, so the offset of 3600 stays set below and each label has to
// win over it.
TEST(IndicatorText, LabelWinsAndIsWrappedOnce) {
  CalClockConfig config;
  EXPECT_EQ(indicator_text(config), std::nullopt);
  config.timezone = 3600;
  EXPECT_EQ(indicator_text(config), "(+1)");
  config.label = "CET";
  EXPECT_EQ(indicator_text(config), "(CET)");
  config.label = "(CET)";
  EXPECT_EQ(indicator_text(config), "(CET)");
  // An empty label is still a label: it hides the offset and leaves bare parentheses. Only an
  // unset one falls back to (+1).
  config.label = "";
  EXPECT_EQ(indicator_text(config), "()");
  // An opening parenthesis alone does not count as wrapped, so the pair is added around it.
  config.label = "(";
  EXPECT_EQ(indicator_text(config), "(()");
}

// Builds a UTC instant from calendar parts. The time parts are plain durations added to midnight,
// so no time zone plays a part.
sys_time<milliseconds> at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
  return sys_days{year{y} / mo / d} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

TEST(ShownTime, FixedOffsetIsUtcPlusTheOffsetWithoutDaylightSaving) {
  // 2026-03-29 00:30:00.250 UTC, a Sunday: Europe's clocks go forward at
  // 01:00 UTC, a fixed offset never does.
  const auto now = at(2026, 3, 29, 0, 30, 0, 250);
  struct Case {
    std::int32_t offset;
    // Filled by position: year, month, day, weekday with Sunday as 0, hour, minute, second,
    // millisecond.
    LocalTime expected;
  };
  // Negative offsets cross midnight, so date and weekday must move too: 00:30 on Sunday the 29th
  // less 5 hours is 19:30 on Saturday the 28th, weekday 6.
  const Case cases[] = {
      {0, {2026, 3, 29, 0, 0, 30, 0, 250}},      {3600, {2026, 3, 29, 0, 1, 30, 0, 250}},
      {19800, {2026, 3, 29, 0, 6, 0, 0, 250}},   {-18000, {2026, 3, 28, 6, 19, 30, 0, 250}},
      {64800, {2026, 3, 29, 0, 18, 30, 0, 250}}, {-64800, {2026, 3, 28, 6, 6, 30, 0, 250}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.offset);
    const LocalTime t = time_at_offset(now, c.offset);
    EXPECT_EQ(t.year, c.expected.year);
    EXPECT_EQ(t.month, c.expected.month);
    EXPECT_EQ(t.day, c.expected.day);
    EXPECT_EQ(t.weekday, c.expected.weekday);
    EXPECT_EQ(t.hour, c.expected.hour);
    EXPECT_EQ(t.minute, c.expected.minute);
    EXPECT_EQ(t.second, c.expected.second);
    EXPECT_EQ(t.millisecond, c.expected.millisecond);
  }
  // Before 1970 the milliseconds still count up within the second.
  const LocalTime early = time_at_offset(at(1969, 12, 31, 23, 59, 59, 900), 0);
  // This instant is -100 ms from the epoch. Rounding down gives second 59 and 900 ms; rounding
  // toward zero would give second 0 and -100 ms.
  EXPECT_EQ(early.second, 59);
  EXPECT_EQ(early.millisecond, 900);
}

// Sets TZ for one test and puts the old value back; the C library reads it
// again each time.
class ScopedZone {
 public:
  // The member sets TZ before the body runs, so tzset() reads the new zone. The call is needed
  // because localtime_r() need not look at TZ by itself.
  explicit ScopedZone(const char* zone) : tz_("TZ", zone) { tzset(); }

 private:
  // Members are destroyed in reverse order of declaration, so this one has to stay above tz_.
  // Below it, tzset() would run while the test's zone is still in TZ, and later tests would
  // inherit that zone.
  struct Reread {
    ~Reread() { tzset(); }
  } reread_;  // destroyed after tz_ has put TZ back
  test::ScopedEnv tz_;
};

TEST(ShownTime, SystemZoneFollowsTzAndItsDaylightSaving) {
  CalClockConfig config;
  {
    // A POSIX zone needs no zone files.
    ScopedZone zone("JST-9");
    // POSIX counts hours west of Greenwich, so JST-9 is nine hours ahead of UTC: 15:00:01.005 on
    // 31 December becomes 00:00:01.005 on 1 January, which also turns the year.
    const LocalTime t = shown_time(config, at(2026, 12, 31, 15, 0, 1, 5));
    EXPECT_EQ(t.year, 2027);
    EXPECT_EQ(t.month, 1);
    EXPECT_EQ(t.day, 1);
    EXPECT_EQ(t.hour, 0);
    EXPECT_EQ(t.second, 1);
    EXPECT_EQ(t.millisecond, 5);
    // A fixed offset ignores TZ.
    config.timezone = -3600;
    // The zone would give hour 0 here; 14 shows that only the offset of -1 hour was applied.
    EXPECT_EQ(shown_time(config, at(2026, 12, 31, 15, 0, 1)).hour, 14);
    // The config is shared with the next block, which needs the system zone again.
    config.timezone.reset();
  }
  {
    // tzdata's Berlin: 01:59:59 CET, then 03:00:00 CEST.
    ScopedZone zone("Europe/Berlin");
    const LocalTime before = shown_time(config, at(2026, 3, 29, 0, 59, 59));
    const LocalTime after = shown_time(config, at(2026, 3, 29, 1, 0, 0));
    EXPECT_EQ(before.hour, 1);
    EXPECT_EQ(before.minute, 59);
    EXPECT_EQ(after.hour, 3);
    EXPECT_EQ(after.minute, 0);
  }
}

// The weekday name comes from the weekday field and is not worked out from the date: 31 December
// 2026 is a Thursday, yet field 0 gives SUNDAY. Rows may therefore pair any date with any weekday.
TEST(ClockTexts, FormatsAtChosenInstants) {
  struct Case {
    bool twelve_hour, seconds, short_month;
    LocalTime time;
    const char* clock;
    const char* weekday;
    const char* month;
    const char* day;
  };
  const Case cases[] = {
      {false, false, false, {2026, 9, 7, 1, 14, 5, 9}, "14:05", "MONDAY", "SEPTEMBER", "7"},
      {false, true, false, {2026, 9, 7, 1, 14, 5, 9}, "14:05:09", "MONDAY", "SEPTEMBER", "7"},
      {true, false, true, {2026, 9, 7, 1, 14, 5, 9}, "02:05 PM", "MONDAY", "SEP", "7"},
      {true, true, false, {2026, 9, 7, 1, 14, 5, 9}, "02:05:09 PM", "MONDAY", "SEPTEMBER", "7"},
      // Midnight is 12 AM, noon 12 PM.
      {true, false, false, {2026, 1, 23, 6, 0, 0, 0}, "12:00 AM", "SATURDAY", "JANUARY", "23"},
      {true, true, true, {2026, 12, 31, 0, 12, 30, 59}, "12:30:59 PM", "SUNDAY", "DEC", "31"},
      {true, false, false, {2026, 5, 1, 3, 11, 59, 0}, "11:59 AM", "WEDNESDAY", "MAY", "1"},
      {false, false, true, {2026, 5, 1, 3, 0, 0, 0}, "00:00", "WEDNESDAY", "MAY", "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clock);
    CalClockConfig config;
    config.twelve_hour = c.twelve_hour;
    config.seconds = c.seconds;
    config.short_month = c.short_month;
    const ClockTexts texts = clock_texts(config, c.time);
    EXPECT_EQ(texts.time, c.clock);
    EXPECT_EQ(texts.weekday, c.weekday);
    EXPECT_EQ(texts.month, c.month);
    EXPECT_EQ(texts.day, c.day);
    // Neither a label nor an offset is set in these rows, so no indicator may appear.
    EXPECT_EQ(texts.indicator, std::nullopt);
  }
}

// The date fields keep their defaults, so ticks built here differ in the time of day alone.
LocalTime clock_at(int hour, int minute, int second, int millisecond) {
  return LocalTime{.hour = hour, .minute = minute, .second = second, .millisecond = millisecond};
}

TEST(NextRedraw, TheNextSecondOrMinuteOfTheWallClock) {
  struct Case {
    bool seconds;
    sys_time<milliseconds> wall;
    milliseconds wait;
  };
  // A wall time exactly on a boundary waits a whole period, never zero, or the caller would wake
  // again at once. Elsewhere the wait is the rest of the period: 58.500 s into a minute leaves
  // 1500 ms.
  const Case cases[] = {
      {false, at(2026, 3, 29, 12, 0, 59, 950), 50ms},
      {false, at(2026, 3, 29, 12, 0, 58, 500), 1500ms},
      {false, at(2026, 3, 29, 12, 0, 0, 0), 60000ms},
      {false, at(2026, 3, 29, 12, 0, 0, 1), 59999ms},
      {true, at(2026, 3, 29, 12, 0, 0, 0), 1000ms},
      {true, at(2026, 3, 29, 12, 0, 0, 950), 50ms},
      {true, at(2026, 3, 29, 12, 0, 0, 999), 1ms},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seconds << " " << c.wall.time_since_epoch().count());
    // The function returns an instant, so the wall time is taken off to get the wait.
    EXPECT_EQ(next_redraw(c.seconds, c.wall) - c.wall, c.wait);
  }
}

TEST(TakeRedraw, FirstTickThenOnlyOnChange) {
  // Carries the memory from call to call, so the order of the ticks below matters. Seconds mode
  // compares the second of the minute alone: after its draw at 00:00:01, the last tick at 00:01:01
  // draws nothing.
  RedrawState state;
  // Seconds mode: every new second, not within one.
  EXPECT_TRUE(take_redraw(true, clock_at(0, 0, 0, 0), state));
  EXPECT_FALSE(take_redraw(true, clock_at(0, 0, 0, 900), state));
  EXPECT_TRUE(take_redraw(true, clock_at(0, 0, 1, 5), state));
  // Minute mode keeps its own memory: its first tick draws.
  EXPECT_TRUE(take_redraw(false, clock_at(0, 0, 1, 5), state));
  EXPECT_FALSE(take_redraw(false, clock_at(0, 0, 59, 999), state));
  EXPECT_TRUE(take_redraw(false, clock_at(0, 1, 0, 0), state));
  // A clock stepped by a whole hour keeps the minute of the hour and still
  // draws at once; so does the step back.
  EXPECT_TRUE(take_redraw(false, clock_at(1, 1, 0, 0), state));
  // The minute of the hour is 1 before and after this step; the hour going from 1 to 0 causes the
  // draw.
  EXPECT_TRUE(take_redraw(false, clock_at(0, 1, 30, 0), state));
  EXPECT_FALSE(take_redraw(false, clock_at(0, 1, 31, 0), state));
  // Seconds mode's memory was left alone by the minute ticks.
  EXPECT_FALSE(take_redraw(true, clock_at(0, 1, 1, 0), state));
}

}  // namespace
}  // namespace quor::calclock
