/*
 * Draws the timer tile and supplies the text, outline and button drawing that popups use too.
 * draw_timer_face() clears the buffer, picks the colours, draws title and rule, then one block
 * chosen by the state's type, and the bevel last. Running and Paused share draw_body(), which gets
 * whole seconds and its colours from the caller.
 */
#include "timer/face.hpp"

#include <time.h>

#include <variant>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::timer {

namespace {

// The colours in use for this frame, kept apart from the palette so that the flash can replace
// both at once and the drawing after it needs no special case.
struct FaceColours {
  std::uint32_t main;
  std::uint32_t dim;
};

// Centres across the buffer's full width. Text wider than the buffer gets a negative x and runs
// over both sides, so text of unknown length has to be shortened first, as draw_body() does with
// the message.
void centred(PixelBuffer& buffer, const Font& font, std::string_view text, std::uint32_t colour,
             float px, float y) {
  const float x = static_cast<float>(buffer.width) / 2.0f - text_width(font, text, px) / 2.0f;
  draw_timer_text(buffer, font, text, colour, px, x, y);
}

// The Running and Paused block below the rule.
void draw_body(PixelBuffer& buffer, const Font& font, float s, const TimerSpec& spec,
               std::uint64_t seconds, std::uint32_t time_colour, std::string_view second_line,
               std::uint32_t second_colour, std::uint32_t dim) {
  const std::string_view message = trim(spec.message);
  // From 3600 seconds on the text grows from five characters ("59:59") to seven or more
  // ("1:00:00"), hence the smaller size.
  const float time_px = (seconds >= 3600 ? 20.0f : 28.0f) * s;
  const std::string time = time_text(seconds);
  const std::string_view label = importance_label(spec.importance);
  // Without a message the three lines spread out and the lower two are larger; with one, they
  // close up to make room for a fourth.
  if (message.empty()) {
    centred(buffer, font, time, time_colour, time_px, 34 * s);
    centred(buffer, font, second_line, second_colour, 16 * s, 71 * s);
    centred(buffer, font, label, dim, 14 * s, 97 * s);
    return;
  }
  centred(buffer, font, time, time_colour, time_px, 30 * s);
  // Leaves 6 * s free on each side: 116 of 128 pixels.
  const float width = static_cast<float>(buffer.width) - 12 * s;
  centred(buffer, font, fit_text(font, message, 13 * s, width), dim, 13 * s, 62 * s);
  centred(buffer, font, second_line, second_colour, 14 * s, 82 * s);
  centred(buffer, font, label, dim, 12 * s, 101 * s);
}

}  // namespace

std::string time_text(std::uint64_t seconds) {
  if (seconds >= 3600)
    return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds % 3600 / 60, seconds % 60);
  return fmt::format("{:02}:{:02}", seconds / 60, seconds % 60);
}

std::string end_time_text(due::Wall wall, std::uint64_t seconds) {
  const auto base = std::chrono::duration_cast<std::chrono::seconds>(wall.time_since_epoch());
  // Only hour and minute are printed, so an end past midnight looks like any other: 23:30 plus
  // 3600 seconds reads 00:30.
  const long long end = base.count() + static_cast<long long>(seconds);
  const time_t t = static_cast<time_t>(end);
  tm local{};
  if (!::localtime_r(&t, &local)) return "--:--";
  return fmt::format("{:02}:{:02}", local.tm_hour, local.tm_min);
}

void draw_timer_text(PixelBuffer& buffer, const Font& font, std::string_view text,
                     std::uint32_t colour, float px, float x, float y) {
  blend_line_at(buffer, font, text, colour, px, x, y);
}

void draw_rect_outline(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1, std::uint32_t colour) {
  // The counters are 64-bit so that an end at the largest 32-bit value still ends the loop instead
  // of overflowing.
  for (std::int64_t x = x0; x <= x1; ++x) {
    put_pixel(buffer, static_cast<std::int32_t>(x), y0, colour);
    put_pixel(buffer, static_cast<std::int32_t>(x), y1, colour);
  }
  for (std::int64_t y = y0; y <= y1; ++y) {
    put_pixel(buffer, x0, static_cast<std::int32_t>(y), colour);
    put_pixel(buffer, x1, static_cast<std::int32_t>(y), colour);
  }
}

void draw_button(PixelBuffer& buffer, const Font& font, Rect rect, std::string_view text,
                 bool active, std::uint32_t main, std::uint32_t dim) {
  // Corners are inclusive, hence the - 1; the fill stays one pixel inside. A button at x 194, 110
  // wide, has its outline at 194 and 303 and its fill from 195 to 302.
  draw_rect_outline(buffer, rect.x, rect.y, rect.x + rect.w - 1, rect.y + rect.h - 1, main);
  if (active)
    fill_rect(buffer, rect.x + 1, rect.y + 1, rect.x + rect.w - 2, rect.y + rect.h - 2,
              divided_colour(main, 5));
  const float x =
      static_cast<float>(rect.x) + (static_cast<float>(rect.w) - text_width(font, text, 16)) / 2.0f;
  // For a button 34 high the text box starts (34 - 16) / 2 - 2 = 7 pixels below the top.
  const float y = static_cast<float>(rect.y) + static_cast<float>(rect.h - 16) / 2.0f - 2.0f;
  draw_timer_text(buffer, font, text, active ? main : dim, 16, x, y);
}

void draw_timer_face(PixelBuffer& buffer, const Font& font, const Palette& palette,
                     const TimerState& state, Now now, bool blink) {
  buffer.clear();
  const std::int32_t size = static_cast<std::int32_t>(buffer.width);
  const float s = static_cast<float>(buffer.width) / 128.0f;
  FaceColours c{palette.color, palette.dim};
  // In the lit half of the flash the tile is filled with the main colour, so text in that colour
  // would vanish; both text colours become 0 instead.
  if (std::holds_alternative<Alerting>(state) && blink) {
    fill_rect(buffer, 0, 0, size - 1, size - 1, palette.color);
    c = {0, 0};
  }
  centred(buffer, font, "TIMER", c.main, 18 * s, 4 * s);
  {
    // Truncated to whole pixels: at size 64 the rule is at y 13, from x 2 to 61.
    const std::int32_t y = trunc_to_i32(26 * s);
    const std::int32_t inset = trunc_to_i32(4 * s);
    for (std::int32_t x = inset; x <= size - 1 - inset; ++x) put_pixel(buffer, x, y, c.dim);
  }
  if (std::holds_alternative<Idle>(state)) {
    centred(buffer, font, "IDLE", c.dim, 22 * s, 40 * s);
    centred(buffer, font, "L:SET", c.dim, 14 * s, 95 * s);
  } else if (const auto* running = std::get_if<Running>(&state)) {
    // An alarm shows its time as stored in the spec; other modes compute the end from the same
    // `now` as the countdown, so the two lines agree.
    const std::uint64_t seconds = seconds_left(*running, now);
    const std::string second = running->spec.mode == TimerMode::Alarm
                                   ? "AT " + running->spec.time_text
                                   : "END " + end_time_text(now.wall, seconds);
    draw_body(buffer, font, s, running->spec, seconds, c.main, second, c.dim, c.dim);
  } else if (const auto* paused = std::get_if<Paused>(&state)) {
    // Drops the fraction, so 59.9 seconds left read 00:59. `remaining` must not be negative, or
    // the unsigned cast would make it huge.
    const auto seconds = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(paused->remaining).count());
    draw_body(buffer, font, s, paused->spec, seconds, c.dim, "PAUSED", c.main, c.dim);
  } else if (std::holds_alternative<Alerting>(state)) {
    centred(buffer, font, "ALARM!", c.main, 24 * s, 36 * s);
    centred(buffer, font, "L:OPEN", c.main, 12 * s, 80 * s);
    centred(buffer, font, "M:STOP", c.dim, 10 * s, 100 * s);
  } else {
    // Reached by elimination: a state type added to TimerState without its own branch would also
    // show this word.
    centred(buffer, font, "CANCEL", c.dim, 22 * s, 40 * s);
  }
  // Comes last because the flash fill covers the tile to its edges and would hide it.
  draw_bevel(buffer, palette.bevel);
}

}  // namespace quor::timer
