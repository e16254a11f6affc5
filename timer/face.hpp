#pragma once
// The tile of quorTimer: "TIMER", a rule, the phase's block and the bevel,
// every position a multiple of size / 128 so one layout serves 64 to 1024
// pixels. Also the drawing pieces the two popups share (one-line text,
// outlines, buttons). Pure: the time comes in as `now`.
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/palette.hpp"
#include "runtime/pixel_buffer.hpp"
#include "timer/timer.hpp"

namespace quor::timer {

// "1:05:07" from an hour on, else "05:07".
std::string time_text(std::uint64_t seconds);
// "HH:MM" of the local time `seconds` after `wall` (the END line).
std::string end_time_text(due::Wall wall, std::uint64_t seconds);

// The whole tile for the state; `blink` is the flash phase while alerting.
void draw_timer_face(PixelBuffer& buffer, const Font& font, const Palette& palette,
                     const TimerState& state, Now now, bool blink);

// Text on one line from the top-left of its layout box, blended, cut at the
// buffer's edge.
void draw_timer_text(PixelBuffer& buffer, const Font& font, std::string_view text,
                     std::uint32_t colour, float px, float x, float y);
// A one-pixel rectangle outline, both corners included.
void draw_rect_outline(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                       std::int32_t y1, std::uint32_t colour);

struct Rect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t w = 0;
  std::int32_t h = 0;
  bool contains(std::int32_t px, std::int32_t py) const {
    return px >= x && py >= y && static_cast<std::int64_t>(px) < std::int64_t{x} + w &&
           static_cast<std::int64_t>(py) < std::int64_t{y} + h;
  }
};

// A popup's action button: the outline always in the main colour; active, a
// fill of main / 5 and the text in main; inactive, no fill and dim text.
void draw_button(PixelBuffer& buffer, const Font& font, Rect rect, std::string_view text,
                 bool active, std::uint32_t main, std::uint32_t dim);

}  // namespace quor::timer
