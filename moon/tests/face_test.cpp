// The tile: its geometry for every classic and the largest size, the disc's
// shading at points whose values the formulas fix (on a uniform texture),
// the texture made from the embedded picture, and the face around the disc.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "embedded/moon_png.hpp"
#include "moon/face.hpp"
#include "runtime/pixel_buffer.hpp"
#include "runtime/tests/test_font.hpp"

namespace quor::moon {
namespace {

// Every texel the same grey, fully opaque.
std::vector<std::uint8_t> uniform_texture(std::uint32_t d, std::uint8_t grey = 200) {
  std::vector<std::uint8_t> texels(static_cast<std::size_t>(d) * d * 4, grey);
  for (std::size_t i = 3; i < texels.size(); i += 4) texels[i] = 255;
  return texels;
}

TEST(MoonFaceGeometry, SizeTable) {
  struct Case {
    std::uint32_t size;
    MoonFaceGeometry expected;
  };
  const Case cases[] = {
      {64, {37, 32, 21, 41, 43, 9, 8.55f}},
      {96, {57, 48, 32, 62, 64, 15, 14.25f}},
      {127, {76, 63, 43, 83, 86, 19, 18.05f}},
      {128, {76, 64, 43, 83, 86, 20, 16.4f}},
      {1024, {632, 512, 343, 679, 700, 161, 132.02f}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_EQ(moon_face_geometry(c.size), c.expected);
  }
}

// One disc pixel of a 96-pixel tile (disc at 20, 4; D = 57) drawn over
// black from a texture of grey 200.
struct ShadeCase {
  const char* what;
  double fraction;
  bool southern;
  std::uint32_t column;  // texture column i and row l
  std::uint32_t row;
  std::uint8_t value;
};

TEST(MoonDisc, ShadingAtFixedPoints) {
  const ShadeCase cases[] = {
      // First quarter: the right half lit, the left dark, the centre on
      // the terminator band, and so is the column just right of it.
      {"quarter, right end", 0.25, false, 56, 28, 225},
      {"quarter, left end", 0.25, false, 0, 28, 13},
      {"quarter, centre", 0.25, false, 28, 28, 148},
      {"quarter, right of centre", 0.25, false, 29, 28, 223},
      {"quarter, left of centre", 0.25, false, 27, 28, 73},
      {"quarter south, right end", 0.25, true, 56, 28, 13},
      {"quarter south, left end", 0.25, true, 0, 28, 225},
      // Third quarter: the left half lit.
      {"third quarter, left end", 0.75, false, 0, 28, 225},
      {"third quarter, right end", 0.75, false, 56, 28, 13},
      // Full: centre brightened and capped, rim darkened by the limb.
      {"full, centre", 0.5, false, 28, 28, 255},
      {"full, top row", 0.5, false, 28, 0, 225},
      // New: dark but not black, 200 x limb x 0.06 x 1.4.
      {"new, centre", 0.0, false, 28, 28, 16},
      {"new, near the rim", 0.0, false, 50, 28, 14},
  };
  const MoonFaceGeometry g = moon_face_geometry(96);
  const auto texels = uniform_texture(g.disc_size);
  for (const bool lsb_first : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << c.what << (lsb_first ? " (LSBFirst)" : " (MSBFirst)"));
      PixelBuffer tile(96, 96, lsb_first);
      draw_moon_disc(tile, g, texels, c.fraction, c.southern);
      const std::uint32_t pixel = tile.pixel_at(20 + c.column, 4 + c.row);
      EXPECT_EQ(pixel, pack_rgb(c.value, c.value, c.value));
    }
  }
}

TEST(MoonDisc, CoversItsSquareAndNothingElse) {
  const MoonFaceGeometry g = moon_face_geometry(96);
  PixelBuffer tile(96, 96, true);
  draw_moon_disc(tile, g, uniform_texture(g.disc_size), 0.5, false);
  std::int32_t left = 96, right = -1, top = 96, bottom = -1;
  for (std::int32_t y = 0; y < 96; ++y) {
    for (std::int32_t x = 0; x < 96; ++x) {
      if (tile.pixel_at(x, y) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  EXPECT_EQ(left, 20);
  EXPECT_EQ(right, 76);
  EXPECT_EQ(top, 4);
  EXPECT_EQ(bottom, 60);
  // The corners of the square lie outside the circle.
  EXPECT_EQ(tile.pixel_at(20, 4), 0u);
  EXPECT_EQ(tile.pixel_at(76, 60), 0u);
}

TEST(MoonDisc, RimBlendsWithWhatLiesUnder) {
  // Texel (48, 8) has 71 % coverage: over black it is darker than the lit
  // colour, over white lighter; inside the disc the background is replaced.
  const MoonFaceGeometry g = moon_face_geometry(96);
  const auto texels = uniform_texture(g.disc_size);
  PixelBuffer black(96, 96, true);
  PixelBuffer white(96, 96, true);
  std::fill(white.pixels.begin(), white.pixels.end(), 255);
  draw_moon_disc(black, g, texels, 0.5, false);
  draw_moon_disc(white, g, texels, 0.5, false);
  EXPECT_EQ(black.pixel_at(20 + 48, 4 + 8), pack_rgb(159, 159, 159));
  EXPECT_EQ(white.pixel_at(20 + 48, 4 + 8), pack_rgb(232, 232, 232));
  EXPECT_EQ(white.pixel_at(20 + 28, 4 + 28), black.pixel_at(20 + 28, 4 + 28));
  EXPECT_EQ(white.pixel_at(20, 4), pack_rgb(255, 255, 255));
}

TEST(MoonDisc, ShortTextureDrawsOnlyWhatItHas) {
  const MoonFaceGeometry g = moon_face_geometry(96);
  auto texels = uniform_texture(g.disc_size);
  texels.resize(texels.size() / 2);
  PixelBuffer tile(96, 96, true);
  draw_moon_disc(tile, g, texels, 0.5, false);
  EXPECT_NE(tile.pixel_at(48, 20), 0u);  // upper half: texels present
  EXPECT_EQ(tile.pixel_at(48, 50), 0u);  // lower half: texels missing
}

TEST(MoonTexture, MadeFromTheEmbeddedPicture) {
  for (const std::uint32_t d : {57u, 632u}) {
    SCOPED_TRACE(d);
    auto texture = load_moon_texture(embedded::moon_png(), d);
    ASSERT_TRUE(texture) << texture.error().message;
    ASSERT_EQ(texture->size, d);
    ASSERT_EQ(texture->texels.size(), std::size_t{d} * d * 4);
    for (std::size_t i = 3; i < texture->texels.size(); i += 4) ASSERT_EQ(texture->texels[i], 255);
    // A full moon centred on black.
    const std::size_t centre = (std::size_t{d / 2} * d + d / 2) * 4;
    EXPECT_GT(texture->texels[centre], 60);
    EXPECT_LT(texture->texels[0], 10);
  }
}

TEST(MoonTexture, UndecodablePictureIsAnError) {
  const std::vector<std::uint8_t> truncated(embedded::moon_png().begin(),
                                            embedded::moon_png().begin() + 100);
  const std::vector<std::uint8_t> not_png = {'G', 'I', 'F', '8', '9', 'a'};
  for (const auto& bytes : {truncated, not_png}) {
    auto texture = load_moon_texture(bytes, 57);
    ASSERT_FALSE(texture);
    EXPECT_EQ(texture.error().message, "Failed to decode embedded moon image");
  }
}

// The columns of the band y0..y1 that hold ink of `colour`'s hue (any pixel
// with green > 0 and red and blue 0, for the default green).
std::pair<std::int32_t, std::int32_t> green_ink_columns(const PixelBuffer& tile, std::int32_t y0,
                                                        std::int32_t y1) {
  std::int32_t left = static_cast<std::int32_t>(tile.width), right = -1;
  for (std::int32_t y = y0; y < y1; ++y) {
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(tile.width); ++x) {
      const std::uint32_t p = tile.pixel_at(x, y);
      if (green_of(p) > 0 && red_of(p) == 0 && blue_of(p) == 0) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
    }
  }
  return {left, right};
}

class MoonFace : public testing::Test {
 protected:
  PixelBuffer draw(std::uint32_t size, double illumination, std::string_view name,
                   const MoonConfig& config = {}) {
    const MoonFaceGeometry g = moon_face_geometry(size);
    PixelBuffer tile(size, size, true);
    std::fill(tile.pixels.begin(), tile.pixels.end(), 77);  // must be cleared
    draw_moon_face(tile, test_font(), g, uniform_texture(g.disc_size), 0.5, illumination, name,
                   config);
    return tile;
  }
};

TEST_F(MoonFace, SeparatorFrameAndCleared) {
  const PixelBuffer tile = draw(96, 50.0, "Full");
  const std::uint32_t dim = pack_rgb(0, 200, 0);
  EXPECT_EQ(tile.pixel_at(5, 62), 0u);
  EXPECT_EQ(tile.pixel_at(6, 62), dim);
  EXPECT_EQ(tile.pixel_at(89, 62), dim);
  EXPECT_EQ(tile.pixel_at(90, 62), 0u);
  EXPECT_EQ(tile.pixel_at(10, 10), 0u);
  EXPECT_EQ(tile.pixel_at(0, 0), pack_rgb(30, 30, 30));
  EXPECT_EQ(tile.pixel_at(95, 95), pack_rgb(160, 160, 160));

  MoonConfig zenburn;
  zenburn.theme = "ZenBurn";
  zenburn.palette = resolve_palette(zenburn);
  const PixelBuffer themed = draw(96, 50.0, "Full", zenburn);
  EXPECT_EQ(themed.pixel_at(0, 0), pack_rgb(35, 32, 28));
  EXPECT_EQ(themed.pixel_at(95, 95), pack_rgb(160, 145, 125));
}

TEST_F(MoonFace, LongNameIsShrunkToFitButNotFurther) {
  // At 16.4 px "Waning Crescent" is far wider than the 112 pixels between
  // the paddings of a 128-pixel tile.
  const PixelBuffer tile = draw(128, 10.0, "Waning Crescent");
  const MoonFaceGeometry g = moon_face_geometry(128);
  const auto [left, right] = green_ink_columns(tile, g.text_top, g.text_top + g.line_height);
  // Within the paddings of 8, give or take the glyphs' side bearings.
  EXPECT_GE(left, 6);
  EXPECT_LE(right, 121);
  EXPECT_GT(right - left, 100);  // shrunk by half pixels, not to the floor
}

TEST_F(MoonFace, PercentageIsRoundedAndKeepsItsSize) {
  // The rows of the percentage band.
  const auto band = [](const PixelBuffer& tile) {
    const MoonFaceGeometry g = moon_face_geometry(tile.width);
    const auto begin = tile.pixels.begin() + tile.offset(0, g.text_top + g.line_height);
    return std::vector<std::uint8_t>(begin, begin + tile.width * g.line_height * 4);
  };
  const auto shown_91 = band(draw(96, 91.12, "Wax Gib"));
  EXPECT_EQ(shown_91, band(draw(96, 91.49, "Wax Gib")));
  EXPECT_NE(shown_91, band(draw(96, 91.5, "Wax Gib")));
  // The same percentage with a long name beside it: only the name shrinks.
  EXPECT_EQ(band(draw(128, 91.12, "Waning Crescent")), band(draw(128, 91.12, "New")));
  const MoonFaceGeometry g = moon_face_geometry(96);
  const auto [left, right] =
      green_ink_columns(draw(96, 91.12, "Wax Gib"), g.text_top + g.line_height, 96 - 4);
  EXPECT_LT(left, right);
}

}  // namespace
}  // namespace quor::moon
