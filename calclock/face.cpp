/*
 * Draws the tile from ready-made texts, band by band from the weekday down to the time, and puts
 * the bevel on last. draw_calclock_face clears the buffer, derives the unit u from its height and
 * gives each text a size and a position. When there is an indicator, fit_time_and_indicator first
 * finds sizes at which both texts fit, measuring them anew after each step. Measuring and drawing
 * share one glyph vector per thread, so a layout has to be used before the next one is made.
 */
#include "calclock/face.hpp"

#include <algorithm>
#include <vector>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::calclock {

namespace {

std::vector<GlyphPosition>& scratch() {
  // Kept between calls so that the repeated measuring in fit_time_and_indicator can reuse its
  // memory. Don't hold the reference across another layout on the same thread.
  thread_local std::vector<GlyphPosition> glyphs;
  return glyphs;
}

void draw_separator(PixelBuffer& buffer, float y, float u, std::uint32_t colour) {
  const std::int32_t inset = trunc_to_i32(8 * u);
  // Leaves the same margin on both sides: with a width of 128 and u = 1 the line runs from column
  // 8 to column 119.
  const auto right = static_cast<std::int32_t>(buffer.width) - 1 - inset;
  const std::int32_t row = trunc_to_i32(y);
  fill_rect(buffer, inset, row, right, row, colour);
}

}  // namespace

float time_size_units(const CalClockConfig& config) {
  if (config.twelve_hour) return config.seconds ? 18 : 22;
  return config.seconds ? 22 : 28;
}

float clock_text_width(const Font& font, std::string_view text, float px) {
  auto& glyphs = scratch();
  layout_text(font, text, px, {}, glyphs);
  float right = 0;
  for (const GlyphPosition& g : glyphs) right = std::max(right, g.x + static_cast<float>(g.width));
  return right;
}

void draw_clock_text(PixelBuffer& buffer, const Font& font, std::string_view text, float px,
                     float x, float y, Align align, std::uint32_t colour) {
  auto& glyphs = scratch();
  layout_text(font, text, px, {x, y, static_cast<float>(buffer.width), align}, glyphs);
  draw_glyphs(buffer, font, glyphs, colour);
}

TimeWithIndicator fit_time_and_indicator(const Font& font, std::string_view time,
                                         std::string_view indicator, float time_px,
                                         float tile_width, float u) {
  // Reserves 6u on each side; on a 128-pixel tile 116 pixels remain for the pair.
  const float available = tile_width - 12 * u;
  float ts = time_px;
  float is = 15 * u;
  const auto pair_width = [&] {
    return clock_text_width(font, time, ts) + clock_text_width(font, indicator, is);
  };
  // The time gives way first, and the indicator keeps its 15u until the time has reached its lower
  // limit. Both loops stop as soon as the pair fits.
  while (ts > 13 * u) {
    if (pair_width() <= available) break;
    ts -= u;
  }
  while (is > 10 * u) {
    if (pair_width() <= available) break;
    is -= u;
  }
  // Last resort with both at their lower limits: a pair 145 pixels wide in 116 is scaled by 0.8,
  // so 13u becomes 10.4u and 10u becomes 8u.
  if (const float sum = pair_width(); sum > available) {
    ts *= available / sum;
    is *= available / sum;
  }
  // Measured at the final sizes, because the position of the indicator depends on the width the
  // time really has.
  const float tw = clock_text_width(font, time, ts);
  const float iw = clock_text_width(font, indicator, is);
  return {.time_px = ts,
          .indicator_px = is,
          .x = std::max((tile_width - (tw + iw)) / 2, 6 * u),
          .time_width = tw};
}

void draw_calclock_face(PixelBuffer& buffer, const Font& font, const CalClockConfig& config,
                        const ClockTexts& texts) {
  const float w = static_cast<float>(buffer.width);
  const float h = static_cast<float>(buffer.height);
  const float u = h / 128;
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  buffer.clear();

  const float weekday_px = 18 * u;
  draw_clock_text(buffer, font, texts.weekday, weekday_px, 0,
                  centered_text_y(font, texts.weekday, weekday_px, 4, 24 * u, 4 * u), Align::center,
                  main);
  draw_separator(buffer, 24 * u, u, dim);

  // The block from the month's ink top to the day's ink bottom is centred
  // between the separators; the day stays 15u below the month's position.
  const float month_px = (config.short_month ? 17 : 15) * u;
  const float day_px = 33 * u;
  const float band_top = 24 * u + 1;
  float month_y = 29 * u;
  const auto month_ink = text_ink_box(font, texts.month, month_px);
  const auto day_ink = text_ink_box(font, texts.day, day_px);
  // Without both ink boxes month_y stays at 29u. Example with u = 1, band_top 25, month ink top 3
  // and day ink bottom 30: the block is 15 + 30 - 3 = 42 high, so (63 - 42) / 2 + 25 - 3 = 32.5.
  // The ink then spans 35.5 to 77.5, leaving 10.5 above and below.
  if (month_ink && day_ink) {
    month_y = ((88 * u - band_top) - (15 * u + day_ink->bottom - month_ink->top)) / 2 + band_top -
              month_ink->top;
  }
  draw_clock_text(buffer, font, texts.month, month_px, 0, month_y, Align::center, main);
  draw_clock_text(buffer, font, texts.day, day_px, 0, month_y + 15 * u, Align::center, main);
  draw_separator(buffer, 88 * u, u, dim);

  const float y0 = 88 * u + 1;
  const float y1 = h - 4;
  const float time_px = time_size_units(config) * u;
  if (!texts.indicator) {
    draw_clock_text(buffer, font, texts.time, time_px, 0,
                    centered_text_y(font, texts.time, time_px, y0, y1, 92 * u), Align::center,
                    main);
  } else {
    // The leading space is the gap between the two texts; as part of the string it is measured and
    // shrunk with the indicator.
    const std::string indicator = " " + *texts.indicator;
    const auto fit = fit_time_and_indicator(font, texts.time, indicator, time_px, w, u);
    const float y = centered_text_y(font, texts.time, fit.time_px, y0, y1, 92 * u);
    draw_clock_text(buffer, font, texts.time, fit.time_px, fit.x, y, Align::left, main);
    // One baseline for both.
    draw_clock_text(buffer, font, indicator, fit.indicator_px, fit.x + fit.time_width,
                    y + font.ascent(fit.time_px) - font.ascent(fit.indicator_px), Align::left, dim);
  }
  draw_bevel(buffer, config.palette.bevel);
}

}  // namespace quor::calclock
