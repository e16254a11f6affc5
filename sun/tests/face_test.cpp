// The tile drawn into our own PixelBuffer: the geometry at the classic
// sizes, exact pixels where the formulas fix them (disc centre, ray body,
// untouched ring, separator), and where the texts land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "sun/face.hpp"

namespace quor::sun {
namespace {

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

PixelBuffer draw(std::uint32_t size, const SunConfig& config, const std::optional<SunRecord>& sun) {
  PixelBuffer face(size, size, true);
  draw_sun_face(face, test_font(), config, sun);
  return face;
}

SunRecord times(std::optional<std::string> rise, std::optional<std::string> set) {
  SunRecord d;
  d.rise = std::move(rise);
  d.set = std::move(set);
  return d;
}

// Rows and columns holding pixels that `match` accepts, inside the frame.
struct Ink {
  int count = 0;
  int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
};
// Columns skip_x0..skip_x1 are left out (the down ray reaches into the
// rise line's band between the letter and the time).
template <typename Match>
Ink ink(const PixelBuffer& face, int y0, int y1, Match match, int skip_x0 = -1, int skip_x1 = -1) {
  Ink found;
  const int w = static_cast<int>(face.width);
  for (int y = std::max(y0, 4); y < std::min(y1, w - 4); ++y) {
    for (int x = 4; x < w - 4; ++x) {
      if (x >= skip_x0 && x <= skip_x1) continue;
      if (!match(face.pixel_at(x, y))) continue;
      ++found.count;
      found.top = std::min(found.top, y);
      found.bottom = std::max(found.bottom, y);
      found.left = std::min(found.left, x);
      found.right = std::max(found.right, x);
    }
  }
  return found;
}
// Shades of the main colour (green up to 255) and of the dim one (up to 200)
// cannot be told apart by hue; text pixels of full coverage can.
bool any_ink(std::uint32_t p) {
  return p != 0;
}

TEST(SunFaceGeometry, ClassicSizes) {
  struct Case {
    std::uint32_t size;
    float radius;
    int disc_x, disc_y, reach;
    float ray_y, ray_start, ray_end, half_width;
    int separator_y, separator_x0, separator_x1;
  };
  const Case cases[] = {
      {64, 5.0f, 32, 13, 6, 13.5f, 6.75f, 10.75f, 0.7f, 37, 4, 59},
      {96, 7.5f, 48, 20, 9, 20.25f, 10.125f, 16.125f, 1.05f, 55, 6, 89},
      {128, 10.0f, 64, 27, 11, 27.0f, 13.5f, 21.5f, 1.4f, 74, 8, 119},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const SunFaceGeometry g = sun_face_geometry(c.size);
    EXPECT_FLOAT_EQ(g.s, static_cast<float>(c.size) / 128);
    EXPECT_FLOAT_EQ(g.radius, c.radius);
    EXPECT_EQ(g.disc_x, c.disc_x);
    EXPECT_EQ(g.disc_y, c.disc_y);
    EXPECT_EQ(g.disc_reach, c.reach);
    EXPECT_FLOAT_EQ(g.ray_centre_x, static_cast<float>(c.disc_x));
    EXPECT_FLOAT_EQ(g.ray_centre_y, c.ray_y);
    EXPECT_FLOAT_EQ(g.ray_start, c.ray_start);
    EXPECT_FLOAT_EQ(g.ray_end, c.ray_end);
    EXPECT_FLOAT_EQ(g.ray_half_width, c.half_width);
    EXPECT_EQ(g.separator_y, c.separator_y);
    EXPECT_EQ(g.separator_x0, c.separator_x0);
    EXPECT_EQ(g.separator_x1, c.separator_x1);
  }
}

TEST(SunFace, DiscRaysAndSeparatorPixels) {
  for (const std::uint32_t size : {64u, 96u, 128u, 300u}) {
    SCOPED_TRACE(size);
    const SunFaceGeometry g = sun_face_geometry(size);
    const PixelBuffer face = draw(size, SunConfig{}, times("06:55", "17:18"));
    EXPECT_EQ(face.pixel_at(g.disc_x, g.disc_y), kMain) << "disc centre at full coverage";
    EXPECT_EQ(face.pixel_at(g.disc_x + 1, g.disc_y - 1), kMain);

    // The vertical rays lie on the centre column: full coverage along them.
    const float mid = (g.ray_start + g.ray_end) / 2;
    const int up = static_cast<int>(std::lround(g.ray_centre_y - mid));
    const int down = static_cast<int>(std::lround(g.ray_centre_y + mid));
    EXPECT_EQ(face.pixel_at(g.disc_x, up), kMain) << "up ray";
    EXPECT_EQ(face.pixel_at(g.disc_x, down), kMain) << "down ray";
    // (Within the frame: at 64 the tip's first row lies under the bevel.)
    const int tip = std::max(4, static_cast<int>(std::ceil(g.ray_centre_y - g.ray_end)));
    EXPECT_EQ(face.pixel_at(g.disc_x, tip), kMain) << "up ray's tip";

    // Between the disc's reach (R + 0.5) and the rays' inner caps nothing
    // is touched, whatever the direction.
    const float inner = g.radius + 0.5f;
    const float outer = g.ray_start - g.ray_half_width - 0.5f;
    int ring = 0;
    for (int y = g.disc_y - g.disc_reach - 4; y <= g.disc_y + g.disc_reach + 4; ++y) {
      for (int x = g.disc_x - g.disc_reach - 4; x <= g.disc_x + g.disc_reach + 4; ++x) {
        const float from_disc =
            std::hypot(static_cast<float>(x - g.disc_x), static_cast<float>(y - g.disc_y));
        const float from_rays = std::hypot(static_cast<float>(x) - g.ray_centre_x,
                                           static_cast<float>(y) - g.ray_centre_y);
        if (from_disc >= inner && from_rays < outer) {
          ++ring;
          EXPECT_EQ(face.pixel_at(x, y), 0u) << x << "," << y;
        }
      }
    }
    if (size >= 96) {
      EXPECT_GT(ring, 0);
    }

    for (int x = g.separator_x0; x <= g.separator_x1; ++x)
      EXPECT_EQ(face.pixel_at(x, g.separator_y), kDim) << x;
    EXPECT_NE(face.pixel_at(g.separator_x0 - 1, g.separator_y), kDim);
    EXPECT_NE(face.pixel_at(g.separator_x1 + 1, g.separator_y), kDim);
  }
}

TEST(SunFace, TimeLinesInTheirBands) {
  // At 96: rise band 33.75..55.5, separator row 55, set band 56.5..92 (or
  // ..79.5 above a label at 79.5).
  const PixelBuffer face = draw(96, SunConfig{}, times("06:55", "17:18"));
  // Above row 38 lie only the rays' ends.
  EXPECT_EQ(ink(face, 34, 38, any_ink, 45, 51).count, 0);
  const Ink rise = ink(face, 38, 55, any_ink);
  const Ink set = ink(face, 56, 92, any_ink);
  EXPECT_LE(rise.bottom, 54);
  EXPECT_GE(set.top, 57);
  EXPECT_LE(set.bottom, 91);
  // "R"/"S" from x 6, the time ending at x 96 - 6.
  for (const Ink& line : {rise, set}) {
    EXPECT_GE(line.left, 6);
    EXPECT_LE(line.left, 9);
    EXPECT_LE(line.right, 89);
    EXPECT_GE(line.right, 86);
  }
  // Ink centred in the band, within a pixel of rounding.
  EXPECT_NEAR((rise.top + rise.bottom + 1) / 2.0, (33.75 + 55.5) / 2, 1.5);
  EXPECT_NEAR((set.top + set.bottom + 1) / 2.0, (56.5 + 92) / 2, 1.5);

  // The letter in the dim colour, the time in the main one: only the time
  // reaches full green.
  const Ink bright = ink(face, 30, 55, [](std::uint32_t p) { return p == kMain; });
  EXPECT_GT(bright.left, 20);
  EXPECT_GT(ink(face, 30, 55, [](std::uint32_t p) { return p == kDim; }).count, 0);
}

TEST(SunFace, MissingRiseShowsDashesAndTheSun) {
  const SunFaceGeometry g = sun_face_geometry(96);
  const PixelBuffer without = draw(96, SunConfig{}, times(std::nullopt, "17:18"));
  const PixelBuffer dashes = draw(96, SunConfig{}, times("--:--", "17:18"));
  EXPECT_EQ(without.pixels, dashes.pixels);
  EXPECT_EQ(without.pixel_at(g.disc_x, g.disc_y), kMain);
}

TEST(SunFace, NoDataHasNoSunNoSeparatorAndAMessage) {
  SunConfig config;
  const PixelBuffer face = draw(96, config, std::nullopt);
  const SunFaceGeometry g = sun_face_geometry(96);
  EXPECT_EQ(face.pixel_at(g.disc_x, g.disc_y), 0u);
  EXPECT_EQ(ink(face, 0, 96, [](std::uint32_t p) { return p == kMain; }).count, 0);
  int separator = 0;
  for (int x = g.separator_x0; x <= g.separator_x1; ++x)
    separator += face.pixel_at(x, g.separator_y) == kDim;
  EXPECT_LT(separator, g.separator_x1 - g.separator_x0) << "no separator row";
  const Ink message = ink(face, 0, 96, any_ink);
  EXPECT_GT(message.count, 20);
  EXPECT_NEAR((message.top + message.bottom + 1) / 2.0, 48, 1.5) << "centred between 4 and 92";
  EXPECT_NEAR((message.left + message.right + 1) / 2.0, 48, 1.5);

  config.label = "Home";
  const PixelBuffer labelled = draw(96, config, std::nullopt);
  EXPECT_GT(ink(labelled, 80, 92, any_ink).count, ink(face, 80, 92, any_ink).count);
}

TEST(SunFace, LabelMovesOnlyTheSetLine) {
  SunConfig config;
  const PixelBuffer plain = draw(96, config, times("06:55", "17:18"));
  config.label = "Varla";
  const PixelBuffer labelled = draw(96, config, times("06:55", "17:18"));
  // The sun, the rise line and the separator stay.
  for (int y = 0; y <= 55; ++y)
    for (int x = 4; x < 92; ++x)
      ASSERT_EQ(plain.pixel_at(x, y), labelled.pixel_at(x, y)) << x << "," << y;
  const Ink set = ink(labelled, 56, 79, any_ink);
  EXPECT_NEAR((set.top + set.bottom + 1) / 2.0, (56.5 + 79.5) / 2, 1.5);
  const Ink label = ink(labelled, 80, 92, any_ink);
  EXPECT_GT(label.count, 10);
  EXPECT_NEAR((label.left + label.right + 1) / 2.0, 48, 2) << "centred";

  // "(Varla)" and a label already in parentheses draw the same.
  config.label = "(Varla)";
  EXPECT_EQ(draw(96, config, times("06:55", "17:18")).pixels, labelled.pixels);
}

TEST(SunFace, ColoursAndFrameFollowTheirSettings) {
  const SunFaceGeometry g = sun_face_geometry(96);
  SunConfig config;
  config.color = kZenburnColor;
  config.palette = resolve_palette(config);
  const PixelBuffer coloured = draw(96, config, times("06:55", "17:18"));
  EXPECT_EQ(coloured.pixel_at(g.disc_x, g.disc_y), kZenburnColor.packed());
  EXPECT_EQ(coloured.pixel_at(0, 0), kDefaultBevel.outer_top_left);
  config.theme = "zenburn";
  config.palette = resolve_palette(config);
  const PixelBuffer themed = draw(96, config, times("06:55", "17:18"));
  EXPECT_EQ(themed.pixel_at(0, 0), kZenburnBevel.outer_top_left);
  EXPECT_EQ(themed.pixel_at(95, 95), kZenburnBevel.outer_bottom_right);
}

}  // namespace
}  // namespace quor::sun
