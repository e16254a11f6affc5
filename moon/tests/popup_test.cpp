// The popup's content: the short date form, the measured width, and which
// lines are drawn where, in which colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "moon/face.hpp"
#include "moon/popup.hpp"
#include "runtime/tests/test_font.hpp"

namespace quor::moon {
namespace {

TEST(ShortEventDate, Cases) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {"2025 Mar 14 06:55", "Mar 14"},
      {"2025 Mar 05 06:55", "Mar 5"},
      {"Mar 14, 2025", "Mar 14"},
      {"Dec 7,,,", "Dec 7"},
      {"Dec +7", "Dec 7"},
      {"Mar x Apr 2", "Apr 2"},
      {"2025\tDec\xc2\xa0"
       "24 10:28",
       "Dec 24"},  // tab and no-break space separate
      {"2025 MAR 14 06:55", "2025 MAR 14 "},
      {"2025-03-14T06:55", "2025-03-14T0"},
      {"Dec 4294967296 later", "Dec 42949672"},  // the day overflows 32 bits
      {"Dec 4294967295", "Dec 4294967295"},
      {"2025 Dec -7 06:55", "2025 Dec -7 "},
      {"2025 Dec", "2025 Dec"},
      {"tomorrow", "tomorrow"},
      {"", ""},
      // Twelve bytes would end inside the two-byte character.
      {"abcdefghijk\xc3\xa9"
       "z",
       "abcdefghijk"},
      {"abcdefghij\xc3\xa9z", "abcdefghij\xc3\xa9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(short_event_date(c.text), c.expected);
  }
}

TEST(MoonPopupWidth, WidestSamplePlusMargins) {
  // In a monospaced font the longest sample is the widest.
  const float widest = laid_out_width(test_font(), "Illumination: 100%", 24.0f);
  ASSERT_GT(widest, 148.0f);
  EXPECT_EQ(moon_popup_width(test_font()), static_cast<std::uint32_t>(widest) + 32);
}

// As wide as the program makes it with this font.
const std::uint32_t kWidth = moon_popup_width(test_font());
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

PixelBuffer draw(const std::optional<MoonRecord>& moon, const MoonConfig& config = {}) {
  PixelBuffer popup(kWidth, kPopupHeight, true);
  std::fill(popup.pixels.begin(), popup.pixels.end(), 99);  // must be cleared
  draw_moon_popup(popup, test_font(), config, moon);
  return popup;
}

// Inside the frame, rows y0..y1: how many pixels are not black, and the
// greenest of them.
struct Ink {
  int count = 0;
  std::uint8_t max_green = 0;
};
Ink ink(const PixelBuffer& p, std::int32_t y0, std::int32_t y1) {
  Ink result;
  for (std::int32_t y = std::max(y0, 4); y < std::min<std::int32_t>(y1, p.height - 4); ++y) {
    for (std::int32_t x = 4; x < static_cast<std::int32_t>(p.width) - 4; ++x) {
      const std::uint32_t c = p.pixel_at(x, y);
      if (c == 0) continue;
      ++result.count;
      result.max_green = std::max(result.max_green, green_of(c));
    }
  }
  return result;
}

MoonRecord full_record() {
  MoonRecord r;
  r.phase_name = "Full Moon";
  r.illumination = 99.93;
  r.rise = "16:20";
  r.set = "07:45";
  r.transit = "23:59";
  r.next_full = "2026 Dec 24 10:28";
  r.next_new = "2027 Jan 07 20:24";
  return r;
}

TEST(MoonPopup, WithoutDataOneDimLineAndTheFrame) {
  const PixelBuffer popup = draw(std::nullopt);
  const Ink title = ink(popup, 16, 52);
  EXPECT_GT(title.count, 50);
  EXPECT_EQ(title.max_green, 200);
  EXPECT_EQ(ink(popup, 0, 16).count, 0);
  EXPECT_EQ(ink(popup, 52, kPopupHeight).count, 0);
  EXPECT_EQ(popup.pixel_at(0, 0), pack_rgb(30, 30, 30));
  EXPECT_EQ(popup.pixel_at(kWidth - 1, kPopupHeight - 1), pack_rgb(160, 160, 160));
}

TEST(MoonPopup, SevenLinesInTheirBands) {
  const PixelBuffer popup = draw(full_record());
  // Top of each line's layout box; its ink lies within the next 36 rows.
  for (const int top : {16, 52, 98, 134, 170, 232, 268}) {
    SCOPED_TRACE(top);
    const Ink line = ink(popup, top, top + 34);
    EXPECT_GT(line.count, 30);
    EXPECT_EQ(line.max_green, 255);
  }
  EXPECT_EQ(ink(popup, 304, kPopupHeight).count, 0);
  // The separator, in the dim colour, 6 pixels in from each side.
  EXPECT_EQ(popup.pixel_at(5, 217), 0u);
  EXPECT_EQ(popup.pixel_at(6, 217), kDim);
  EXPECT_EQ(popup.pixel_at(kWidth - 7, 217), kDim);
  EXPECT_EQ(popup.pixel_at(kWidth - 6, 217), 0u);
}

TEST(MoonPopup, NextNewMovesUpWhenNextFullIsMissing) {
  MoonRecord only_new = full_record();
  only_new.next_full.reset();
  const PixelBuffer popup = draw(only_new);
  EXPECT_GT(ink(popup, 232, 266).count, 30);
  EXPECT_EQ(ink(popup, 268, kPopupHeight).count, 0);

  MoonRecord neither = only_new;
  neither.next_new.reset();
  EXPECT_EQ(ink(draw(neither), 220, kPopupHeight).count, 0);
}

TEST(MoonPopup, SameTextSamePixels) {
  // Lines that must read the same are drawn the same: missing times as
  // dashes, and percentages rounded half away from zero.
  const auto with = [](auto change) {
    MoonRecord r = full_record();
    change(r);
    return draw(r).pixels;
  };
  EXPECT_EQ(with([](MoonRecord& r) { r.rise.reset(); }),
            with([](MoonRecord& r) { r.rise = "--:--"; }));
  EXPECT_EQ(with([](MoonRecord& r) { r.illumination = 99.5; }),
            with([](MoonRecord& r) { r.illumination = 100.0; }));
  EXPECT_NE(with([](MoonRecord& r) { r.illumination = 99.4; }),
            with([](MoonRecord& r) { r.illumination = 100.0; }));
  EXPECT_EQ(with([](MoonRecord& r) { r.illumination = 0.4; }),
            with([](MoonRecord& r) { r.illumination = 0.0; }));
  EXPECT_EQ(with([](MoonRecord& r) { r.next_full = "2026 Dec 24 10:28"; }),
            with([](MoonRecord& r) { r.next_full = "Dec 24"; }));
}

TEST(MoonPopup, SeparatorOfTheNarrowestPopup) {
  PixelBuffer popup(kPopupMinWidth, kPopupHeight, true);
  draw_moon_popup(popup, test_font(), MoonConfig{}, full_record());
  EXPECT_EQ(popup.pixel_at(5, 217), 0u);
  EXPECT_EQ(popup.pixel_at(6, 217), kDim);
  EXPECT_EQ(popup.pixel_at(173, 217), kDim);
  EXPECT_EQ(popup.pixel_at(174, 217), 0u);
}

TEST(MoonPopup, ColoursFollowTheSettings) {
  MoonConfig config;
  config.color = {200, 100, 50};
  config.dim_color = {10, 20, 30};
  config.theme = "zenburn";
  config.palette = resolve_palette(config);
  const PixelBuffer popup = draw(full_record(), config);
  EXPECT_EQ(popup.pixel_at(6, 217), pack_rgb(10, 20, 30));
  EXPECT_EQ(popup.pixel_at(0, 0), pack_rgb(35, 32, 28));
  bool main_colour = false;
  for (std::int32_t x = 4; x < static_cast<std::int32_t>(kWidth) - 4 && !main_colour; ++x)
    for (std::int32_t y = 16; y < 52 && !main_colour; ++y)
      main_colour = popup.pixel_at(x, y) == pack_rgb(200, 100, 50);
  EXPECT_TRUE(main_colour);
}

}  // namespace
}  // namespace quor::moon
