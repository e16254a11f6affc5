// The tile drawn into a buffer: fill, straight edges and corners of the
// buttons, the colours of each theme, the numbers centred by their ink at
// their sizes, buttons too small for anything but their rings and a current
// index past the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "pager/face.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::pager {
namespace {

constexpr std::uint32_t kGreen = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

PixelBuffer face_of(const PagerConfig& config, std::uint32_t count, std::uint32_t current,
                    std::uint32_t size = 96) {
  PixelBuffer buffer(size, size, true);
  draw_pager_face(buffer, test_font(), pager_colors(config), count, current,
                  tile_layout(count, size));
  return buffer;
}

// The extent of pixels other than `background` inside the button, away from
// its border and its corner rings: the number's ink.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Ink number_ink(const PixelBuffer& b, const ButtonRect& r, std::uint32_t background) {
  Ink ink;
  // The rings reach r + 1 round centres r in from the corner (r = 3h/128).
  const float radius = 3.0f * static_cast<float>(b.height) / 128.0f;
  const int corner = static_cast<int>(radius) + static_cast<int>(radius + 1) + 2;
  for (int y = r.y + 1; y < r.y + r.height - 1; ++y) {
    for (int x = r.x + 1; x < r.x + r.width - 1; ++x) {
      const bool near_x = x < r.x + corner || x >= r.x + r.width - corner;
      const bool near_y = y < r.y + corner || y >= r.y + r.height - corner;
      if ((near_x && near_y) || b.pixel_at(x, y) == background) continue;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

TEST(PagerFace, CurrentButtonFilledEdgesStraightCornersRound) {
  // 4 desktops at 96 px, the second current: buttons of 25 at (8, 22),
  // (35, 22), (62, 22), (8, 49).
  const PixelBuffer b = face_of(PagerConfig{}, 4, 1);
  EXPECT_EQ(b.pixel_at(38, 24), pack_rgb(0, 102, 0)) << "40 % of the highlight over black";
  EXPECT_EQ(b.pixel_at(38, 44), pack_rgb(0, 102, 0));
  for (const int x : {37, 47, 57}) {
    EXPECT_EQ(b.pixel_at(x, 22), kGreen) << x;
    EXPECT_EQ(b.pixel_at(x, 46), kGreen) << x;
  }
  for (const int y : {24, 34, 44}) {
    EXPECT_EQ(b.pixel_at(35, y), kGreen) << y;
    EXPECT_EQ(b.pixel_at(59, y), kGreen) << y;
  }
  // The corner pixel lies outside the arc: neither filled nor outlined.
  for (const auto& [x, y] : {std::pair{35, 22}, {59, 22}, {35, 46}, {59, 46}})
    EXPECT_EQ(b.pixel_at(x, y), 0u) << x << "," << y;
  // The arc: next to the corner, partly covered.
  const std::uint32_t arc = b.pixel_at(36, 22);
  EXPECT_GT(green_of(arc), 0);
  EXPECT_LT(green_of(arc), 255);

  // The other buttons: outlined in the dim colour, black inside.
  EXPECT_EQ(b.pixel_at(20, 22), kDim);
  EXPECT_EQ(b.pixel_at(8, 30), kDim);
  EXPECT_EQ(b.pixel_at(11, 25), 0u);
  EXPECT_EQ(b.pixel_at(8, 22), 0u);
  // Between the buttons and in the margin: black; the frame round it.
  EXPECT_EQ(b.pixel_at(33, 30), 0u);
  EXPECT_EQ(b.pixel_at(6, 6), 0u);
  EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(30, 30, 30));
  EXPECT_EQ(b.pixel_at(95, 95), pack_rgb(160, 160, 160));
}

TEST(PagerFace, HighlightAndNumberColours) {
  struct Case {
    const char* name;
    std::optional<std::string> theme;
    std::optional<Rgb> highlight;
    Rgb color;
    std::uint32_t fill, outline;
    bool black_number;
    std::uint32_t frame_corner;
  };
  const Case cases[] = {
      {"default", std::nullopt, std::nullopt, kDefaultColor, pack_rgb(0, 102, 0), kGreen, false,
       pack_rgb(30, 30, 30)},
      {"zenburn", "zenburn", kZenburnHighlight, kZenburnColor, pack_rgb(96, 88, 63),
       pack_rgb(240, 221, 158), true, pack_rgb(35, 32, 28)},
      {"set under ZenBurn", "ZenBurn", Rgb{200, 0, 100}, kZenburnColor, pack_rgb(80, 0, 40),
       pack_rgb(200, 0, 100), true, pack_rgb(35, 32, 28)},
      {"set, no theme", std::nullopt, Rgb{0, 0, 255}, kDefaultColor, pack_rgb(0, 0, 102),
       pack_rgb(0, 0, 255), false, pack_rgb(30, 30, 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PagerConfig config;
    config.theme = c.theme;
    config.highlight_color = c.highlight;
    config.color = c.color;
    config.palette = resolve_palette(config);
    const PixelBuffer b = face_of(config, 4, 0);
    EXPECT_EQ(b.pixel_at(11, 24), c.fill);
    EXPECT_EQ(b.pixel_at(20, 22), c.outline);
    EXPECT_EQ(b.pixel_at(0, 0), c.frame_corner);
    // The number's ink: darker than the fill when black, brighter else.
    const ButtonRect first{8, 22, 25, 25, 0};
    const Ink ink = number_ink(b, first, c.fill);
    ASSERT_GE(ink.right, ink.left);
    const std::uint32_t middle = b.pixel_at((ink.left + ink.right) / 2, (ink.top + ink.bottom) / 2);
    const auto sum = [](std::uint32_t p) { return red_of(p) + green_of(p) + blue_of(p); };
    if (c.black_number) {
      EXPECT_LT(sum(middle), sum(c.fill));
    } else {
      EXPECT_GT(sum(middle), sum(c.fill));
    }
  }
}

TEST(PagerFace, NumbersCentredByTheirInkAtTheirSize) {
  struct Case {
    std::uint32_t count, size;
    float factor;
  };
  for (const Case c :
       {Case{4, 96, 0.6f}, Case{6, 128, 0.55f}, Case{12, 96, 0.5f}, Case{12, 1024, 0.5f}}) {
    SCOPED_TRACE(testing::Message() << c.count << " desktops at " << c.size);
    EXPECT_EQ(number_size_factor(c.count), c.factor);
    const PixelBuffer b = face_of(PagerConfig{}, c.count, c.count + 5, c.size);
    for (const ButtonRect& r : tile_layout(c.count, c.size)) {
      const std::string text = std::to_string(r.desktop + 1);
      const auto expected =
          text_ink_box(test_font(), text, static_cast<float>(r.height) * c.factor);
      ASSERT_TRUE(expected);
      const Ink ink = number_ink(b, r, 0);
      ASSERT_GE(ink.right, ink.left) << text;
      // The measured box is that of the glyph bitmaps, which may hold a
      // blank column at the smallest sizes.
      EXPECT_NEAR(ink.bottom - ink.top + 1, expected->bottom - expected->top, 1.5) << text;
      EXPECT_NEAR(ink.right - ink.left + 1, expected->right - expected->left, 2.5) << text;
      const double centre_x = (ink.left + ink.right + 1) / 2.0;
      const double centre_y = (ink.top + ink.bottom + 1) / 2.0;
      EXPECT_NEAR(centre_x, r.x + r.width / 2.0, 1.0) << text;
      EXPECT_NEAR(centre_y, r.y + r.height / 2.0, 1.0) << text;
    }
  }
}

TEST(PagerFace, NoFillWhenNoButtonIsCurrent) {
  const PixelBuffer b = face_of(PagerConfig{}, 4, 7);
  for (const ButtonRect& r : tile_layout(4, 96)) {
    EXPECT_EQ(b.pixel_at(r.x + 3, r.y + 2), 0u) << r.desktop;
    EXPECT_EQ(b.pixel_at(r.x + 12, r.y), kDim) << r.desktop;
  }
}

TEST(PagerFace, ButtonsTooSmallDrawTheirCornerRingsAlone) {
  // A button of size 0 at (30, 13) on a 64-pixel tile (r = 1.5, R = 2): no
  // fill, edges or number, but the four rings round (31, 14), (27, 14),
  // (31, 10) and (27, 10), where the rectangle puts their centres.
  const PagerColors colors = pager_colors(PagerConfig{});
  struct Case {
    bool current;
    std::uint8_t one_ring;   // 1 from a centre: coverage 0.5 of the outline
    std::uint8_t two_rings;  // 2 from two centres: twice 0.5
  };
  for (const Case c : {Case{false, 100, 150}, Case{true, 127, 191}}) {
    SCOPED_TRACE(c.current);
    PixelBuffer b(64, 64, true);
    draw_button(b, test_font(), colors, {30, 13, 0, 0, 0}, c.current, 0);
    EXPECT_EQ(b.pixel_at(32, 14), pack_rgb(0, c.one_ring, 0));
    EXPECT_EQ(b.pixel_at(29, 14), pack_rgb(0, c.two_rings, 0));
    EXPECT_EQ(b.pixel_at(31, 14), 0u);  // a centre itself
    EXPECT_EQ(b.pixel_at(29, 13), 0u);  // between the rings
    EXPECT_EQ(b.pixel_at(29, 12), 0u);  // beyond every ring
  }

  // 60 desktops on a 64-pixel tile, and the largest count on a 1024 tile:
  // no button has a pixel, yet the tile is not blank; all it shows inside
  // the frame is green rings.
  for (const auto& [count, size] : {std::pair{60u, 64u}, std::pair{kMaxDesktops, 1024u}}) {
    SCOPED_TRACE(count);
    const PixelBuffer b = face_of(PagerConfig{}, count, 0, size);
    int lit = 0;
    for (int y = 4; y < static_cast<int>(size) - 4; ++y) {
      for (int x = 4; x < static_cast<int>(size) - 4; ++x) {
        const std::uint32_t p = b.pixel_at(x, y);
        ASSERT_EQ(p & ~pack_rgb(0, 255, 0), 0u) << x << "," << y;
        lit += p != 0;
      }
    }
    EXPECT_GT(lit, 0);
  }
  // No desktops: only the frame.
  const PixelBuffer none = face_of(PagerConfig{}, 0, 0);
  EXPECT_EQ(none.pixel_at(48, 48), 0u);
  EXPECT_EQ(none.pixel_at(0, 0), pack_rgb(30, 30, 30));
}

}  // namespace
}  // namespace quor::pager
