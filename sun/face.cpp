/*
 * Renders the tile from scratch on each call and keeps nothing between calls. draw_sun_face
 * derives one geometry from the buffer height and passes it to the disc and ray helpers, which
 * compute each pixel's coverage from its distance to the shape and blend by it. Text goes through
 * draw_time_line, which finds a common height for a letter and its time. The order matters:
 * clearing comes first, and the bevel goes on last, over whatever reaches the border.
 */
#include "sun/face.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/sun_text.hpp"
#include "runtime/text.hpp"

namespace quor::sun {

namespace {

constexpr std::string_view kNoData = "NO DATA";
constexpr std::string_view kNoTime = "--:--";

void draw_disc(PixelBuffer& face, const SunFaceGeometry& g, std::uint32_t colour) {
  // Coverage falls from 1 to 0 between radius - 0.5 and radius + 0.5. With radius 7.5, a pixel at
  // distance 7 is full, one at 7.5 gets half and one at 8 gets none.
  const float edge = g.radius + 0.5f;
  for (std::int32_t dy = -g.disc_reach; dy <= g.disc_reach; ++dy) {
    for (std::int32_t dx = -g.disc_reach; dx <= g.disc_reach; ++dx) {
      const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      if (d > edge) continue;
      const float coverage = std::min(1.0f, std::max(0.0f, edge - d));
      if (coverage > 0) blend_pixel(face, g.disc_x + dx, g.disc_y + dy, colour, coverage);
    }
  }
}

// A segment with round ends: coverage falls off over one pixel around the
// half-width, measured from pixel corners (no half-pixel offset).
void draw_ray(PixelBuffer& face, float sx, float sy, float ex, float ey, float h,
              std::uint32_t colour) {
  // The box reaches h + 1 beyond the segment, more than the h + 0.5 at which coverage ends, so no
  // part of the soft rim is cut off.
  const auto x0 = static_cast<std::int32_t>(std::floor(std::min(sx, ex) - h - 1));
  const auto x1 = static_cast<std::int32_t>(std::ceil(std::max(sx, ex) + h + 1));
  const auto y0 = static_cast<std::int32_t>(std::floor(std::min(sy, ey) - h - 1));
  const auto y1 = static_cast<std::int32_t>(std::ceil(std::max(sy, ey) + h + 1));
  const float ux = ex - sx;
  const float uy = ey - sy;
  const float length2 = ux * ux + uy * uy;
  for (std::int32_t y = y0; y <= y1; ++y) {
    for (std::int32_t x = x0; x <= x1; ++x) {
      const float px = static_cast<float>(x);
      const float py = static_cast<float>(y);
      // t is the pixel's projection on the segment, 0 at the start and 1 at the end. Clamping it
      // makes pixels beyond an end measure to that end point, which rounds the caps. A segment of
      // no length would divide by zero, so it takes t = 0 and comes out as a dot.
      float t = length2 == 0 ? 0.0f : ((px - sx) * ux + (py - sy) * uy) / length2;
      t = std::clamp(t, 0.0f, 1.0f);
      const float dx = px - (sx + t * ux);
      const float dy = py - (sy + t * uy);
      const float d = std::sqrt(dx * dx + dy * dy);
      if (d >= 0.5f + h) continue;
      const float coverage = std::clamp(0.5f + h - d, 0.0f, 1.0f);
      if (coverage > 0) blend_pixel(face, x, y, colour, coverage);
    }
  }
}

void draw_rays(PixelBuffer& face, const SunFaceGeometry& g, std::uint32_t colour) {
  constexpr float kPi = std::numbers::pi_v<float>;
  for (int k = 0; k < 8; ++k) {
    // k = 0 points up; y grows downwards, so the rays go round clockwise.
    const float theta = static_cast<float>(k) * kPi / 4 - kPi / 2;
    const float c = std::cos(theta);
    const float s = std::sin(theta);
    draw_ray(face, g.ray_centre_x + g.ray_start * c, g.ray_centre_y + g.ray_start * s,
             g.ray_centre_x + g.ray_end * c, g.ray_centre_y + g.ray_end * s, g.ray_half_width,
             colour);
  }
}

// "R 06:55": the letter dim at the left, the time in the main colour at the
// right, the whole line's ink centred between y0 and y1.
void draw_time_line(PixelBuffer& face, const Font& font, std::string_view letter,
                    const std::optional<DayTime>& time, float s, float y0, float y1, float fallback,
                    std::uint32_t colour, std::uint32_t dim) {
  const std::string_view shown = time ? std::string_view(time->text()) : kNoTime;
  const float px = 18 * s;
  // Letter and time are measured as one string, so both get the same y even if their ink heights
  // differ.
  const float y = centered_text_y(font, fmt::format("{} {}", letter, shown), px, y0, y1, fallback);
  blend_text_at(face, font, letter, dim, px, 8 * s, y);
  blend_text_right(face, font, shown, colour, px, 8 * s, y);
}

}  // namespace

SunFaceGeometry sun_face_geometry(std::uint32_t size) {
  SunFaceGeometry g;
  const float w = static_cast<float>(size);
  g.s = w / 128.0f;
  g.radius = 10 * g.s;
  // Whole pixels for the disc, fractions for the rays: at size 96, s is 0.75, so the disc sits on
  // row 20 while the rays start from 20.25.
  g.disc_x = trunc_to_i32(w * 0.5f);
  g.disc_y = trunc_to_i32(27 * g.s);
  // Must cover radius + 0.5, where the disc's coverage ends; at size 96 the radius 7.5 gives a
  // reach of 9.
  g.disc_reach = static_cast<std::int32_t>(std::ceil(g.radius + 1));
  g.ray_centre_x = w * 0.5f;
  g.ray_centre_y = 27 * g.s;
  g.ray_start = 1.35f * g.radius;
  g.ray_end = 1.35f * g.radius + 8 * g.s;
  g.ray_half_width = 0.14f * g.radius;
  g.separator_y = trunc_to_i32(74 * g.s);
  const std::int32_t margin = trunc_to_i32(8 * g.s);
  g.separator_x0 = margin;
  // Mirrors the left margin with an inclusive end: size 96 has margin 6, so the line runs from
  // column 6 to 89.
  g.separator_x1 = static_cast<std::int32_t>(size) - 1 - margin;
  return g;
}

void draw_sun_face(PixelBuffer& face, const Font& font, const SunConfig& config,
                   const std::optional<SunRecord>& sun) {
  face.clear();
  // Height alone sets the scale and also the columns, so the buffer is expected to be square.
  const auto g = sun_face_geometry(face.height);
  const float s = g.s;
  const float h = static_cast<float>(face.height);
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;

  if (!sun) {
    const float px = 20 * s;
    const float y = centered_text_y(font, kNoData, px, 4, h - 4, 50 * s);
    blend_text_centered(face, font, kNoData, dim, px, y);
  } else {
    draw_disc(face, g, colour);
    draw_rays(face, g, colour);
    // The rise line is centred between the disc's lower surroundings and the separator, 45 to 74
    // at size 128.
    draw_time_line(face, font, "R", sun->rise, s, 27 * s + g.radius + 8 * s, 74 * s, 58 * s, colour,
                   dim);
    for (std::int32_t x = g.separator_x0; x <= g.separator_x1; ++x)
      put_pixel(face, x, g.separator_y, dim);
    // A label takes the bottom strip, so the set line's band then ends where the label starts: 75
    // to 106 at size 128, against 75 to 124 without one.
    draw_time_line(face, font, "S", sun->set, s, 74 * s + 1, config.label ? 106 * s : h - 4, 80 * s,
                   colour, dim);
  }
  // Outside the branch above, so the label also shows while there is no sun data.
  if (config.label) {
    blend_text_centered(face, font, format_label(*config.label), dim, 13 * s, 106 * s);
  }
  draw_bevel(face, config.palette.bevel);
}

}  // namespace quor::sun
