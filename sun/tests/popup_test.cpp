// The popup's size and content in our own PixelBuffer: the six lines in
// their rows, the separator, the day length, and the NO DATA form.
#include <gtest/gtest.h>

#include <algorithm>

#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "sun/popup.hpp"

namespace quor::sun {
namespace {

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

TEST(SunPopupSize, FromTheWidestSampleLine) {
  // DejaVu Sans Mono advances 0.6 em: 20 characters at 24 px are about 288
  // pixels, plus the margins.
  const std::uint32_t w = sun_popup_width(test_font());
  EXPECT_GE(w, 310u);
  EXPECT_LE(w, 330u);
}

// Rows of the popup holding ink in a colour that `match` accepts.
template <typename Match>
int ink_rows(const PixelBuffer& p, int y0, int y1, Match match) {
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 5; x < static_cast<int>(p.width) - 5; ++x) {
      if (match(p.pixel_at(x, y))) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}
bool any(std::uint32_t p) {
  return p != 0;
}

PixelBuffer draw(const std::optional<SunRecord>& sun, const SunConfig& config = {}) {
  PixelBuffer popup(sun_popup_width(test_font()), kPopupHeight, true);
  draw_sun_popup(popup, test_font(), config, sun);
  return popup;
}

TEST(SunPopup, SixLinesAndTheSeparator) {
  const PixelBuffer p = draw(SunRecord{"06:55", "17:18", "12:07", "06:20", "17:53"});
  const int w = static_cast<int>(p.width);
  // Each line's layout box starts at its top y; its ink lies within the
  // 24-pixel line and never in the gaps between the boxes.
  const int tops[] = {16, 52, 88, 149, 185, 221};
  for (const int top : tops) {
    SCOPED_TRACE(top);
    EXPECT_GT(ink_rows(p, top, top + 30, [](std::uint32_t c) { return c == kMain; }), 10);
  }
  EXPECT_EQ(ink_rows(p, 4, 16, any), 0);
  EXPECT_EQ(ink_rows(p, 250, 280, any), 0);
  for (int x = 6; x <= w - 7; ++x) EXPECT_EQ(p.pixel_at(x, 134), kDim) << x;
  EXPECT_NE(p.pixel_at(5, 134), kDim);
  EXPECT_NE(p.pixel_at(w - 6, 134), kDim);
  // Texts start at x 16.
  int left = w;
  for (int y = 16; y < 250; ++y)
    for (int x = 4; x < w; ++x)
      if (p.pixel_at(x, y) != 0 && y != 134) left = std::min(left, x);
  EXPECT_GE(left, 16);
  EXPECT_LE(left, 19);
}

TEST(SunPopup, MissingValuesShowDashes) {
  // A missing transit reads "--:--", the same pixels as the text itself.
  const PixelBuffer missing = draw(SunRecord{"06:55", "17:18", std::nullopt, {}, {}});
  const PixelBuffer dashes = draw(SunRecord{"06:55", "17:18", "--:--", "--:--", "--:--"});
  EXPECT_EQ(missing.pixels, dashes.pixels);
}

TEST(SunPopup, NoDataIsOneDimLine) {
  const PixelBuffer p = draw(std::nullopt);
  EXPECT_GT(ink_rows(p, 16, 45, any), 5);
  EXPECT_EQ(ink_rows(p, 45, 280, any), 0);
  EXPECT_EQ(ink_rows(p, 0, 284, [](std::uint32_t c) { return c == kMain; }), 0);
  EXPECT_EQ(p.pixel_at(0, 0), kDefaultBevel.outer_top_left);
  SunConfig zen;
  zen.theme = "ZENBURN";
  zen.palette = resolve_palette(zen);
  EXPECT_EQ(draw(std::nullopt, zen).pixel_at(0, 0), kZenburnBevel.outer_top_left);
}

}  // namespace
}  // namespace quor::sun
