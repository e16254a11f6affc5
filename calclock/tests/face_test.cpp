// The tile drawn into a buffer at 96, 128 and 1024 px: separators, the two
// frames, the time's size, and the time with an indicator shrinking to fit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "calclock/face.hpp"
#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::calclock {
namespace {

constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

ClockTexts sample_texts(const CalClockConfig& config) {
  return clock_texts(config, LocalTime{2026, 9, 7, 1, 14, 5, 9, 0});
}

PixelBuffer face_of(const CalClockConfig& config, std::uint32_t size) {
  PixelBuffer buffer(size, size, true);
  draw_calclock_face(buffer, test_font(), config, sample_texts(config));
  return buffer;
}

// Rows y0..y1-1 holding any pixel other than black, between the frames.
std::pair<int, int> ink_rows(const PixelBuffer& b, int y0, int y1) {
  int top = -1, bottom = -1;
  for (int y = y0; y < y1; ++y) {
    for (int x = 4; x < static_cast<int>(b.width) - 4; ++x) {
      if (b.pixel_at(x, y) != 0) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
    }
  }
  return {top, bottom};
}

TEST(CalClockFace, SeparatorsAtTheirRowsAndInsets) {
  struct Case {
    std::uint32_t size;
    int first, second, left, right;
  };
  for (const Case c :
       {Case{96, 18, 66, 6, 89}, Case{128, 24, 88, 8, 119}, Case{1024, 192, 704, 64, 959}}) {
    SCOPED_TRACE(c.size);
    const PixelBuffer b = face_of(CalClockConfig{}, c.size);
    for (const int y : {c.first, c.second}) {
      EXPECT_EQ(b.pixel_at(c.left, y), kDim);
      EXPECT_EQ(b.pixel_at(c.right, y), kDim);
      EXPECT_EQ(b.pixel_at((c.left + c.right) / 2, y), kDim);
      EXPECT_EQ(b.pixel_at(c.left - 1, y), 0u);
      EXPECT_EQ(b.pixel_at(c.right + 1, y), 0u);
    }
    // The three bands carry ink: weekday, month and day, time.
    EXPECT_GE(ink_rows(b, 4, c.first).first, 4);
    EXPECT_GT(ink_rows(b, c.first + 1, c.second).first, c.first);
    EXPECT_GT(ink_rows(b, c.second + 1, static_cast<int>(c.size) - 4).first, c.second);
  }
}

TEST(CalClockFace, FramesOfBothThemes) {
  struct Case {
    std::optional<std::string> theme;
    std::uint32_t top_left[4];
    std::uint32_t bottom_right[4];
  };
  const Case cases[] = {
      {std::nullopt,
       {pack_rgb(30, 30, 30), pack_rgb(38, 38, 38), pack_rgb(46, 46, 46), pack_rgb(55, 55, 55)},
       {pack_rgb(160, 160, 160), pack_rgb(146, 146, 146), pack_rgb(133, 133, 133),
        pack_rgb(120, 120, 120)}},
      {"zenburnish",
       {pack_rgb(30, 30, 30), pack_rgb(38, 38, 38), pack_rgb(46, 46, 46), pack_rgb(55, 55, 55)},
       {pack_rgb(160, 160, 160), pack_rgb(146, 146, 146), pack_rgb(133, 133, 133),
        pack_rgb(120, 120, 120)}},
      {"ZENBURN",
       {pack_rgb(35, 32, 28), pack_rgb(43, 39, 34), pack_rgb(51, 47, 41), pack_rgb(60, 55, 48)},
       {pack_rgb(160, 145, 125), pack_rgb(150, 136, 116), pack_rgb(140, 127, 108),
        pack_rgb(130, 118, 100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.theme.value_or("none"));
    CalClockConfig config;
    config.theme = c.theme;
    config.palette = resolve_palette(config);
    const PixelBuffer b = face_of(config, 96);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(b.pixel_at(i, 48), c.top_left[i]) << i;
      EXPECT_EQ(b.pixel_at(48, i), c.top_left[i]) << i;
      EXPECT_EQ(b.pixel_at(95 - i, 48), c.bottom_right[i]) << i;
      EXPECT_EQ(b.pixel_at(48, 95 - i), c.bottom_right[i]) << i;
      // The corners where the sides meet take the bottom-right colour.
      EXPECT_EQ(b.pixel_at(95 - i, i), c.bottom_right[i]) << i;
      EXPECT_EQ(b.pixel_at(i, 95 - i), c.bottom_right[i]) << i;
    }
  }
}

TEST(CalClockFace, TimeSizeFollowsFormatAndSeconds) {
  struct Case {
    bool twelve_hour, seconds;
    float units;
  };
  for (const Case c : {Case{false, false, 28}, Case{false, true, 22}, Case{true, false, 22},
                       Case{true, true, 18}}) {
    for (const std::uint32_t size : {96u, 128u, 1024u}) {
      SCOPED_TRACE(testing::Message() << c.twelve_hour << c.seconds << " " << size);
      CalClockConfig config;
      config.twelve_hour = c.twelve_hour;
      config.seconds = c.seconds;
      EXPECT_EQ(time_size_units(config), c.units);
      const PixelBuffer b = face_of(config, size);
      const float u = static_cast<float>(size) / 128;
      const auto [top, bottom] =
          ink_rows(b, static_cast<int>(88 * u) + 1, static_cast<int>(size) - 4);
      const auto ink = text_ink_box(test_font(), sample_texts(config).time, c.units * u);
      ASSERT_TRUE(ink);
      EXPECT_NEAR(bottom + 1 - top, ink->bottom - ink->top, 1.0f);
      // Centred between the separator and the frame, to a pixel.
      EXPECT_NEAR(top - (88 * u + 1), (size - 4) - (bottom + 1), 2.0f);
    }
  }
}

TEST(CalClockFace, TimeAndIndicatorShrinkInStepsOfU) {
  const Font& font = test_font();
  const std::string time = "14:05";
  for (const std::uint32_t size : {96u, 128u, 1024u}) {
    SCOPED_TRACE(size);
    const float w = static_cast<float>(size);
    const float u = w / 128;
    const float available = w - 12 * u;
    const auto fits = [&](float ts, float is, const std::string& ind) {
      return clock_text_width(font, time, ts) + clock_text_width(font, ind, is) <= available;
    };
    // A short indicator: only the time shrinks, by whole steps of u, to the
    // largest size that fits.
    const std::string offset = " (+4)";
    const auto fit = fit_time_and_indicator(font, time, offset, 28 * u, w, u);
    EXPECT_EQ(fit.indicator_px, 15 * u);
    const float steps = (28 * u - fit.time_px) / u;
    EXPECT_EQ(steps, std::round(steps));
    EXPECT_GT(steps, 0);
    EXPECT_GT(fit.time_px, 13 * u);
    EXPECT_TRUE(fits(fit.time_px, fit.indicator_px, offset));
    EXPECT_FALSE(fits(fit.time_px + u, fit.indicator_px, offset));
    EXPECT_FLOAT_EQ(fit.time_width, clock_text_width(font, time, fit.time_px));
    EXPECT_NEAR(fit.x, (w - fit.time_width - clock_text_width(font, offset, 15 * u)) / 2, 1e-3);

    // A long label: the time to 13u, the label to 10u, then both in
    // proportion to fill the width, starting at 6u.
    const std::string label = " (Kathmandu office)";
    const auto squeezed = fit_time_and_indicator(font, time, label, 28 * u, w, u);
    EXPECT_NEAR(squeezed.time_px / squeezed.indicator_px, 1.3f, 1e-4);
    EXPECT_LT(squeezed.time_px, 13 * u);
    // Glyph widths do not scale exactly: within 2 % of the width.
    EXPECT_NEAR(clock_text_width(font, time, squeezed.time_px) +
                    clock_text_width(font, label, squeezed.indicator_px),
                available, 0.02 * available);
    EXPECT_NEAR(squeezed.x, 6 * u, 0.5f);
    EXPECT_GE(squeezed.x, 6 * u);
  }
}

TEST(CalClockFace, IndicatorIsDimAfterTheTimeOnOneBaseline) {
  CalClockConfig config;
  config.timezone = 19800;
  // Red for the dim colour: no coverage of the green main colour reads as it.
  config.dim_color = {255, 0, 0};
  config.palette = resolve_palette(config);
  const PixelBuffer b = face_of(config, 128);
  int last_main = -1, first_dim = 1 << 20, dim_bottom = -1, main_bottom = -1;
  for (int y = 89; y < 124; ++y) {
    for (int x = 4; x < 124; ++x) {
      const std::uint32_t p = b.pixel_at(x, y);
      if (p != 0 && red_of(p) == 0) {
        last_main = std::max(last_main, x);
        main_bottom = std::max(main_bottom, y);
      }
      if (red_of(p) != 0) {
        first_dim = std::min(first_dim, x);
        dim_bottom = std::max(dim_bottom, y);
      }
    }
  }
  ASSERT_GE(last_main, 0);
  ASSERT_GE(dim_bottom, 0);
  EXPECT_LT(last_main, first_dim);
  // Digits sit on the baseline; the parenthesis of the indicator reaches
  // below it by a pixel or two.
  EXPECT_GE(dim_bottom, main_bottom);
  EXPECT_LE(dim_bottom, main_bottom + 4);
}

TEST(CalClockFace, ShortMonthIsLargerThanTheFullName) {
  CalClockConfig full;
  CalClockConfig short_month;
  short_month.short_month = true;
  // "SEPTEMBER" and "SEP" share their first letters' height: the short name
  // is drawn at 17u, the full one at 15u.
  const PixelBuffer a = face_of(full, 1024);
  const PixelBuffer b = face_of(short_month, 1024);
  const auto month_height = [](const PixelBuffer& buffer) {
    // The month's ink starts first below the separator at 192; its capitals
    // end before the day's digits begin (a blank row between them).
    int top = -1;
    for (int y = 193; y < 704; ++y) {
      bool any = false;
      for (int x = 4; x < 1020 && !any; ++x) any = buffer.pixel_at(x, y) != 0;
      if (any && top < 0) top = y;
      if (!any && top >= 0) return y - top;
    }
    return -1;
  };
  const float ratio = static_cast<float>(month_height(b)) / static_cast<float>(month_height(a));
  EXPECT_NEAR(ratio, 17.0f / 15.0f, 0.03f);
}

}  // namespace
}  // namespace quor::calclock
