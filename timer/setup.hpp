#pragma once
// The set-timer popup without X: its fields and choices, what a click or a
// key does to them, the grammar of the time field (countdowns and alarms in
// local time), the TimerSpec a Start builds, and its drawing into a buffer.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/pixel_buffer.hpp"
#include "timer/face.hpp"
#include "timer/keys.hpp"
#include "timer/timer.hpp"

namespace quor::timer {

// Text typed into a field: printable ASCII only, at most `max_chars`
// characters; the cursor is a byte index on a character boundary.
struct TextField {
  std::string text;
  std::size_t cursor = 0;
  std::size_t max_chars = 0;

  static TextField with(std::string_view initial, std::size_t max_chars);
  // Inserts at the cursor while there is room; at the limit it is dropped.
  void insert(char ch);
  void backspace();
  void erase();  // the character at the cursor
  void left();
  void right();

  friend bool operator==(const TextField&, const TextField&) = default;
};

inline constexpr std::uint16_t kSetupWidth = 460;
inline constexpr std::uint16_t kSetupHeight = 340;

inline constexpr Rect kCountdownRect{96, 48, 100, 30};
inline constexpr Rect kAlarmRect{202, 48, 100, 30};
inline constexpr Rect kLowRect{96, 146, 80, 30};
inline constexpr Rect kNormalRect{182, 146, 80, 30};
inline constexpr Rect kCriticalRect{268, 146, 100, 30};
inline constexpr Rect kTimeFieldRect{96, 94, 348, 32};
inline constexpr Rect kMessageFieldRect{16, 214, 428, 32};
inline constexpr Rect kStartRect{354, 292, 90, 32};
inline constexpr Rect kCancelRect{254, 292, 90, 32};

struct SetupPopup {
  TextField time_field = TextField::with("5", 32);
  TextField message_field = TextField::with("", 120);
  TimerMode mode = TimerMode::Countdown;
  int focus = 0;  // 0 the time field, 1 the message field
  Importance level = Importance::Normal;

  // As it opens: "5", no message, a countdown, the time field focused, the
  // configured level.
  static SetupPopup opened(Importance level);
  friend bool operator==(const SetupPopup&, const SetupPopup&) = default;
};

// What the loop does after a click or a key: draw the popup again, close
// it, or close it and start the timer.
struct SetupAnswer {
  enum class Kind : std::uint8_t { Redraw, Close, Start };
  Kind kind = Kind::Redraw;
  std::optional<TimerSpec> spec;
};

// `now` serves the alarm arithmetic and the check that a countdown's end
// can be represented; invalid times are reported through `log`.
SetupAnswer setup_popup_click(SetupPopup& popup, std::int32_t x, std::int32_t y, Now now,
                              const Logger& log);
SetupAnswer setup_popup_key(SetupPopup& popup, PopupKey key, Now now, const Logger& log);

// The popup's fields as a spec, or none after "invalid countdown time: {}"
// or "invalid alarm time (HH:MM): {}".
std::optional<TimerSpec> build_timer_spec(const SetupPopup& popup, Now now, const Logger& log);

// A countdown as typed (trimmed): minutes as a decimal number (0 < m <=
// 100000, fractions allowed), M:SS or H:MM:SS. None when invalid or when
// its end, counted from `now`, is past what the boot clock can hold.
std::optional<Duration> parse_countdown(std::string_view text, due::Boot now);
// "5 minute(s) countdown", "1m 30s countdown", "2h 0m countdown",
// "45 second(s) countdown".
std::string countdown_label(Duration duration);
// The whole seconds from `now` (its whole second) to the next time the
// local clock shows HH:MM (24-hour; the current minute or an earlier one
// is tomorrow), by the time zone rules in force (TZ honoured).
std::optional<std::int64_t> parse_alarm_time(std::string_view text, due::Wall now);

// The whole popup into a 460 x 340 buffer.
void draw_setup_popup(PixelBuffer& buffer, const Font& font, const SetupPopup& popup,
                      std::uint32_t main, std::uint32_t dim);

}  // namespace quor::timer
