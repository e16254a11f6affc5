#pragma once
// quorCalClock's tile: the weekday on top, the month and the day in the
// middle, the time with its optional indicator at the bottom, two dim
// separators between the three bands and the bevel frame. Every position and
// size is a multiple of u = height / 128, so one layout serves 96 to 1024
// pixels. Pure: draws into the buffer; the loop sends it.
#include <string_view>

#include "calclock/clock.hpp"
#include "calclock/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::calclock {

// The time's size in units of u: 28 (24-hour), 22 (24-hour with seconds or
// 12-hour), 18 (12-hour with seconds).
float time_size_units(const CalClockConfig& config);

// The largest right edge (x plus bitmap width) over the glyphs of the text
// laid out from 0 on one line; 0 when it lays out nothing. Unlike text_width
// (the last glyph's edge) it counts a wide glyph followed by a narrow one.
float clock_text_width(const Font& font, std::string_view text, float px);

// Lays the text out in a box from (x, y) as wide as the buffer, wrapped at
// words, each line left-aligned or centred in the box, and overwrites the
// covered pixels with the colour scaled by coverage.
void draw_clock_text(PixelBuffer& buffer, const Font& font, std::string_view text, float px,
                     float x, float y, Align align, std::uint32_t colour);

// The sizes and left edge of the time followed by its indicator within the
// width `available` (W - 12u): the time shrinks in steps of u down to 13u,
// then the indicator down to 10u, then both in proportion until they fit;
// the pair is centred, but starts no closer than 6u to the left edge.
struct TimeWithIndicator {
  float time_px = 0;
  float indicator_px = 0;
  float x = 0;
  float time_width = 0;
};
TimeWithIndicator fit_time_and_indicator(const Font& font, std::string_view time,
                                         std::string_view indicator, float time_px,
                                         float tile_width, float u);

// The whole tile for these texts.
void draw_calclock_face(PixelBuffer& buffer, const Font& font, const CalClockConfig& config,
                        const ClockTexts& texts);

}  // namespace quor::calclock
