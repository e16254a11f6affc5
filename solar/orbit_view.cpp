/*
 * Paints the Sun, the orbit rings and the planet dots into a pixel buffer. draw_solar_tile clears
 * the buffer, has draw_orbit_view paint the scene and adds the bevel last, over whatever reaches
 * the edge. Rings and dots both take their radius from ring_radius, which keeps each dot on its
 * ring. Shapes are cut to the buffer before their loops start, and distances are measured from
 * pixel centres, at index + 0.5.
 */
#include "solar/orbit_view.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/draw.hpp"

namespace quor::solar {

namespace {

// ln(1 + 30.07 / 0.4): Neptune's orbit at the full radius.
constexpr double kLogScale = 4.3330333248717725;

// floor or ceil of a float as a pixel index, saturated; the range is then
// cut to the buffer, as pixels outside it are dropped anyway.
std::int64_t saturate(float v) {
  // NaN would pass through std::clamp, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  // The upper bound is the largest float below 2^31; floats are 128 apart there.
  return static_cast<std::int64_t>(std::clamp(v, -2147483648.0f, 2147483520.0f));
}

// Both ends are inclusive. A shape wholly outside the buffer, or an extent of 0, gives first >
// last and the loops do not run.
struct Span {
  std::int64_t first, last;
};
Span clip(float lo, float hi, std::uint32_t extent) {
  // clip(-3.2, 5.1, 96) rounds outward to -4 and 6, then gives {0, 6}.
  return {std::max<std::int64_t>(saturate(std::floor(lo)), 0),
          std::min<std::int64_t>(saturate(std::ceil(hi)), std::int64_t{extent} - 1)};
}

// Half the width of a ring's soft line, in pixels.
constexpr float kRingHalfWidth = 0.85f;

void ring_pixel(PixelBuffer& b, std::uint32_t colour, float cx, float R, std::int64_t x,
                std::int64_t y, float dy) {
  const float dx = static_cast<float>(x) + 0.5f - cx;
  const float d = std::abs(std::sqrt(dx * dx + dy * dy) - R);
  if (d >= kRingHalfWidth) return;
  // Ink falls off linearly: 0.45 on the line itself, 0.225 at 0.425 pixels from it, nothing at
  // 0.85.
  const float factor = (1.0f - d / kRingHalfWidth) * 0.45f;
  if (factor > 0.0f)
    put_pixel_scaled(b, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour, factor);
}

// Every pixel of the square around the ring whose centre lies within 0.85
// of it gets ink. Per row only the two stretches where the ring crosses it
// are visited (a pixel to spare at each end), not the disc inside.
void draw_ring(PixelBuffer& b, std::uint32_t colour, float cx, float cy, float R) {
  const Span xs = clip(cx - R - 1.5f, cx + R + 1.5f, b.width);
  const Span ys = clip(cy - R - 1.5f, cy + R + 1.5f, b.height);
  const float outer2 = (R + kRingHalfWidth) * (R + kRingHalfWidth);
  const float inner = R - kRingHalfWidth;
  for (std::int64_t y = ys.first; y <= ys.last; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    const float dy2 = dy * dy;
    // Rows beyond the outer edge must go before the square root below, which would be NaN for
    // them.
    if (dy2 >= outer2) continue;
    const float reach = std::sqrt(outer2 - dy2) + 1.0f;
    // For R = 10 and dy = 0.5, reach is 10.84 + 1 = 11.84 and hole 9.14 - 1 = 8.14, so the columns
    // between -8.14 and 8.14 are mostly skipped. Where the row misses the inner circle, hole is 0
    // and one stretch covers it all.
    const float hole = inner > 0 && dy2 < inner * inner ? std::sqrt(inner * inner - dy2) - 1.0f : 0;
    const auto visit = [&](float from, float to) {
      // The 0.5 taken off turns a position into the index of the pixel centred there.
      const std::int64_t first = std::max(xs.first, saturate(std::floor(cx + from - 0.5f)));
      const std::int64_t last = std::min(xs.last, saturate(std::ceil(cx + to - 0.5f)));
      for (std::int64_t x = first; x <= last; ++x) ring_pixel(b, colour, cx, R, x, y, dy);
    };
    if (hole > 0) {
      visit(-reach, -hole);
      visit(hole, reach);
    } else {
      visit(-reach, reach);
    }
  }
}

}  // namespace

float ring_radius(double a, float size) {
  // At size 96 the outermost radius is 42 and Earth's is 1.2528 / 4.3330 * 42 = 12.1 pixels. On a
  // linear scale Mercury would be half a pixel from the centre. Below size 12 the last factor
  // turns negative.
  return static_cast<float>(std::log(1.0 + a / 0.4) / kLogScale) * (0.5f * size - 6.0f);
}

float sun_radius(float size) {
  return std::max(size * 0.03125f, 2.0f);
}

float dot_radius(std::size_t planet, float size) {
  // At size 128 the radii are 1.6 and 2.2; at 96 both minimums apply, 1.5 and 2.0.
  return planet < kInnerPlanets ? std::max(1.6f * size / 128.0f, 1.5f)
                                : std::max(2.2f * size / 128.0f, 2.0f);
}

Point dot_centre(const PlanetPosition& planet, float cx, float cy, float size) {
  const float R = ring_radius(planet.a, size);
  const float theta = std::atan2(static_cast<float>(planet.y), static_cast<float>(planet.x));
  // Minus on y because rows count downward: a planet at longitude 90 degrees goes above the Sun.
  return {cx + R * std::cos(theta), cy - R * std::sin(theta)};
}

void draw_disc(PixelBuffer& b, std::uint32_t colour, float cx, float cy, float radius) {
  const Span xs = clip(cx - radius - 1.0f, cx + radius + 1.0f, b.width);
  const Span ys = clip(cy - radius - 1.0f, cy + radius + 1.0f, b.height);
  const float r2 = radius * radius;
  for (std::int64_t y = ys.first; y <= ys.last; ++y) {
    const float dy = static_cast<float>(y) + 0.5f - cy;
    for (std::int64_t x = xs.first; x <= xs.last; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float q = dx * dx + dy * dy;
      const auto px = static_cast<std::int32_t>(x);
      const auto py = static_cast<std::int32_t>(y);
      if (q <= r2) {
        put_pixel(b, px, py, colour);
        continue;
      }
      // For radius 2, a pixel centre 2.25 away gets 0.75, and one 3 or more away gets nothing.
      const float coverage = std::clamp(radius + 1.0f - std::sqrt(q), 0.0f, 1.0f);
      if (coverage > 0.0f) put_pixel_scaled(b, px, py, colour, coverage);
    }
  }
}

void draw_orbit_view(PixelBuffer& b, const SolarSnapshot& snapshot, std::uint32_t ring_colour,
                     float cx, float cy, float size) {
  // Rings go first so that the Sun and the dots cover them.
  for (const PlanetPosition& p : snapshot.planets) {
    const float R = ring_radius(p.a, size);
    // Also drops the zero and negative radii of very small views.
    if (R >= 1.0f) draw_ring(b, ring_colour, cx, cy, R);
  }
  draw_disc(b, kSunColor.packed(), cx, cy, sun_radius(size));
  for (std::size_t i = 0; i < kPlanetCount; ++i) {
    const PlanetPosition& p = snapshot.planets[i];
    const Point at = dot_centre(p, cx, cy, size);
    draw_disc(b, p.color.packed(), at.x, at.y, dot_radius(i, size));
  }
}

void draw_solar_tile(PixelBuffer& b, const SolarSnapshot& snapshot, const Palette& palette) {
  b.clear();
  const float size = static_cast<float>(b.width);
  draw_orbit_view(b, snapshot, palette.dim, 0.5f * size, 0.5f * size, size);
  draw_bevel(b, palette.bevel);
}

}  // namespace quor::solar
