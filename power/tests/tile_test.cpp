// The tile drawn into a buffer at 64, 96 and 128 px: the geometry of each
// size, the rule, the ring with its gap and the bar, the padlock's body,
// keyhole and shackle, the label, and the frame of each theme. Coverage
// values are worked out by hand at points where they come out exact.
#include <gtest/gtest.h>

#include <string>

#include "power/tile.hpp"
#include "runtime/tests/test_font.hpp"

namespace quor::power {
namespace {

constexpr std::uint32_t kBlack = 0;

// Green at a coverage: the default main colour scaled as the tile scales it.
constexpr std::uint32_t green(int g) {
  return pack_rgb(0, static_cast<std::uint8_t>(g), 0);
}
constexpr std::uint32_t kMain = green(255);
constexpr std::uint32_t kDim = green(200);

PixelBuffer tile(std::uint32_t size, std::string_view text = "") {
  PixelBuffer buffer(size, size, true);
  draw_power_tile(buffer, test_font(), settings::parse(power_settings(), text));
  return buffer;
}

struct Point {
  int x, y;
  std::uint32_t want;
};

void expect_points(const PixelBuffer& b, std::initializer_list<Point> points) {
  for (const auto& p : points)
    EXPECT_EQ(b.pixel_at(p.x, p.y), p.want) << "at " << p.x << ", " << p.y;
}

TEST(PowerTile, GeometryOfTheClassicSizes) {
  struct Case {
    std::uint32_t size;
    float radius, stroke;
    int cx, cy, rule_row, rule_first, rule_last;
  };
  for (const Case c :
       {Case{64, 11, 2, 32, 32, 11, 4, 59}, Case{96, 16.5f, 2.25f, 48, 48, 16, 6, 89},
        Case{128, 22, 3, 64, 65, 22, 8, 119}}) {
    SCOPED_TRACE(c.size);
    const TileGeometry g = tile_geometry(c.size);
    EXPECT_FLOAT_EQ(g.radius, c.radius);
    EXPECT_FLOAT_EQ(g.stroke, c.stroke);
    EXPECT_EQ(g.cx, c.cx);
    EXPECT_EQ(g.cy, c.cy);
    EXPECT_EQ(g.rule_row, c.rule_row);
    EXPECT_EQ(g.rule_first, c.rule_first);
    EXPECT_EQ(g.rule_last, c.rule_last);

    // The rule in the dim colour, full across its columns and no further.
    const PixelBuffer b = tile(c.size);
    for (int x = c.rule_first; x <= c.rule_last; ++x)
      ASSERT_EQ(b.pixel_at(x, c.rule_row), kDim) << x;
    if (c.rule_first > 4) {
      EXPECT_EQ(b.pixel_at(c.rule_first - 1, c.rule_row), kBlack);
      EXPECT_EQ(b.pixel_at(c.rule_last + 1, c.rule_row), kBlack);
    }
  }
}

TEST(PowerTile, PowerSymbolRingGapAndBar) {
  // 128 px: ring from 19 to 22 around (64, 65), stroke 3; the bar covers
  // columns 63 to 65 fully, from row 43 down to the centre.
  expect_points(tile(128), {
                               {86, 65, green(127)},  // d = 22: the outer half pixel
                               {85, 65, kMain},
                               {83, 65, green(127)},  // d = 19: the inner half pixel
                               {82, 65, kBlack},      // d = 18: inside the ring
                               {64, 87, green(127)},  // the bottom, row 87
                               {64, 88, kBlack},
                               {76, 49, kMain},   // (12, -16): d = 20, beside the gap
                               {60, 45, kBlack},  // (-4, -20): in the gap
                               {64, 42, kBlack},
                               {64, 43, kMain},  // the bar's top row
                               {63, 43, kMain},
                               {65, 55, kMain},
                               {62, 55, kBlack},
                               {66, 55, kBlack},
                               {64, 66, kBlack},  // the bar ends at the centre row
                           });
  // 96 px: radius 16.5, stroke 2.25; bar columns 47 to 49.
  expect_points(tile(96), {
                              {64, 48, kMain},      // d = 16
                              {65, 48, kBlack},     // d = 17
                              {62, 48, green(63)},  // d = 14: coverage 0.25
                              {61, 48, kBlack},
                              {47, 40, green(159)},  // bar edge: coverage 0.625
                              {48, 40, kMain},
                              {49, 40, green(159)},
                              {46, 40, kBlack},
                              {48, 31, kMain},  // the bar's top row, 48 - 17
                              {48, 30, kBlack},
                          });
  // 64 px: the stroke stays 2 pixels (3 * 0.5 would be 1.5), so the inner
  // half pixel at d = 9 is drawn.
  expect_points(tile(64), {
                              {43, 32, green(127)},
                              {42, 32, kMain},
                              {41, 32, green(127)},
                              {40, 32, kBlack},
                              {31, 25, green(127)},  // bar columns 31 to 33
                              {32, 25, kMain},
                              {33, 25, green(127)},
                              {32, 21, kMain},  // from row 32 - 11
                              {32, 20, kBlack},
                          });
}

TEST(PowerTile, PadlockBodyKeyholeAndShackle) {
  // 128 px: body from 47.5 to 80.5 across and 62.8 to 89.2 down, corner
  // radius 3; keyhole round (64, 73.36); shackle round (64, 62), radius 13.2.
  expect_points(
      tile(128, "icon = lock\n"),
      {
          {56, 80, kMain},                                               // body
          {48, 75, kMain},                                               // left edge: coverage 1
          {47, 75, kBlack},                                              // coverage 0
          {80, 75, kMain},      {81, 75, kBlack}, {56, 89, green(178)},  // bottom edge: 0.7
          {56, 90, kBlack},     {48, 63, kBlack},                        // cut by the round corner
          {49, 64, kMain},      {64, 73, kBlack},                        // keyhole circle
          {64, 80, kBlack},                                              // keyhole slot
          {61, 77, kBlack},     {58, 73, kMain},                         // beside the hole
          {64, 49, green(178)},                                          // shackle top: 0.7
          {64, 48, kBlack},     {64, 51, kMain},  {64, 52, green(76)},   // shackle inside: 0.3
          {64, 53, kBlack},     {76, 62, kMain},                         // the centre row is drawn
          {52, 64, kMain},                                               // left leg
          {64, 62, kBlack},     {64, 66, kMain},                         // no power bar
      });
  // At every size the keyhole is pure black inside a fully drawn body.
  struct Case {
    std::uint32_t size;
    int cx, key_y, body_x;
  };
  for (const Case c : {Case{64, 32, 36, 26}, Case{96, 48, 54, 40}, Case{128, 64, 73, 56}}) {
    SCOPED_TRACE(c.size);
    const PixelBuffer b = tile(c.size, "icon = lock\ncolor = 200, 100, 40\n");
    EXPECT_EQ(b.pixel_at(c.cx, c.key_y), kBlack);
    EXPECT_EQ(b.pixel_at(c.body_x, c.key_y), pack_rgb(200, 100, 40));
  }
}

TEST(PowerTile, LabelInTheDimColourCentredAboveTheRule) {
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    const PixelBuffer b = tile(size, "dim_color = 10, 20, 30\ncolor = 200, 0, 0\n");
    const TileGeometry g = tile_geometry(size);
    int left = 1 << 20, right = -1, inked = 0;
    for (int y = 4; y < g.rule_row; ++y) {
      for (int x = 4; x < static_cast<int>(size) - 4; ++x) {
        const std::uint32_t p = b.pixel_at(x, y);
        if (p == 0) continue;
        ++inked;
        left = std::min(left, x);
        right = std::max(right, x);
        // The dim colour scaled by coverage: blue is three times red.
        EXPECT_NEAR(blue_of(p), 3 * red_of(p), 3) << x << ", " << y;
        EXPECT_LE(blue_of(p), 30);
      }
    }
    EXPECT_GT(inked, 20);
    EXPECT_NEAR(left + right, static_cast<int>(size) - 1, 3);
  }
}

TEST(PowerTile, FrameFollowsTheTheme) {
  struct Case {
    const char* text;
    std::uint32_t outer_top_left, inner_top_left, inner_bottom_right, outer_bottom_right;
  };
  const Case cases[] = {
      {"", pack_rgb(30, 30, 30), pack_rgb(55, 55, 55), pack_rgb(120, 120, 120),
       pack_rgb(160, 160, 160)},
      {"theme = ZENBURN\n", pack_rgb(35, 32, 28), pack_rgb(60, 55, 48), pack_rgb(130, 118, 100),
       pack_rgb(160, 145, 125)},
      {"theme = dark\n", pack_rgb(30, 30, 30), pack_rgb(55, 55, 55), pack_rgb(120, 120, 120),
       pack_rgb(160, 160, 160)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    for (const int size : {64, 96}) {
      const PixelBuffer b = tile(static_cast<std::uint32_t>(size), c.text);
      const int last = size - 1;
      expect_points(b, {{0, 0, c.outer_top_left},
                        {last, 0, c.outer_bottom_right},
                        {0, last, c.outer_bottom_right},
                        {last, last, c.outer_bottom_right},
                        {3, 3, c.inner_top_left},
                        {20, 3, c.inner_top_left},
                        {last - 3, 20, c.inner_bottom_right},
                        {last - 3, last - 3, c.inner_bottom_right}});
    }
  }
  // The zenburn theme recolours the icon only through the colours.
  const PixelBuffer b = tile(128, "theme = zenburn\ncolor = 10, 20, 30\n");
  EXPECT_EQ(b.pixel_at(64, 50), pack_rgb(10, 20, 30));
}

}  // namespace
}  // namespace quor::power
