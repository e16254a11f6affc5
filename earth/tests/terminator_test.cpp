#include "earth/terminator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "embedded/earth_png.hpp"

namespace quor::earth {
namespace {

using namespace std::chrono;

sys_seconds utc(year_month_day date, int h, int m, int s) {
  return sys_days{date} + hours{h} + minutes{m} + seconds{s};
}

// A map whose every texel says where it is: red and green the column (low
// byte, high byte), blue the row.
EarthTexture coordinate_texture() {
  EarthTexture t;
  t.texture_width = 512;
  t.texture_height = 256;
  t.texels.resize(512 * 256 * 3);
  for (std::uint32_t r = 0; r < 256; ++r) {
    for (std::uint32_t q = 0; q < 512; ++q) {
      auto* texel = &t.texels[(r * 512 + q) * 3];
      texel[0] = static_cast<std::uint8_t>(q & 0xff);
      texel[1] = static_cast<std::uint8_t>(q >> 8);
      texel[2] = static_cast<std::uint8_t>(r);
    }
  }
  return t;
}

EarthTexture uniform_texture(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  EarthTexture t;
  t.texture_width = 512;
  t.texture_height = 256;
  t.texels.resize(512 * 256 * 3);
  for (std::size_t i = 0; i < t.texels.size(); i += 3) {
    t.texels[i] = r;
    t.texels[i + 1] = g;
    t.texels[i + 2] = b;
  }
  return t;
}

double map_longitude(std::uint32_t column, std::uint32_t cols) {
  return static_cast<double>(column) / cols * 360.0 - 180.0;
}
double map_latitude(std::uint32_t row, std::uint32_t rows) {
  return 90.0 - static_cast<double>(row) / rows * 180.0;
}

TEST(SubsolarPoint, KnownDates) {
  struct Case {
    sys_seconds when;
    double declination;
    double longitude;
  };
  const Case cases[] = {
      // Near the March equinox the sun is almost over the equator; at noon
      // UTC it stands 2 degrees west of Greenwich (the equation of time).
      {utc(2026y / March / 20, 12, 0, 0), -0.91, -2.04},
      // June solstice, midnight UTC: over the tropic, near the date line.
      {utc(2026y / June / 21, 0, 0, 0), 23.44, 179.64},
      // December solstice at 18:00 UTC.
      {utc(2025y / December / 21, 18, 0, 0), -23.44, -89.65},
  };
  for (const auto& c : cases) {
    const auto p = subsolar_point(c.when);
    const auto seconds = c.when.time_since_epoch().count();
    EXPECT_NEAR(p.declination, c.declination, 0.01) << seconds;
    EXPECT_NEAR(p.longitude, c.longitude, 0.01) << seconds;
  }
}

TEST(SubsolarPoint, DayOfYearAndSecondsCount) {
  // 29 February 2024 and 1 March 2025 are both day 60 of their year.
  const auto leap = subsolar_point(utc(2024y / February / 29, 6, 0, 0));
  const auto plain = subsolar_point(utc(2025y / March / 1, 6, 0, 0));
  EXPECT_EQ(leap.declination, plain.declination);
  EXPECT_EQ(leap.longitude, plain.longitude);
  // So 1 March is a day later in a leap year than in another.
  EXPECT_NE(subsolar_point(utc(2024y / March / 1, 6, 0, 0)).declination, plain.declination);

  // The sun moves 15 degrees west an hour, 0.125 degree in 30 seconds.
  const auto noon = subsolar_point(utc(2026y / May / 5, 12, 0, 0));
  const auto later = subsolar_point(utc(2026y / May / 5, 12, 0, 30));
  EXPECT_NEAR(noon.longitude - later.longitude, 0.125, 1e-9);
  EXPECT_EQ(noon.declination, later.declination);
}

TEST(LightFactor, DayNightAndTheBandBetween) {
  EXPECT_EQ(light_factor(1.0), 1.0);
  EXPECT_EQ(light_factor(0.0500001), 1.0);
  EXPECT_EQ(light_factor(-1.0), 0.15);
  EXPECT_EQ(light_factor(-0.0500001), 0.15);
  EXPECT_DOUBLE_EQ(light_factor(0.0), 0.575);
  // The smoothstep meets both ends.
  EXPECT_DOUBLE_EQ(light_factor(0.05), 1.0);
  EXPECT_DOUBLE_EQ(light_factor(-0.05), 0.15);
  EXPECT_LT(light_factor(-0.01), light_factor(0.01));
}

TEST(TerminatorMap, SamplesTheTextureColumnsAndRowsOfEachPixel) {
  const auto texture = coordinate_texture();
  struct Case {
    std::uint32_t width;
    std::uint32_t rows;
    std::uint32_t column;  // map column, pixel x - 2
    std::uint32_t row;     // map row, pixel y - top
    std::uint32_t texture_column;
    std::uint32_t texture_row;
  };
  const Case cases[] = {
      // A 96 tile draws 92 columns: longitude -180 to 176.09.
      {96, 71, 0, 0, 0, 0},
      {96, 71, 91, 70, 506, 252},
      {96, 71, 46, 35, 256, 126},
      // The popup of a 320 wide window: 316 columns, 158 rows.
      {320, 158, 315, 157, 510, 254},
      {320, 158, 1, 1, 1, 1},
      // Wider than the texture: neighbouring pixels share a texel.
      {1024, 510, 1019, 509, 511, 255},
      {1024, 510, 2, 2, 1, 1},
  };
  for (const auto& c : cases) {
    PixelBuffer buffer(c.width, c.width, true);
    // The sun overhead at the pixel's own point, so the texel is drawn as it is.
    const SubsolarPoint sun{map_latitude(c.row, c.rows), map_longitude(c.column, c.width - 4)};
    draw_terminator_map(buffer, texture, sun, 4, c.rows);
    const auto pixel = buffer.pixel_at(static_cast<int>(c.column + 2), static_cast<int>(c.row + 4));
    EXPECT_EQ(red_of(pixel) | green_of(pixel) << 8, c.texture_column)
        << c.width << " column " << c.column;
    EXPECT_EQ(blue_of(pixel), c.texture_row) << c.width << " row " << c.row;
  }
}

TEST(TerminatorMap, ShadesDayNightAndPolarRows) {
  const auto texture = uniform_texture(200, 100, 40);
  // June solstice, 12:00 UTC: the sun over the tropic of Cancer near
  // Greenwich; the north pole in daylight, the south pole in night.
  const auto sun = subsolar_point(utc(2026y / June / 21, 12, 0, 0));
  PixelBuffer buffer(96, 96, true);
  draw_terminator_map(buffer, texture, sun, 2, 71);
  const std::uint32_t day = pack_rgb(200, 100, 40);
  const std::uint32_t night = pack_rgb(30, 15, 6);  // 15 %, truncated
  for (int x = 2; x <= 93; ++x) {
    EXPECT_EQ(buffer.pixel_at(x, 2), day) << x;     // latitude +90
    EXPECT_EQ(buffer.pixel_at(x, 72), night) << x;  // latitude -87.5
  }
  // On the equator: noon at Greenwich (column 46), midnight at the date line.
  EXPECT_EQ(buffer.pixel_at(2 + 46, 2 + 35), day);
  EXPECT_EQ(buffer.pixel_at(2, 2 + 35), night);
  // Dawn and dusk lie a quarter turn away, with the band between.
  int band = 0;
  for (int x = 2; x <= 93; ++x) {
    const auto p = buffer.pixel_at(x, 2 + 35);
    if (p != day && p != night) {
      ++band;
      EXPECT_GT(red_of(p), 30);
      EXPECT_LT(red_of(p), 200);
    }
  }
  EXPECT_GE(band, 1);
  EXPECT_LE(band, 4);
}

TEST(TerminatorMap, AntipodeIsFifteenPercentTruncated) {
  const auto texture = uniform_texture(200, 7, 255);
  PixelBuffer buffer(96, 96, true);
  // The sun over the equator at longitude 0 puts map column 0 (longitude -180)
  // exactly opposite it on the equator row.
  draw_terminator_map(buffer, texture, {0.0, 0.0}, 0, 2);
  EXPECT_EQ(buffer.pixel_at(2, 1), pack_rgb(30, 1, 38));
  EXPECT_EQ(buffer.pixel_at(2 + 46, 1), pack_rgb(200, 7, 255));
}

TEST(TerminatorMap, WritesOnlyItsOwnRectangle) {
  const auto texture = uniform_texture(10, 20, 30);
  const std::uint32_t sentinel = pack_rgb(1, 2, 3);
  struct Case {
    std::uint32_t size;
    std::uint32_t top;
    std::uint32_t rows;
    bool lsb_first;
  };
  const Case cases[] = {
      {96, 2, 71, true},
      {96, 2, 71, false},
      // More rows than fit: only those inside the buffer.
      {64, 10, 200, true},
      {64, 63, 5, false},
      {64, 64, 5, true},
      // Nothing at all.
      {64, 2, 0, true},
      {4, 0, 4, true},
  };
  for (const auto& c : cases) {
    PixelBuffer buffer(c.size, c.size, c.lsb_first);
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        put_pixel(buffer, static_cast<int>(x), static_cast<int>(y), sentinel);
      }
    }
    draw_terminator_map(buffer, texture, {0.0, 0.0}, c.top, c.rows);
    for (std::uint32_t y = 0; y < c.size; ++y) {
      for (std::uint32_t x = 0; x < c.size; ++x) {
        const bool inside = c.size > 4 && x >= 2 && x + 2 < c.size && y >= c.top &&
                            y < std::uint64_t{c.top} + c.rows;
        const auto p = buffer.pixel_at(static_cast<int>(x), static_cast<int>(y));
        ASSERT_EQ(p != sentinel, inside) << "size " << c.size << " top " << c.top << " rows "
                                         << c.rows << " at " << x << "," << y;
      }
    }
  }
}

TEST(TerminatorMap, BothByteOrdersShowTheSameColours) {
  const auto texture = coordinate_texture();
  const auto sun = subsolar_point(utc(2026y / October / 3, 7, 45, 0));
  PixelBuffer lsb(200, 200, true);
  PixelBuffer msb(200, 200, false);
  draw_terminator_map(lsb, texture, sun, 4, 98);
  draw_terminator_map(msb, texture, sun, 4, 98);
  EXPECT_NE(lsb.pixels, msb.pixels);
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) {
      ASSERT_EQ(lsb.pixel_at(x, y), msb.pixel_at(x, y)) << x << "," << y;
    }
  }
  // The fourth byte of every pixel is 0.
  EXPECT_EQ(lsb.pixels[lsb.offset(50, 50) + 3], 0);
  EXPECT_EQ(msb.pixels[msb.offset(50, 50)], 0);
}

TEST(EarthTexture, DecodesTheEmbeddedMap) {
  const auto texture = decode_earth_texture(embedded::earth_png());
  ASSERT_TRUE(texture) << texture.error().message;
  EXPECT_EQ(texture->texture_width, 512u);
  EXPECT_EQ(texture->texture_height, 256u);
  EXPECT_EQ(texture->texels.size(), 512u * 256u * 3u);
}

TEST(EarthTexture, BrokenBytesGiveTheStartUpError) {
  const std::uint8_t truncated_png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0};
  const std::uint8_t not_a_picture[] = {'h', 'e', 'l', 'l', 'o'};
  for (const std::span<const std::uint8_t> bytes :
       {std::span<const std::uint8_t>(truncated_png), std::span<const std::uint8_t>(not_a_picture),
        std::span<const std::uint8_t>()}) {
    const auto texture = decode_earth_texture(bytes);
    ASSERT_FALSE(texture);
    EXPECT_TRUE(texture.error().message.starts_with("Failed to load embedded earth texture: "))
        << texture.error().message;
    EXPECT_GT(texture.error().message.size(), 40u);
  }
}

}  // namespace
}  // namespace quor::earth
