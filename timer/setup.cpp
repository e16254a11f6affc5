/*
 * Turns clicks and keys on the set-timer popup into a timer specification, and paints the popup.
 * Both input handlers change the SetupPopup the caller holds and answer what to do next; Start and
 * Enter pass its fields to build_timer_spec, which picks the parser and the clock by mode. A
 * failed parse is logged and answers Redraw, so the popup stays open with the text as typed. Text
 * edits keep the cursor on a UTF-8 character boundary, which the caret drawing relies on when it
 * measures the text before the cursor.
 */
#include "timer/setup.hpp"

#include <time.h>

#include <cmath>
#include <limits>
#include <vector>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::timer {

namespace {

using Kind = SetupAnswer::Kind;

// UTF-8 marks the bytes after a character's first with the top bits 10, so 0x80 to 0xBF continue a
// character and other bytes begin one.
bool continuation(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// Counts first bytes only: a three-byte character adds one, since its other two bytes are
// continuations.
std::size_t chars_in(std::string_view text) {
  std::size_t n = 0;
  for (char c : text) n += continuation(c) ? 0 : 1;
  return n;
}

// Digits with one optional leading '+', within 64 bits.
std::optional<std::uint64_t> whole_number(std::string_view text) {
  return parse_unsigned(text);
}

void draw_choice(PixelBuffer& buffer, const Font& font, Rect r, std::string_view text,
                 bool selected, std::uint32_t main, std::uint32_t dim) {
  // The far corner is the last pixel inside, hence the -1: x 96 with width 100 ends at 195. The
  // fill is inset by one more pixel so that the outline stays visible.
  draw_rect_outline(buffer, r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, selected ? main : dim);
  if (selected)
    fill_rect(buffer, r.x + 1, r.y + 1, r.x + r.w - 2, r.y + r.h - 2, divided_colour(main, 6));
  const float x =
      static_cast<float>(r.x) + (static_cast<float>(r.w) - text_width(font, text, 14)) / 2;
  const float y = static_cast<float>(r.y) + static_cast<float>(r.h - 14) / 2 - 2;
  draw_timer_text(buffer, font, text, selected ? main : dim, 14, x, y);
}

void draw_field(PixelBuffer& buffer, const Font& font, Rect r, const TextField& field, bool focused,
                std::uint32_t main, std::uint32_t dim) {
  draw_rect_outline(buffer, r.x, r.y, r.x + r.w - 1, r.y + r.h - 1, focused ? main : dim);
  const float y = static_cast<float>(r.y) + static_cast<float>(r.h - 16) / 2 - 2;
  draw_timer_text(buffer, font, field.text, main, 16, static_cast<float>(r.x + 6), y);
  if (!focused) return;
  // With the cursor at 0 the caret stands at the same 6 px margin as the text. It must be measured
  // at the text's size, 16, or it would drift from the characters.
  const std::int32_t caret =
      r.x + 6 +
      trunc_to_i32(text_width(font, std::string_view(field.text).substr(0, field.cursor), 16));
  for (std::int32_t yy = r.y + 4; yy <= r.y + r.h - 4; ++yy) put_pixel(buffer, caret, yy, main);
}

}  // namespace

TextField TextField::with(std::string_view initial, std::size_t max_chars) {
  TextField field;
  // The limit must be set before the loop, as insert drops everything while it is 0. The cursor
  // ends after the last character: "5" leaves it at 1.
  field.max_chars = max_chars;
  for (char c : initial) field.insert(c);
  return field;
}

void TextField::insert(char ch) {
  if (chars_in(text) >= max_chars) return;
  text.insert(cursor, 1, ch);
  ++cursor;
}

void TextField::backspace() {
  if (cursor == 0) return;
  // Steps back to the first byte of the character: with a two-byte character at 1 and 2 and the
  // cursor at 3, start goes from 2 to 1 and both bytes are removed.
  std::size_t start = cursor - 1;
  while (start > 0 && continuation(text[start])) --start;
  text.erase(start, cursor - start);
  cursor = start;
}

// Removes forward, so the cursor keeps its place and then stands before the following character.
void TextField::erase() {
  if (cursor >= text.size()) return;
  std::size_t end = cursor + 1;
  while (end < text.size() && continuation(text[end])) ++end;
  text.erase(cursor, end - cursor);
}

void TextField::left() {
  if (cursor == 0) return;
  --cursor;
  while (cursor > 0 && continuation(text[cursor])) --cursor;
}

// Can stop at text.size(), the place after the last character, where typing appends.
void TextField::right() {
  if (cursor >= text.size()) return;
  ++cursor;
  while (cursor < text.size() && continuation(text[cursor])) ++cursor;
}

SetupPopup SetupPopup::opened(Importance level) {
  SetupPopup popup;
  popup.level = level;
  return popup;
}

std::optional<Duration> parse_countdown(std::string_view text, due::Boot now) {
  using std::chrono::seconds;
  // The whole seconds left before the boot clock's largest value. The forms with a colon must stay
  // below it, or their end would overflow the clock.
  const auto room = std::chrono::duration_cast<seconds>(due::Boot::max() - now).count();
  if (text.find(':') != std::string_view::npos) {
    const auto parts = split_at(text, ':');
    if (parts.size() != 2 && parts.size() != 3) return std::nullopt;
    std::vector<std::uint64_t> n;
    for (auto part : parts) {
      auto value = whole_number(part);
      if (!value) return std::nullopt;
      n.push_back(*value);
    }
    // Only the parts after the first are held to 59: "90:30" is 5430 seconds, while "1:60" and
    // "1:60:00" are refused.
    if (n.back() > 59 || (n.size() == 3 && n[1] > 59)) return std::nullopt;
    // The leading part has no limit of its own: check the total fits.
    const std::uint64_t unit = n.size() == 3 ? 3600 : 60;
    const std::uint64_t rest = n.size() == 3 ? n[1] * 60 + n[2] : n[1];
    // Dividing the room keeps a huge leading number from wrapping the 64-bit product below.
    // "1:02:03" has unit 3600 and rest 123, so 3723 seconds in all.
    if (n[0] > (static_cast<std::uint64_t>(room) - rest) / unit) return std::nullopt;
    const std::uint64_t total = n[0] * unit + rest;
    if (total >= static_cast<std::uint64_t>(room)) return std::nullopt;
    return seconds(static_cast<std::int64_t>(total));
  }
  const auto minutes = parse_double(text);
  // The cap keeps the nanoseconds at 6e15 or less, well within 64 bits. "1.5" becomes 90 seconds.
  if (!minutes || !std::isfinite(*minutes) || !(*minutes > 0) || *minutes > 100000)
    return std::nullopt;
  return Duration(std::llround(*minutes * 60.0 * 1e9));
}

// Rounds down to whole seconds, and from an hour up leaves the seconds out: 119.9 s gives "1m
// 59s", 7265 s gives "2h 1m".
std::string countdown_label(Duration duration) {
  const auto s = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(duration).count());
  std::string text;
  if (s >= 3600)
    text = fmt::format("{}h {}m", s / 3600, s % 3600 / 60);
  else if (s >= 60)
    text =
        s % 60 != 0 ? fmt::format("{}m {}s", s / 60, s % 60) : fmt::format("{} minute(s)", s / 60);
  else
    text = fmt::format("{} second(s)", s);
  return text + " countdown";
}

std::optional<std::int64_t> parse_alarm_time(std::string_view text, due::Wall now) {
  text = trim(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto hours = whole_number(text.substr(0, colon));
  // All that follows the first colon must be one number, so "12:30:00" is refused because of
  // "30:00".
  const auto minutes = whole_number(text.substr(colon + 1));
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const auto since_epoch = std::chrono::floor<std::chrono::seconds>(now).time_since_epoch().count();
  if (since_epoch < 0) return std::nullopt;
  const time_t t = static_cast<time_t>(since_epoch);
  tm local{};
  if (!::localtime_r(&t, &local)) return std::nullopt;
  // The wanted clock time today, then tomorrow when it is not ahead; the
  // zone's rules decide each day's offset.
  for (int day = 0; day < 2; ++day) {
    tm wanted = local;
    // A day past the month's end is fine, as mktime carries it into the next month. Adding a day
    // here rather than 86400 seconds keeps the clock time right across a daylight saving change.
    wanted.tm_mday += day;
    wanted.tm_hour = static_cast<int>(*hours);
    wanted.tm_min = static_cast<int>(*minutes);
    wanted.tm_sec = 0;
    // Has mktime work out whether daylight saving holds at the wanted time, instead of reusing the
    // flag that holds now.
    wanted.tm_isdst = -1;
    const time_t at = ::mktime(&wanted);
    if (at == static_cast<time_t>(-1)) return std::nullopt;
    // Strictly later: at 12:29:50 the text "12:30" gives 10 seconds, and from 12:30:00 on the
    // first round fails and the second answers with tomorrow's time.
    if (at > t) return static_cast<std::int64_t>(at - t);
  }
  return std::nullopt;
}

std::optional<TimerSpec> build_timer_spec(const SetupPopup& popup, Now now, const Logger& log) {
  TimerSpec spec;
  // Trimmed once here, so that the parser, the log and the alarm's label see the same text. The
  // message keeps its spaces.
  spec.time_text = std::string(trim(popup.time_field.text));
  spec.message = popup.message_field.text;
  spec.mode = popup.mode;
  spec.importance = popup.level;
  if (popup.mode == TimerMode::Alarm) {
    // The answer is a distance from now, not a point in time, so both modes fill spec.duration.
    const auto seconds = parse_alarm_time(spec.time_text, now.wall);
    if (!seconds) {
      log.error("invalid alarm time (HH:MM): {}", spec.time_text);
      return std::nullopt;
    }
    spec.duration = std::chrono::seconds(*seconds);
    spec.label = "alarm " + spec.time_text;
    return spec;
  }
  const auto duration = parse_countdown(spec.time_text, now.boot);
  if (!duration) {
    log.error("invalid countdown time: {}", spec.time_text);
    return std::nullopt;
  }
  spec.duration = *duration;
  spec.label = countdown_label(*duration);
  return spec;
}

// The rectangles do not overlap, so the order of the tests does not matter, and a click outside
// them changes nothing. Switching the mode leaves the time text alone: the opening "5" then fails
// as an alarm for want of a colon.
SetupAnswer setup_popup_click(SetupPopup& popup, std::int32_t x, std::int32_t y, Now now,
                              const Logger& log) {
  if (kCountdownRect.contains(x, y)) {
    popup.mode = TimerMode::Countdown;
  } else if (kAlarmRect.contains(x, y)) {
    popup.mode = TimerMode::Alarm;
  } else if (kLowRect.contains(x, y)) {
    popup.level = Importance::Low;
  } else if (kNormalRect.contains(x, y)) {
    popup.level = Importance::Normal;
  } else if (kCriticalRect.contains(x, y)) {
    popup.level = Importance::Critical;
  } else if (kTimeFieldRect.contains(x, y)) {
    popup.focus = 0;
  } else if (kMessageFieldRect.contains(x, y)) {
    popup.focus = 1;
  } else if (kCancelRect.contains(x, y)) {
    return {Kind::Close, std::nullopt};
  } else if (kStartRect.contains(x, y)) {
    if (auto spec = build_timer_spec(popup, now, log)) return {Kind::Start, std::move(spec)};
  }
  return {};
}

SetupAnswer setup_popup_key(SetupPopup& popup, PopupKey key, Now now, const Logger& log) {
  using K = PopupKey::Kind;
  TextField& field = popup.focus == 0 ? popup.time_field : popup.message_field;
  switch (key.kind) {
    case K::Character:
      // Control codes and bytes above 0x7e are dropped, so typing adds ASCII alone.
      if (key.ch >= 0x20 && key.ch <= 0x7e) field.insert(key.ch);
      break;
    case K::Backspace:
      field.backspace();
      break;
    case K::Delete:
      field.erase();
      break;
    case K::Left:
      field.left();
      break;
    case K::Right:
      field.right();
      break;
    case K::Home:
      field.cursor = 0;
      break;
    case K::End:
      field.cursor = field.text.size();
      break;
    case K::Tab:
    case K::BackTab:
      // With two fields, forward and backward are the same step: 0 becomes 1 and 1 becomes 0.
      popup.focus = 1 - popup.focus;
      break;
    case K::Enter:
      if (auto spec = build_timer_spec(popup, now, log)) return {Kind::Start, std::move(spec)};
      break;
    case K::Escape:
      return {Kind::Close, std::nullopt};
    case K::Other:
      break;
  }
  return {};
}

void draw_setup_popup(PixelBuffer& buffer, const Font& font, const SetupPopup& popup,
                      std::uint32_t main, std::uint32_t dim) {
  // Everything is painted anew from the popup's state, so the old caret, fills and text must go
  // first.
  buffer.clear();
  draw_timer_text(buffer, font, "Set Timer", main, 22, 16, 14);
  // Ends at 443, the last column of both text fields: 96 + 348 - 1 and 16 + 428 - 1.
  for (std::int32_t x = 16; x <= 443; ++x) put_pixel(buffer, x, 40, dim);
  draw_timer_text(buffer, font, "Mode:", main, 16, 16, 54);
  draw_choice(buffer, font, kCountdownRect, "Countdown", popup.mode == TimerMode::Countdown, main,
              dim);
  draw_choice(buffer, font, kAlarmRect, "Alarm", popup.mode == TimerMode::Alarm, main, dim);
  draw_timer_text(buffer, font, "Time:", main, 16, 16, 102);
  draw_field(buffer, font, kTimeFieldRect, popup.time_field, popup.focus == 0, main, dim);
  draw_timer_text(
      buffer, font,
      popup.mode == TimerMode::Countdown ? "(minutes, or M:SS, or H:MM:SS)" : "(HH:MM, 24-hour)",
      dim, 12, 96, 130);
  draw_timer_text(buffer, font, "Level:", main, 16, 16, 152);
  draw_choice(buffer, font, kLowRect, "Low", popup.level == Importance::Low, main, dim);
  draw_choice(buffer, font, kNormalRect, "Normal", popup.level == Importance::Normal, main, dim);
  draw_choice(buffer, font, kCriticalRect, "Critical", popup.level == Importance::Critical, main,
              dim);
  draw_timer_text(buffer, font, "Message:", main, 16, 16, 192);
  draw_field(buffer, font, kMessageFieldRect, popup.message_field, popup.focus == 1, main, dim);
  const Rect c = kCancelRect;
  draw_rect_outline(buffer, c.x, c.y, c.x + c.w - 1, c.y + c.h - 1, main);
  draw_timer_text(
      buffer, font, "Cancel", dim, 16,
      static_cast<float>(c.x) + (static_cast<float>(c.w) - text_width(font, "Cancel", 16)) / 2,
      static_cast<float>(c.y) + static_cast<float>(c.h - 16) / 2 - 2);
  draw_button(buffer, font, kStartRect, "Start", true, main, dim);
}

}  // namespace quor::timer
