// The orbit view: ring, Sun and dot radii at the small, default and largest
// sizes, the orientation of the view, the disc's interior and rim, a dot
// drawn over a ring, and the tile's bevel in both palettes.
#include <gtest/gtest.h>

#include <cmath>

#include "runtime/settings.hpp"
#include "solar/orbit_view.hpp"
#include "solar/settings.hpp"

namespace quor::solar {
namespace {

std::uint32_t scaled(Rgb c, float f) {
  PixelBuffer one(1, 1, true);
  put_pixel_scaled(one, 0, 0, c.packed(), f);
  return one.pixel_at(0, 0);
}

// Every planet in one direction, `degrees` from the equinox, on its ring.
SolarSnapshot all_at(double degrees) {
  SolarSnapshot s = snapshot_at(kJ2000);
  for (auto& p : s.planets) {
    p.x = p.r * std::cos(degrees * std::numbers::pi / 180);
    p.y = p.r * std::sin(degrees * std::numbers::pi / 180);
  }
  return s;
}

TEST(SolarOrbitView, RadiiAtTheThreeSizes) {
  struct Case {
    float size;
    float mercury, earth, neptune, sun, inner_dot, outer_dot;
  };
  const Case cases[] = {
      {64, 4.10f, 7.52f, 26.0f, 2, 1.5f, 2},
      {96, 6.56f, 12.14f, 42.0f, 3, 1.5f, 2},
      {1024, 79.0f, 146.3f, 506.0f, 32, 12.8f, 17.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    EXPECT_NEAR(ring_radius(planet_table[0].a, c.size), c.mercury, 0.05f);
    EXPECT_NEAR(ring_radius(planet_table[kEarth].a, c.size), c.earth, 0.05f);
    // Neptune's 30.07 AU reaches the full radius 0.5 size - 6.
    EXPECT_NEAR(ring_radius(30.07, c.size), 0.5f * c.size - 6, 1e-4f);
    EXPECT_NEAR(ring_radius(planet_table[7].a, c.size), c.neptune, 0.01f);
    EXPECT_FLOAT_EQ(sun_radius(c.size), c.sun);
    for (std::size_t i = 0; i < kPlanetCount; ++i)
      EXPECT_FLOAT_EQ(dot_radius(i, c.size), i < 4 ? c.inner_dot : c.outer_dot) << i;
  }
}

TEST(SolarOrbitView, EquinoxToTheRightAndNinetyDegreesUp) {
  for (const double degrees : {0.0, 90.0}) {
    SCOPED_TRACE(degrees);
    const SolarSnapshot s = all_at(degrees);
    PixelBuffer b(96, 96, true);
    draw_orbit_view(b, s, kDefaultDimColor.packed(), 48, 48, 96);
    for (std::size_t i = 0; i < kPlanetCount; ++i) {
      const Point at = dot_centre(s.planets[i], 48, 48, 96);
      const float R = ring_radius(s.planets[i].a, 96);
      if (degrees == 0) {
        EXPECT_FLOAT_EQ(at.y, 48);
        EXPECT_FLOAT_EQ(at.x, 48 + R);
      } else {
        EXPECT_NEAR(at.x, 48, 1e-5f);
        EXPECT_NEAR(at.y, 48 - R, 1e-5f);
      }
      // The pixel under the centre carries the planet's colour, unless the
      // next planet's dot (drawn later) covers it.
      if (i == 7 || ring_radius(s.planets[i + 1].a, 96) - R > 4) {
        EXPECT_EQ(b.pixel_at(static_cast<int>(at.x), static_cast<int>(at.y)),
                  s.planets[i].color.packed())
            << s.planets[i].name;
      }
    }
    // The Sun in the middle.
    EXPECT_EQ(b.pixel_at(48, 48), kSunColor.packed());
    EXPECT_EQ(b.pixel_at(47, 47), kSunColor.packed());
  }
}

TEST(SolarOrbitView, DiscInteriorAndRim) {
  PixelBuffer b(24, 24, true);
  const Rgb c{200, 100, 50};
  draw_disc(b, c.packed(), 10.5f, 10.5f, 1.5f);
  EXPECT_EQ(b.pixel_at(10, 10), c.packed());
  EXPECT_EQ(b.pixel_at(11, 10), c.packed());       // 1 from the centre
  EXPECT_EQ(b.pixel_at(12, 10), scaled(c, 0.5f));  // 2 away: coverage 0.5
  EXPECT_EQ(b.pixel_at(13, 10), 0u);               // 3 away: none
  // The rim replaces what lay beneath, it does not blend with it.
  PixelBuffer white(24, 24, true);
  for (int y = 0; y < 24; ++y)
    for (int x = 0; x < 24; ++x) put_pixel(white, x, y, 0xffffff);
  draw_disc(white, c.packed(), 10.5f, 10.5f, 1.5f);
  EXPECT_EQ(white.pixel_at(12, 10), scaled(c, 0.5f));
  // A disc off the buffer draws nothing and does not fail.
  PixelBuffer empty(8, 8, true);
  draw_disc(empty, c.packed(), -40, 1e9f, 3);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(empty.pixel_at(x, y), 0u);
}

TEST(SolarOrbitView, RingsAreFaintAndDotsCoverThem) {
  const SolarSnapshot s = all_at(0);
  PixelBuffer rings(96, 96, true);
  draw_orbit_view(rings, s, Rgb{0, 200, 0}.packed(), 48, 48, 96);
  // Straight below the Sun (no dot there), Earth's ring at 45 % at most.
  const float R = ring_radius(s.planets[kEarth].a, 96);
  const int y = static_cast<int>(48 + R);
  const std::uint32_t ring = rings.pixel_at(47, y);
  EXPECT_GT(green_of(ring), 0);
  EXPECT_LE(green_of(ring), 90);
  EXPECT_EQ(red_of(ring), 0);
  // Earth's dot sits on its own ring: its rim pixels there are the dot's
  // colour at its coverage, the ring beneath is gone.
  const Point at = dot_centre(s.planets[kEarth], 48, 48, 96);
  const int rim_x = static_cast<int>(at.x);
  const float dx = static_cast<float>(rim_x) + 0.5f - at.x;
  const float dy = 46.5f - at.y;
  const float coverage = std::clamp(1.5f + 1 - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
  ASSERT_GT(coverage, 0.0f);
  ASSERT_LT(coverage, 1.0f);
  PixelBuffer bare(96, 96, true);
  draw_orbit_view(bare, all_at(180), Rgb{0, 200, 0}.packed(), 48, 48, 96);
  EXPECT_NE(bare.pixel_at(rim_x, 46), 0u);  // a ring pixel when the dots are elsewhere
  EXPECT_EQ(rings.pixel_at(rim_x, 46), scaled(s.planets[kEarth].color, coverage));
}

TEST(SolarOrbitView, RingsMatchAScanOfTheWholeSquare) {
  // Each ring pixel by the rule itself, over the square around the ring: a
  // soft line 0.85 to each side of the radius, 45 % at its centre.
  const auto reference = [](PixelBuffer& b, std::uint32_t colour, float cx, float cy, float R) {
    for (int y = static_cast<int>(std::floor(cy - R - 1.5f)); y <= std::ceil(cy + R + 1.5f); ++y)
      for (int x = static_cast<int>(std::floor(cx - R - 1.5f)); x <= std::ceil(cx + R + 1.5f);
           ++x) {
        const float dx = static_cast<float>(x) + 0.5f - cx;
        const float dy = static_cast<float>(y) + 0.5f - cy;
        const float d = std::abs(std::sqrt(dx * dx + dy * dy) - R);
        if (d < 0.85f && (1.0f - d / 0.85f) * 0.45f > 0.0f)
          put_pixel_scaled(b, x, y, colour, (1.0f - d / 0.85f) * 0.45f);
      }
  };
  const Rgb ring{0, 200, 0};
  // The view's centre at whole and fractional pixels, inside and partly
  // outside the buffer, at several scales.
  const float centres[][2] = {{48, 48}, {47.3f, 50.8f}, {10, 90}, {-20.5f, 40.25f}, {130, -7}};
  for (const float size : {64.0f, 96.0f, 200.0f, 1024.0f}) {
    for (const auto& c : centres) {
      SCOPED_TRACE(::testing::Message() << size << " at " << c[0] << "," << c[1]);
      const SolarSnapshot s = snapshot_at(kJ2000);
      PixelBuffer got(120, 100, true);
      draw_orbit_view(got, s, ring.packed(), c[0], c[1], size);
      PixelBuffer want(120, 100, true);
      for (const auto& p : s.planets) {
        const float R = ring_radius(p.a, size);
        if (R >= 1) reference(want, ring.packed(), c[0], c[1], R);
      }
      draw_disc(want, kSunColor.packed(), c[0], c[1], sun_radius(size));
      for (std::size_t i = 0; i < kPlanetCount; ++i) {
        const Point at = dot_centre(s.planets[i], c[0], c[1], size);
        draw_disc(want, s.planets[i].color.packed(), at.x, at.y, dot_radius(i, size));
      }
      EXPECT_EQ(got.pixels, want.pixels);
    }
  }
}

TEST(SolarTile, BevelInBothPalettes) {
  struct Case {
    const char* theme_line;
    Rgb top_left[4], bottom_right[4];
  };
  const Case cases[] = {
      {"",
       {{30, 30, 30}, {38, 38, 38}, {46, 46, 46}, {55, 55, 55}},
       {{160, 160, 160}, {146, 146, 146}, {133, 133, 133}, {120, 120, 120}}},
      {"theme = zEnBuRn",
       {{35, 32, 28}, {43, 39, 34}, {51, 47, 41}, {60, 55, 48}},
       {{160, 145, 125}, {150, 136, 116}, {140, 127, 108}, {130, 118, 100}}},
      {"theme = zenburns",
       {{30, 30, 30}, {38, 38, 38}, {46, 46, 46}, {55, 55, 55}},
       {{160, 160, 160}, {146, 146, 146}, {133, 133, 133}, {120, 120, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.theme_line);
    const SolarConfig config = settings::parse(solar_settings(), c.theme_line);
    PixelBuffer tile(96, 96, true);
    draw_solar_tile(tile, snapshot_at(kJ2000), config.palette);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(tile.pixel_at(i, 60), c.top_left[i].packed()) << i;
      EXPECT_EQ(tile.pixel_at(60, i), c.top_left[i].packed()) << i;
      EXPECT_EQ(tile.pixel_at(95 - i, 60), c.bottom_right[i].packed()) << i;
      EXPECT_EQ(tile.pixel_at(60, 95 - i), c.bottom_right[i].packed()) << i;
    }
    EXPECT_EQ(tile.pixel_at(48, 48), kSunColor.packed());
  }
}

TEST(SolarTile, RingsInTheDimColourAndTheWholeTileRedrawn) {
  const SolarConfig config = settings::parse(solar_settings(), "dim_color = 0, 0, 250");
  PixelBuffer tile(96, 96, true);
  for (int y = 0; y < 96; ++y)
    for (int x = 0; x < 96; ++x) put_pixel(tile, x, y, 0xffffff);
  draw_solar_tile(tile, all_at(0), config.palette);
  // Left of the Sun on the middle row: only rings, in blue, over black.
  int ring_pixels = 0;
  for (int x = 5; x < 44; ++x) {
    const std::uint32_t p = tile.pixel_at(x, 47);
    EXPECT_EQ(red_of(p), 0) << x;
    EXPECT_EQ(green_of(p), 0) << x;
    ring_pixels += blue_of(p) > 0;
  }
  EXPECT_GE(ring_pixels, 8);
}

}  // namespace
}  // namespace quor::solar
