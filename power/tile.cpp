/*
 * Paints the tile in layers. draw_power_tile derives one TileGeometry from the buffer width,
 * clears the buffer, then draws label, rule, one of the two icons and finally the frame. The icons
 * walk a bounding box of whole pixels, turn each pixel's distance from an edge into a coverage of
 * 0 to 1, and hand it to write with the colour. No state outlives a call except the pixels in the
 * buffer.
 */
#include "power/tile.hpp"

#include <algorithm>
#include <cmath>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::power {

namespace {

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

std::int32_t floor_i(float v) {
  return static_cast<std::int32_t>(std::floor(v));
}
std::int32_t ceil_i(float v) {
  return static_cast<std::int32_t>(std::ceil(v));
}
float f(std::int32_t v) {
  return static_cast<float>(v);
}

// Distance of the integer offset (dx, dy) from the centre, the square root
// taken of the exact integer sum.
float distance(std::int32_t dx, std::int32_t dy) {
  return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}

void write(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour,
           float coverage) {
  // Zero coverage leaves the pixel alone, so a shape's bounding box can overlap earlier parts
  // without disturbing them.
  if (coverage > 0) put_pixel_scaled(buffer, x, y, colour, coverage);
}

void draw_power_symbol(PixelBuffer& buffer, const TileGeometry& g, std::uint32_t colour) {
  const float r = g.radius;
  const float t = g.stroke;
  // Rounding up keeps the edge's outer half pixel inside the box: radius 16.5 gives offsets -17 to
  // 17.
  const std::int32_t n = ceil_i(r);
  for (std::int32_t dy = -n; dy <= n; ++dy) {
    for (std::int32_t dx = -n; dx <= n; ++dx) {
      // -dy / d is the cosine of the angle from straight up, and 0.866 is cos 30. Offset (12, -16)
      // gives 16 / 20 = 0.8 and is drawn; (-4, -20) gives about 0.98 and is skipped.
      const float d = distance(dx, dy);
      // The gap: 30 degrees each side of straight up.
      if (dy < 0 && d > 0.1f && -f(dy) / d > 0.866f) continue;
      write(buffer, g.cx + dx, g.cy + dy, colour, ring_coverage(d, r, t));
    }
  }
  // The bar fades only sideways; its top and bottom rows are hard. With stroke 2.25 the centre
  // column is full and its neighbours get 1.625 - 1 = 0.625.
  for (std::int32_t y = g.cy - n; y <= g.cy; ++y)
    for (std::int32_t x = floor_i(f(g.cx) - t / 2); x <= ceil_i(f(g.cx) + t / 2); ++x)
      write(buffer, x, y, colour, clamp01(t / 2 + 0.5f - std::abs(f(x - g.cx))));
}

void draw_padlock(PixelBuffer& buffer, const TileGeometry& g, std::uint32_t colour) {
  const float r = g.radius;
  const float t = g.stroke;
  const float cx = f(g.cx);
  const float xb0 = cx - 0.75f * r;
  const float xb1 = cx + 0.75f * r;
  const float yb0 = f(g.cy) - 0.1f * r;
  const float body_height = 1.2f * r;
  const float yb1 = yb0 + body_height;

  // Body: a rectangle with corners rounded at radius t.
  for (std::int32_t y = floor_i(yb0); y <= ceil_i(yb1); ++y) {
    for (std::int32_t x = floor_i(xb0); x <= ceil_i(xb1); ++x) {
      const float fx = f(x);
      const float fy = f(y);
      // The nearest edge decides. At 128 px the bottom edge is 89.2, so row 89 gets 89.2 - 89 +
      // 0.5 = 0.7.
      float coverage = std::min({clamp01(fx - xb0 + 0.5f), clamp01(xb1 - fx + 0.5f),
                                 clamp01(fy - yb0 + 0.5f), clamp01(yb1 - fy + 0.5f)});
      const bool left = fx < xb0 + t;
      const bool right = fx > xb1 - t;
      const bool top = fy < yb0 + t;
      const bool bottom = fy > yb1 - t;
      // Only the four t by t corner squares are rounded. At 128 px pixel (48, 63) is about 3.75
      // from the corner centre (50.5, 65.8), beyond 3.5, so it stays undrawn.
      if ((left || right) && (top || bottom)) {
        const float ccx = left ? xb0 + t : xb1 - t;
        const float ccy = top ? yb0 + t : yb1 - t;
        const float dist = std::hypot(fx - ccx, fy - ccy);
        if (dist > t + 0.5f) continue;
        coverage = std::min(coverage, clamp01(t + 0.5f - dist));
      }
      write(buffer, x, y, colour, coverage);
    }
  }

  // Keyhole: a circle over a slot narrowing downwards, cut to pure black
  // with hard edges.
  const float yk = yb0 + 0.4f * body_height;
  const float rk = 0.22f * r;
  const float ys0 = yk + rk / 2;
  const float ys1 = yb0 + 0.82f * body_height;
  for (std::int32_t y = floor_i(yb0); y <= ceil_i(yb1); ++y) {
    for (std::int32_t x = floor_i(xb0); x <= ceil_i(xb1); ++x) {
      const float fx = f(x);
      const float fy = f(y);
      const float dk = std::hypot(fx - cx, fy - yk);
      const float circle = dk < rk + 0.5f ? clamp01(rk + 0.5f - dk) : 0.0f;
      float slot = 0;
      if (fy >= ys0 && fy <= ys1) {
        // Half the slot's width, shrinking linearly from 0.55 rk at ys0 to 60% of that at ys1.
        const float w = 0.55f * rk * (1 - 0.4f * (fy - ys0) / (ys1 - ys0));
        const float off = std::abs(fx - cx);
        if (w + 0.5f > off) slot = clamp01(w + 0.5f - off);
      }
      // Runs after the body because it blackens pixels the body has filled; any coverage above 0
      // counts as a full hit.
      if (circle > 0 || slot > 0) put_pixel(buffer, x, y, 0);
    }
  }

  // Shackle: the upper half of a ring standing on the body's top edge.
  const float rs = 0.6f * r;
  const std::int32_t m = ceil_i(rs);
  // A whole row for the centre keeps the ring's offsets integers: at 128 px yb0 is 62.8 and the
  // centre row 62.
  const std::int32_t sy = trunc_to_i32(yb0);
  for (std::int32_t dy = -m; dy <= 0; ++dy)
    for (std::int32_t dx = -m; dx <= m; ++dx)
      write(buffer, g.cx + dx, sy + dy, colour, ring_coverage(distance(dx, dy), rs, t));

  // Legs joining the shackle to the body, left first.
  for (const float xc : {cx - rs + t / 2, cx + rs - t / 2}) {
    for (std::int32_t y = floor_i(yb0); y <= ceil_i(yb0 + t); ++y) {
      for (std::int32_t x = floor_i(xc - t / 2); x <= ceil_i(xc + t / 2); ++x) {
        const float fy = f(y);
        write(buffer, x, y, colour,
              std::min({clamp01(t / 2 + 0.5f - std::abs(f(x) - xc)), clamp01(fy - yb0 + 0.5f),
                        clamp01(yb0 + t + 0.5f - fy)}));
      }
    }
  }
}

}  // namespace

TileGeometry tile_geometry(std::uint32_t size) {
  TileGeometry g;
  g.scale = static_cast<float>(size) / 128;
  const float s = g.scale;
  g.label_top = 6 * s;
  g.label_px = 16 * s;
  // Truncation, not rounding: at 96 px the rule row is 16.5, hence 16, and cy is 48.75, hence 48.
  g.rule_row = trunc_to_i32(22 * s);
  const std::int32_t margin = trunc_to_i32(8 * s);
  g.rule_first = margin;
  g.rule_last = static_cast<std::int32_t>(size) - 1 - margin;
  g.cx = static_cast<std::int32_t>(size / 2);
  g.cy = trunc_to_i32(65 * s);
  g.radius = 22 * s;
  g.stroke = std::max(3 * s, 2.0f);
  return g;
}

float ring_coverage(float d, float outer, float stroke) {
  if (d < outer - stroke - 0.5f || d > outer + 0.5f) return 0;
  // The smaller of the outer and inner fades. For outer 22 and stroke 3, d = 22 and d = 19 both
  // give 0.5, and d = 20 gives 1.
  return std::min(clamp01(outer + 0.5f - d), clamp01(d - (outer - stroke) + 0.5f));
}

void draw_power_tile(PixelBuffer& buffer, const Font& font, const PowerConfig& config) {
  const TileGeometry g = tile_geometry(buffer.width);
  const Palette& palette = config.palette;
  // Needed on every redraw, since uncovered pixels are skipped and a previous icon would otherwise
  // show through.
  buffer.clear();

  draw_glyphs(buffer, font,
              layout_text(font, "PWR", g.label_px,
                          {0, g.label_top, static_cast<float>(buffer.width), Align::center}),
              palette.dim);
  for (std::int32_t x = g.rule_first; x <= g.rule_last; ++x)
    put_pixel_scaled(buffer, x, g.rule_row, palette.dim, 1);

  if (config.icon == "lock")
    draw_padlock(buffer, g, palette.color);
  else
    draw_power_symbol(buffer, g, palette.color);

  // Comes last so the frame lies over anything drawn at the border.
  draw_bevel(buffer, palette.bevel);
}

}  // namespace quor::power
