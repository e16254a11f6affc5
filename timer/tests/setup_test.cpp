// The set-timer popup without X: the countdown grammar and its labels, the
// alarm arithmetic in local time (around midnight, at the current minute,
// across a clock change), the fields' editing keys and limits, the hit
// test, the TimerSpec a Start builds, and the drawing's fixed places.
#include "timer/setup.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runtime/tests/test_font.hpp"

namespace quor::timer {
namespace {

using namespace std::chrono_literals;
using K = PopupKey::Kind;

const Logger kLog{"quorTimer"};

// The local zone for a test's lifetime.
class Zone {
 public:
  explicit Zone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~Zone() {
    if (saved_)
      ::setenv("TZ", saved_->c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }

 private:
  std::optional<std::string> saved_;
};

due::Wall utc(int y, unsigned m, unsigned d, int h, int min, int s, int ms = 0) {
  return std::chrono::sys_days{std::chrono::year{y} / m / d} + std::chrono::hours(h) +
         std::chrono::minutes(min) + std::chrono::seconds(s) + std::chrono::milliseconds(ms);
}

const Now kNow{due::Boot(100s), utc(2026, 3, 10, 7, 30, 20)};

TEST(TimerSetup, CountdownGrammarAndLabels) {
  struct Case {
    std::string_view text;
    std::optional<Duration> duration;
    std::string_view label;
  };
  const Case cases[] = {
      {"5", 300s, "5 minute(s) countdown"},
      {"90", 5400s, "1h 30m countdown"},
      {"1:30", 90s, "1m 30s countdown"},
      {"0:05:00", 300s, "5 minute(s) countdown"},
      {"120", 7200s, "2h 0m countdown"},
      {"0:45", 45s, "45 second(s) countdown"},
      {"0:00", 0s, "0 second(s) countdown"},
      {"1.5", 90s, ""},
      {"0.01", 600ms, ""},
      {"1e1", 600s, ""},
      {"+5:+07", 307s, ""},
      {"100000", 6000000s, ""},
      {"2:60", std::nullopt, ""},
      {"1:60:00", std::nullopt, ""},
      {"0", std::nullopt, ""},
      {"100000.1", std::nullopt, ""},
      {"-5", std::nullopt, ""},
      {"inf", std::nullopt, ""},
      {"nan", std::nullopt, ""},
      {"5:-7", std::nullopt, ""},
      {"1::30", std::nullopt, ""},
      {"1:2:3:4", std::nullopt, ""},
      {"", std::nullopt, ""},
      {"5 min", std::nullopt, ""},
      // Hours without a limit of their own, but the end must be a moment
      // the clock can hold.
      {"1000000:00:00", 3600000000s, ""},
      {"99999999999999:00:00", std::nullopt, ""},
      {"18446744073709551615:59", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_countdown(c.text, kNow.boot), c.duration);
    if (!c.label.empty()) {
      EXPECT_EQ(countdown_label(*c.duration), c.label);
    }
  }
}

TEST(TimerSetup, AlarmsInLocalTime) {
  struct Case {
    const char* zone;
    due::Wall now;
    std::string_view text;
    std::optional<std::int64_t> seconds;
  };
  const Case cases[] = {
      {"UTC0", utc(2026, 3, 10, 7, 30, 20), "7:30", 86380},  // the current minute is tomorrow
      {"UTC0", utc(2026, 3, 10, 7, 30, 0), "07:30", 86400},  // exactly now, too
      {"UTC0", utc(2026, 3, 10, 7, 30, 20, 900), "7:31", 40},
      {"UTC0", utc(2026, 3, 10, 23, 59, 30), "0:00", 30},
      {"UTC0", utc(2026, 3, 10, 0, 0, 30), "23:59", 86310},
      {"UTC0", utc(2026, 3, 10, 7, 0, 0), " 7:5 ", 300},
      {"UTC0", utc(2026, 3, 10, 7, 0, 0), "+7:+05", 300},
      {"Europe/Berlin", utc(2026, 3, 10, 6, 30, 20), "7:31", 40},  // CET, UTC+1
      // The night the clocks go forward (02:00 CET -> 03:00 CEST on 29
      // March 2026): from 22:00 local to 07:00 local is nine hours less one.
      {"Europe/Berlin", utc(2026, 3, 28, 21, 0, 0), "7:00", 8 * 3600},
      {"Europe/Berlin", utc(2026, 10, 24, 20, 0, 0), "7:00", 10 * 3600},  // and back
      {"UTC0", kNow.wall, "24:00", std::nullopt},
      {"UTC0", kNow.wall, "7", std::nullopt},
      {"UTC0", kNow.wall, "7:30:00", std::nullopt},
      {"UTC0", kNow.wall, "07:5x", std::nullopt},
      {"UTC0", kNow.wall, "7:60", std::nullopt},
      {"UTC0", kNow.wall, ":30", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::string(c.text));
    Zone zone(c.zone);
    EXPECT_EQ(parse_alarm_time(c.text, c.now), c.seconds);
  }
}

TEST(TimerSetup, FieldEditing) {
  SetupPopup popup = SetupPopup::opened(Importance::Low);
  auto press = [&](PopupKey key) { return setup_popup_key(popup, key, kNow, kLog).kind; };
  EXPECT_EQ(popup.time_field.text, "5");
  EXPECT_EQ(popup.time_field.cursor, 1u);
  EXPECT_EQ(press({K::Character, '0'}), SetupAnswer::Kind::Redraw);
  press({K::Home});
  press({K::Character, '1'});
  EXPECT_EQ(popup.time_field.text, "150");
  press({K::Backspace});
  press({K::Backspace});  // at 0: nothing
  EXPECT_EQ(popup.time_field.text, "50");
  press({K::End});
  press({K::Delete});  // at the end: nothing
  press({K::Left});
  press({K::Delete});
  press({K::Right});
  press({K::Right});
  EXPECT_EQ(popup.time_field.text, "5");
  EXPECT_EQ(popup.time_field.cursor, 1u);
  EXPECT_EQ(press({K::Other}), SetupAnswer::Kind::Redraw);
  // The 33rd character of the time field and the 121st of the message are
  // dropped; Tab and BackTab switch fields.
  for (int i = 0; i < 40; ++i) press({K::Character, '7'});
  EXPECT_EQ(popup.time_field.text.size(), 32u);
  press({K::Tab});
  EXPECT_EQ(popup.focus, 1);
  for (int i = 0; i < 130; ++i) press({K::Character, 'x'});
  EXPECT_EQ(popup.message_field.text.size(), 120u);
  press({K::BackTab});
  EXPECT_EQ(popup.focus, 0);
  // Characters outside 0x20..0x7E never reach a field.
  const std::string before = popup.time_field.text;
  press({K::Character, '\n'});
  press({K::Character, static_cast<char>(0xe9)});
  EXPECT_EQ(popup.time_field.text, before);
  EXPECT_EQ(press({K::Escape}), SetupAnswer::Kind::Close);
}

TEST(TimerSetup, ClicksAndStart) {
  SetupPopup popup = SetupPopup::opened(Importance::Critical);
  auto click = [&](int x, int y) { return setup_popup_click(popup, x, y, kNow, kLog); };
  // Start with the untouched popup: five minutes at the configured level.
  auto started = click(354, 292);
  ASSERT_EQ(started.kind, SetupAnswer::Kind::Start);
  EXPECT_EQ(*started.spec, (TimerSpec{"5 minute(s) countdown", "", "5", 300s, TimerMode::Countdown,
                                      Importance::Critical}));
  struct Case {
    int x, y;
    std::function<bool(const SetupPopup&)> check;
  };
  const Case cases[] = {
      {201, 50, [](auto& p) { return p.mode == TimerMode::Countdown; }},  // the gap
      {202, 48, [](auto& p) { return p.mode == TimerMode::Alarm; }},
      {195, 77, [](auto& p) { return p.mode == TimerMode::Countdown; }},
      {96, 146, [](auto& p) { return p.level == Importance::Low; }},
      {261, 175, [](auto& p) { return p.level == Importance::Normal; }},
      {367, 150, [](auto& p) { return p.level == Importance::Critical; }},
      {20, 220, [](auto& p) { return p.focus == 1; }},
      {443, 125, [](auto& p) { return p.focus == 0; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << "," << c.y);
    EXPECT_EQ(click(c.x, c.y).kind, SetupAnswer::Kind::Redraw);
    EXPECT_TRUE(c.check(popup));
  }
  EXPECT_EQ(click(254, 292).kind, SetupAnswer::Kind::Close);
  EXPECT_EQ(click(343, 323).kind, SetupAnswer::Kind::Close);
  EXPECT_EQ(click(344, 300).kind, SetupAnswer::Kind::Redraw);  // between the buttons

  // An invalid time says why and keeps the popup with its text.
  popup.time_field = TextField::with("2:60", 32);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(click(400, 300).kind, SetupAnswer::Kind::Redraw);
  popup.mode = TimerMode::Alarm;
  EXPECT_EQ(setup_popup_key(popup, {K::Enter}, kNow, kLog).kind, SetupAnswer::Kind::Redraw);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quorTimer: invalid countdown time: 2:60\n"
            "quorTimer: invalid alarm time (HH:MM): 2:60\n");
  EXPECT_EQ(popup.time_field.text, "2:60");

  // An alarm: its label and duration from the local clock; the message as
  // typed, the time trimmed.
  Zone zone("UTC0");
  popup.time_field = TextField::with(" 07:31 ", 32);
  popup.message_field = TextField::with("  tea ", 120);
  auto alarm = setup_popup_key(popup, {K::Enter}, kNow, kLog);
  ASSERT_EQ(alarm.kind, SetupAnswer::Kind::Start);
  EXPECT_EQ(alarm.spec->label, "alarm 07:31");
  EXPECT_EQ(alarm.spec->time_text, "07:31");
  EXPECT_EQ(alarm.spec->message, "  tea ");
  EXPECT_EQ(alarm.spec->duration, 40s);
}

TEST(TimerSetup, DrawingPlaces) {
  constexpr std::uint32_t kMain = pack_rgb(0, 255, 0), kDim = pack_rgb(0, 200, 0);
  PixelBuffer b(kSetupWidth, kSetupHeight, true);
  SetupPopup popup = SetupPopup::opened(Importance::Normal);
  draw_setup_popup(b, test_font(), popup, kMain, kDim);
  EXPECT_EQ(b.pixel_at(16, 40), kDim);  // the rule
  EXPECT_EQ(b.pixel_at(443, 40), kDim);
  EXPECT_EQ(b.pixel_at(444, 40), 0u);
  EXPECT_EQ(b.pixel_at(96, 48), kMain);               // Countdown selected
  EXPECT_EQ(b.pixel_at(97, 49), pack_rgb(0, 42, 0));  // main / 6
  EXPECT_EQ(b.pixel_at(202, 48), kDim);               // Alarm not
  EXPECT_EQ(b.pixel_at(203, 49), 0u);
  EXPECT_EQ(b.pixel_at(96, 94), kMain);                 // the focused time field
  EXPECT_EQ(b.pixel_at(16, 214), kDim);                 // the message field
  EXPECT_EQ(b.pixel_at(355, 293), pack_rgb(0, 51, 0));  // Start, main / 5
  EXPECT_EQ(b.pixel_at(254, 292), kMain);               // Cancel's outline
  EXPECT_EQ(b.pixel_at(255, 293), 0u);
  // The caret stands after the "5" at the field's text, rows 98 to 122.
  int caret = -1;
  for (int x = 103; x < 140 && caret < 0; ++x)
    if (b.pixel_at(x, 98) == kMain && b.pixel_at(x, 122) == kMain) caret = x;
  EXPECT_GT(caret, 102);
  EXPECT_EQ(b.pixel_at(caret, 97), 0u);
  // Alarm mode changes the hint; a focused message field moves the caret.
  popup.mode = TimerMode::Alarm;
  popup.focus = 1;
  PixelBuffer alarm(kSetupWidth, kSetupHeight, true);
  draw_setup_popup(alarm, test_font(), popup, kMain, kDim);
  EXPECT_EQ(alarm.pixel_at(96, 94), kDim);
  EXPECT_EQ(alarm.pixel_at(16, 214), kMain);
  EXPECT_EQ(alarm.pixel_at(caret, 98), 0u);
  EXPECT_EQ(alarm.pixel_at(22, 218), kMain);
}

}  // namespace
}  // namespace quor::timer
