// The pictures reach a program through quor_embed and decode as the programs
// expect them.
#include <gtest/gtest.h>

#include "embedded/earth_png.hpp"
#include "embedded/moon_png.hpp"
#include "runtime/image.hpp"

namespace quor {
namespace {

TEST(EmbeddedPictures, DecodeToTheirDocumentedSizes) {
  struct Case {
    const char* name;
    std::span<const std::uint8_t> bytes;
    int width, height;
  };
  const Case cases[] = {
      {"earth", embedded::earth_png(), 512, 256},
      {"moon", embedded::moon_png(), 512, 512},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_image_format(c.bytes), ImageFormat::Png);
    auto image = decode_png(c.bytes);
    // ASSERT leaves the whole test, so a failed decode is not dereferenced below.
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->channels, 3);
  }
}

TEST(EmbeddedPictures, MoonIsADiscOnBlack) {
  auto moon = decode_png(embedded::moon_png());
  ASSERT_TRUE(moon);
  // Sums the three channels, so 0 means pure black and white gives 765. The row length of 512 and
  // the three channels are assumed here; the test above checks them.
  const auto at = [&](int x, int y) {
    const std::uint8_t* p = &moon->pixels[(static_cast<std::size_t>(y) * 512 + x) * 3];
    return p[0] + p[1] + p[2];
  };
  EXPECT_EQ(at(0, 0), 0);
  EXPECT_EQ(at(511, 511), 0);
  // At side 512 and fraction 0.94 the radius is 240.64, which puts the disc's top at 256 - 240.64
  // = 15.36: row 8 lies outside, row 30 inside.
  EXPECT_EQ(at(256, 8), 0) << "above the disc";
  EXPECT_GT(at(256, 256), 100) << "the disc's centre";
  EXPECT_GT(at(256, 30), 0) << "inside the northern limb";
}

}  // namespace
}  // namespace quor
