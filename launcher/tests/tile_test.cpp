// The tile's exact pixels in our own buffer: the bevel of each theme, the
// focus frame, the placeholder dim and highlighted, and an icon with partial
// alpha plain and highlighted, in both byte orders.
#include "launcher/tile.hpp"

#include <gtest/gtest.h>

#include "launcher/settings.hpp"

namespace quor::launcher {
namespace {

constexpr std::uint32_t rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return pack_rgb(r, g, b);
}

LauncherConfig config_of(const std::string& text) {
  return settings::parse(launcher_settings(), text);
}

PixelBuffer draw(const LauncherConfig& config, const IconSet& icons = {},
                 std::optional<int> highlight = std::nullopt, bool focused = false,
                 std::uint32_t size = 96, bool lsb_first = true) {
  PixelBuffer tile(size, size, lsb_first);
  // Whatever was there before is gone.
  std::fill(tile.pixels.begin(), tile.pixels.end(), std::uint8_t{0x55});
  draw_launcher_tile(tile, config, icons, highlight, focused);
  return tile;
}

TEST(LauncherTile, BevelByTheme) {
  struct Case {
    const char* text;
    std::uint32_t outer_top_left, inner_top_left, inner_bottom_right, outer_bottom_right;
  };
  const Case cases[] = {
      {"", rgb(30, 30, 30), rgb(55, 55, 55), rgb(120, 120, 120), rgb(160, 160, 160)},
      {"color = 255, 0, 0\ntheme = dark\n", rgb(30, 30, 30), rgb(55, 55, 55), rgb(120, 120, 120),
       rgb(160, 160, 160)},
      {"theme = ZenBurn\n", rgb(35, 32, 28), rgb(60, 55, 48), rgb(130, 118, 100),
       rgb(160, 145, 125)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool lsb : {true, false}) {
      const PixelBuffer t = draw(config_of(c.text), {}, std::nullopt, false, 96, lsb);
      EXPECT_EQ(t.pixel_at(0, 0), c.outer_top_left);
      EXPECT_EQ(t.pixel_at(3, 40), c.inner_top_left);
      EXPECT_EQ(t.pixel_at(95, 40), c.outer_bottom_right);
      EXPECT_EQ(t.pixel_at(40, 92), c.inner_bottom_right);
      // The later bottom and right sides win where they meet the top and left.
      EXPECT_EQ(t.pixel_at(95, 0), c.outer_bottom_right);
      EXPECT_EQ(t.pixel_at(0, 95), c.outer_bottom_right);
      EXPECT_EQ(t.pixel_at(48, 48), 0u);
    }
  }
}

TEST(LauncherTile, FocusFrameInsideTheBevel) {
  const LauncherConfig config = config_of("color = 1, 2, 3\n");
  const PixelBuffer plain = draw(config);
  const PixelBuffer framed = draw(config, {}, std::nullopt, true);
  for (const auto& [x, y] : {std::pair{4, 4}, {5, 50}, {91, 91}, {90, 20}, {50, 5}, {50, 90}}) {
    SCOPED_TRACE(::testing::Message() << x << ", " << y);
    EXPECT_EQ(framed.pixel_at(x, y), rgb(1, 2, 3));
    EXPECT_EQ(plain.pixel_at(x, y), 0u);
  }
  EXPECT_EQ(framed.pixel_at(6, 50), 0u);
  EXPECT_EQ(framed.pixel_at(3, 50), plain.pixel_at(3, 50)) << "the bevel is drawn over it";
  // No command at all: the frame and the bevel only.
  std::size_t coloured = 0;
  for (std::int32_t y = 0; y < 96; ++y)
    for (std::int32_t x = 0; x < 96; ++x) coloured += framed.pixel_at(x, y) == rgb(1, 2, 3);
  EXPECT_EQ(coloured, 4u * 87u + 4u * 85u);
}

TEST(LauncherTile, PlaceholderDimOrHighlighted) {
  // Four buttons at 96 pixels: the first cell's window spans 8 to 40 with its
  // title bar 5 rows under the top (half 16.01, bar 5).
  const LauncherConfig config = config_of(
      "command1 = a\ncommand2 = b\ncommand3 = c\ncommand4 = d\n"
      "color = 9, 9, 9\ndim_color = 7, 7, 7\n");
  for (const auto& [highlight, first, second] :
       {std::tuple{std::optional<int>{}, rgb(7, 7, 7), rgb(7, 7, 7)},
        std::tuple{std::optional<int>{1}, rgb(9, 9, 9), rgb(7, 7, 7)}}) {
    const PixelBuffer t = draw(config, {}, highlight);
    for (const auto& [x, y] : {std::pair{8, 8}, {40, 8}, {8, 40}, {40, 40}, {20, 13}, {8, 30}})
      EXPECT_EQ(t.pixel_at(x, y), first) << x << ", " << y;
    for (const auto& [x, y] : {std::pair{7, 8}, {41, 8}, {20, 12}, {20, 14}, {20, 30}, {8, 41}})
      EXPECT_EQ(t.pixel_at(x, y), 0u) << x << ", " << y;
    // The second cell (units 65 to 126 across) is the same shape 47.25 px on.
    EXPECT_EQ(t.pixel_at(55, 8), second);
    EXPECT_EQ(t.pixel_at(87, 40), second);
  }
}

// Three pixels in a row: red at alpha 128, opaque black, transparent white.
Image partial_alpha_icon() {
  Image icon;
  icon.width = 3;
  icon.height = 1;
  icon.channels = 4;
  icon.pixels = {200, 0, 0, 128, 0, 0, 0, 255, 255, 255, 255, 0};
  return icon;
}

TEST(LauncherTile, IconWithPartialAlphaPlainAndHighlighted) {
  // One button at 96 pixels: the centre is 48, 48; a 3 x 1 icon starts at 47.
  LauncherConfig config = config_of("command2 = app\n");
  IconSet icons;
  icons[1] = partial_alpha_icon();
  for (bool lsb : {true, false}) {
    const PixelBuffer plain = draw(config, icons, std::nullopt, false, 96, lsb);
    EXPECT_EQ(plain.pixel_at(47, 48), rgb(100, 0, 0));  // 200 * 128 / 255 over black
    EXPECT_EQ(plain.pixel_at(48, 48), 0u);
    EXPECT_EQ(plain.pixel_at(49, 48), 0u) << "alpha 0 writes nothing";
    const PixelBuffer lit = draw(config, icons, 2, false, 96, lsb);
    // Brightened first (c * 0.7 + 76.5), then blended.
    EXPECT_EQ(lit.pixel_at(47, 48), rgb(108, 38, 38));
    EXPECT_EQ(lit.pixel_at(48, 48), rgb(76, 76, 76));
    EXPECT_EQ(lit.pixel_at(49, 48), 0u);
    EXPECT_EQ(lit.pixel_at(30, 30), 0u) << "no placeholder where an icon is";
  }
  EXPECT_EQ(brighten(0), 76);
  EXPECT_EQ(brighten(255), 255);
  EXPECT_EQ(brighten(200), 216);
}

TEST(LauncherTile, AnIconWithoutACommandIsNotDrawn) {
  LauncherConfig config = config_of("command2 = b\ndim_color = 7, 7, 7\n");
  Image red;
  red.width = red.height = 90;
  red.channels = 4;
  red.pixels.assign(90 * 90 * 4, 255);
  for (std::size_t i = 0; i < red.pixels.size(); i += 4) red.pixels[i + 1] = red.pixels[i + 2] = 0;
  IconSet icons;
  icons[0] = red;
  const PixelBuffer t = draw(config, icons);
  for (std::int32_t y = 0; y < 96; ++y)
    for (std::int32_t x = 0; x < 96; ++x) ASSERT_NE(t.pixel_at(x, y), rgb(255, 0, 0));
  // Button 2 alone fills the tile with its placeholder: units 2 to 126.
  EXPECT_EQ(t.pixel_at(trunc_to_i32(48 - 93 * 0.35f), 48), rgb(7, 7, 7));
}

}  // namespace
}  // namespace quor::launcher
