/*
 * Draws into small in-memory buffers and compares the pixels with values worked out by hand, so no
 * X server is involved. The third constructor argument picks the byte order, and pixel_at undoes
 * that order when it reads a colour back; bytes_at looks at the stored bytes instead, and the
 * clipping checks compare the whole pixels vector. A new buffer is expected to be all zero, so a
 * stray write shows up as a nonzero byte. The later tests build on the same buffer to check the
 * four bevel rings and the focus frame that sits just inside them.
 */
#include <gtest/gtest.h>

#include <array>

#include "runtime/draw.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor {
namespace {

// Reads the four stored bytes directly, bypassing pixel_at: if put_pixel and pixel_at made the
// same byte-order mistake, a round trip through both would hide it.
std::array<std::uint8_t, 4> bytes_at(const PixelBuffer& b, int x, int y) {
  const auto at = b.offset(x, y);
  return {b.pixels[at], b.pixels[at + 1], b.pixels[at + 2], b.pixels[at + 3]};
}

TEST(PixelBuffer, StoresPixelsInTheServerByteOrder) {
  PixelBuffer lsb(2, 2, true);
  PixelBuffer msb(2, 2, false);
  put_pixel(lsb, 1, 1, pack_rgb(255, 128, 0));
  put_pixel(msb, 1, 1, pack_rgb(255, 128, 0));
  // The three channel values differ, so any swap shows. With the least significant byte first the
  // order is blue, green, red, unused; with the most significant first it is unused, red, green,
  // blue.
  EXPECT_EQ(bytes_at(lsb, 1, 1), (std::array<std::uint8_t, 4>{0, 128, 255, 0}));
  EXPECT_EQ(bytes_at(msb, 1, 1), (std::array<std::uint8_t, 4>{0, 255, 128, 0}));
  EXPECT_EQ(lsb.pixel_at(1, 1), pack_rgb(255, 128, 0));
  EXPECT_EQ(msb.pixel_at(1, 1), pack_rgb(255, 128, 0));
  // The last pixel is the last 4 bytes.
  EXPECT_EQ(lsb.offset(1, 1), lsb.pixels.size() - 4);
}

TEST(PixelBuffer, HighByteOfTheColourIsIgnored) {
  PixelBuffer b(1, 1, true);
  put_pixel(b, 0, 0, 0xFF0A0B0C);
  EXPECT_EQ(bytes_at(b, 0, 0), (std::array<std::uint8_t, 4>{0x0A, 0x0B, 0x0C, 0}));
}

TEST(PixelBuffer, EveryWriterSkipsPixelsOutside) {
  struct Point {
    int x, y;
  };
  // (4, 0) and (0, 3) are one step past a 4x3 buffer. Without a check on x, (4, 0) would land on
  // (0, 1), inside the vector, which is why the whole buffer is compared below. The extreme pair
  // would overflow 32-bit offset arithmetic done before the range check.
  const Point outside[] = {{-1, 0}, {0, -1}, {4, 0}, {0, 3}, {INT32_MIN, INT32_MAX}};
  for (bool lsb : {true, false}) {
    PixelBuffer b(4, 3, lsb);
    for (const Point p : outside) {
      put_pixel(b, p.x, p.y, 0xFFFFFF);
      blend_pixel(b, p.x, p.y, 0xFFFFFF, 1.0f);
      put_pixel_scaled(b, p.x, p.y, 0xFFFFFF, 1.0f);
    }
    EXPECT_EQ(b.pixels, std::vector<std::uint8_t>(4 * 3 * 4, 0)) << "lsb " << lsb;
  }
}

TEST(PixelBuffer, BlendMixesInSinglePrecisionAndTruncates) {
  PixelBuffer b(1, 1, true);
  // Half of 255 is 127.5, and truncation gives 127 where rounding would give 128.
  blend_pixel(b, 0, 0, pack_rgb(255, 0, 0), 0.5f);
  EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(127, 0, 0));
  put_pixel(b, 0, 0, pack_rgb(10, 200, 90));
  blend_pixel(b, 0, 0, pack_rgb(1, 2, 3), 1.0f);
  EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(1, 2, 3));
  // Alpha outside 0..1 is not clamped, but the channels are.
  put_pixel(b, 0, 0, pack_rgb(100, 100, 100));
  // Going twice the way from 100 to each target gives 300 for red and -100 for green, clamped to
  // 255 and 0; blue starts at its target and stays at 100.
  blend_pixel(b, 0, 0, pack_rgb(200, 0, 100), 2.0f);
  EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(255, 0, 100));
}

TEST(PixelBuffer, ScaledPixelOverwritesWithTheScaledColour) {
  struct Case {
    float factor;
    std::uint32_t expected;
  };
  // At 0.5 the red 127.5 is cut to 127 while green is exactly 64. At 2.0 red and green pass 255
  // and saturate, and a negative factor ends at black instead of wrapping.
  const Case cases[] = {
      {0.5f, pack_rgb(127, 64, 0)},  {1.0f, pack_rgb(255, 128, 0)}, {0.0f, pack_rgb(0, 0, 0)},
      {2.0f, pack_rgb(255, 255, 0)}, {-1.0f, pack_rgb(0, 0, 0)},
  };
  for (const Case& c : cases) {
    PixelBuffer b(1, 1, false);
    put_pixel(b, 0, 0, 0xFFFFFF);  // white underneath is replaced, not mixed
    put_pixel_scaled(b, 0, 0, pack_rgb(255, 128, 0), c.factor);
    EXPECT_EQ(b.pixel_at(0, 0), c.expected) << "factor " << c.factor;
  }
  PixelBuffer b(1, 1, true);
  // 128/255 has no exact float value. The product with 255 must still come out as 128 in single
  // precision, because anything slightly below would be truncated to 127.
  put_pixel_scaled(b, 0, 0, pack_rgb(0, 255, 0), 128.0f / 255.0f);
  EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(0, 128, 0));
}

TEST(PixelBuffer, FillRectIsInclusiveAndClipped) {
  PixelBuffer b(5, 4, true);
  // Both corners belong to the rectangle, so clipping (3, 2)-(10, 10) to 5x4 leaves columns 3 and
  // 4 of rows 2 and 3.
  fill_rect(b, 3, 2, 10, 10, 0x112233);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) {
      const bool inside = x >= 3 && y >= 2;
      EXPECT_EQ(b.pixel_at(x, y), inside ? 0x112233u : 0u) << x << "," << y;
    }
  }
  PixelBuffer untouched(5, 4, true);
  fill_rect(untouched, 3, 0, 2, 3, 0xFFFFFF);  // x1 < x0
  fill_rect(untouched, 0, 3, 4, 2, 0xFFFFFF);  // y1 < y0
  fill_rect(untouched, -9, -9, -1, -1, 0xFFFFFF);
  EXPECT_EQ(untouched.pixels, std::vector<std::uint8_t>(5 * 4 * 4, 0));
  PixelBuffer one(5, 4, true);
  // The width x1 - x0 + 1 does not fit in 32 bits here, so the ends have to be clipped before any
  // such arithmetic.
  fill_rect(one, INT32_MIN, 1, INT32_MAX, 1, 0x0000FF);
  EXPECT_EQ(one.pixel_at(0, 1), 0x0000FFu);
  EXPECT_EQ(one.pixel_at(4, 1), 0x0000FFu);
  EXPECT_EQ(one.pixel_at(4, 2), 0u);
}

TEST(PixelBuffer, TruncationSaturates) {
  EXPECT_EQ(trunc_to_i32(-1.9f), -1);
  EXPECT_EQ(trunc_to_i32(1.9f), 1);
  // Converting NaN or an out-of-range float to an integer with a plain cast is undefined in C++,
  // so these results depend on explicit checks in trunc_to_i32.
  EXPECT_EQ(trunc_to_i32(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(trunc_to_i32(1e20f), INT32_MAX);
  EXPECT_EQ(trunc_to_i32(-1e20f), INT32_MIN);
}

// ---------------------------------------------------------------------------

struct RingColours {
  // Index 0 is the outermost ring and 3 the innermost. In both sets below the top and left sides
  // are the dark ones and the bottom and right sides the light ones.
  std::uint32_t top_left[4];
  std::uint32_t bottom_right[4];
};

const RingColours kDefaultRings{
    {pack_rgb(30, 30, 30), pack_rgb(38, 38, 38), pack_rgb(46, 46, 46), pack_rgb(55, 55, 55)},
    {pack_rgb(160, 160, 160), pack_rgb(146, 146, 146), pack_rgb(133, 133, 133),
     pack_rgb(120, 120, 120)}};
const RingColours kZenburnRings{
    {pack_rgb(35, 32, 28), pack_rgb(43, 39, 34), pack_rgb(51, 47, 41), pack_rgb(60, 55, 48)},
    {pack_rgb(160, 145, 125), pack_rgb(150, 136, 116), pack_rgb(140, 127, 108),
     pack_rgb(130, 118, 100)}};

TEST(Bevel, RingColoursAtCornersAndSidesForEverySize) {
  struct Set {
    const char* name;
    BevelColors colours;
    const RingColours& rings;
  };
  const Set sets[] = {{"default", kDefaultBevel, kDefaultRings},
                      {"zenburn", kZenburnBevel, kZenburnRings}};
  for (const Set& set : sets) {
    for (std::uint32_t size : {64u, 96u, 1024u}) {
      PixelBuffer b(size, size, true);
      // Green occurs in neither ring set, so a ring pixel left undrawn or a bevel that reaches too
      // far inward is noticed. The far corner is one past the last pixel and relies on clipping.
      fill_rect(b, 0, 0, static_cast<int>(size), static_cast<int>(size), 0x00FF00);
      draw_bevel(b, set.colours);
      const int last = static_cast<int>(size) - 1;
      const int mid = static_cast<int>(size) / 2;
      for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << set.name << " size " << size << " ring " << i);
        EXPECT_EQ(b.pixel_at(i, i), set.rings.top_left[i]);
        EXPECT_EQ(b.pixel_at(mid, i), set.rings.top_left[i]);
        EXPECT_EQ(b.pixel_at(i, mid), set.rings.top_left[i]);
        EXPECT_EQ(b.pixel_at(last - i, last - i), set.rings.bottom_right[i]);
        EXPECT_EQ(b.pixel_at(mid, last - i), set.rings.bottom_right[i]);
        EXPECT_EQ(b.pixel_at(last - i, mid), set.rings.bottom_right[i]);
        // Where the light and dark sides meet, the light side wins.
        EXPECT_EQ(b.pixel_at(last - i, i), set.rings.bottom_right[i]);
        EXPECT_EQ(b.pixel_at(i, last - i), set.rings.bottom_right[i]);
      }
      // The content inside the frame is untouched.
      EXPECT_EQ(b.pixel_at(4, 4), 0x00FF00u);
      EXPECT_EQ(b.pixel_at(last - 4, last - 4), 0x00FF00u);
    }
  }
}

TEST(Bevel, TinyAndEmptyBuffersDoNotOverrun) {
  // Below 8 pixels the rings of opposite sides run into each other. At size 3, ring 2's far corner
  // (last - 2) is pixel 0, yet (0, 0) must keep ring 0's 30. At size 1 the only pixel belongs to
  // both sides, and the light 160 wins.
  for (std::uint32_t size : {0u, 1u, 2u, 3u, 7u}) {
    PixelBuffer b(size, size, false);
    draw_bevel(b, kDefaultBevel);
    if (size > 0) {
      EXPECT_EQ(b.pixel_at(0, 0), size == 1 ? pack_rgb(160, 160, 160) : pack_rgb(30, 30, 30));
    }
  }
  // Row 1 is at once the bottom side of ring 0 (160) and the top side of ring 1 (38).
  PixelBuffer wide(20, 2, true);
  draw_bevel(wide, kDefaultBevel);
  // Ring 1 of a 2-row buffer is drawn over ring 0 by the rule of the sides.
  EXPECT_EQ(wide.pixel_at(10, 1), pack_rgb(38, 38, 38));
}

TEST(FocusFrame, TwoOutlinesJustInsideTheBevel) {
  // The odd size also selects the other byte order, through the size % 2 test below.
  for (const std::uint32_t size : {64u, 97u}) {
    PixelBuffer b(size, size, size % 2 == 0);
    draw_focus_frame(b, 0x00ff00);
    const auto far = static_cast<std::int32_t>(size) - 1;
    for (const std::int32_t inset : {4, 5}) {
      EXPECT_EQ(b.pixel_at(inset, inset), 0x00ff00u);
      EXPECT_EQ(b.pixel_at(far - inset, 30), 0x00ff00u);
      EXPECT_EQ(b.pixel_at(30, far - inset), 0x00ff00u);
    }
    // Offset 3 is the innermost bevel ring and 6 the first content pixel; neither may be touched
    // by the frame.
    for (const std::int32_t off : {3, 6}) {
      EXPECT_EQ(b.pixel_at(off, 30), 0u);
      EXPECT_EQ(b.pixel_at(30, far - off), 0u);
    }
  }
  PixelBuffer tiny(8, 8, true);
  // With 8 pixels the far edge for inset 4 is 7 - 4 = 3, so start and end have crossed.
  draw_focus_frame(tiny, 0xffffff);  // insets past the middle draw nothing wrong
  EXPECT_EQ(tiny.pixel_at(0, 0), 0u);
}

}  // namespace
}  // namespace quor
