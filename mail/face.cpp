/*
 * Draws the mail tile: an envelope at the top right, a separator line, and up to three rows of
 * label and unread count. All positions come from one geometry computed from the buffer's width,
 * so the face scales with the tile. Shapes are smoothed by turning each pixel's distance from an
 * edge into a coverage between 0 and 1, which scales the colour written there.
 */
#include "mail/face.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::mail {

namespace {

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

// A rectangle outline `w` wide inside the box, its edges anti-aliased.
void draw_envelope_outline(PixelBuffer& buffer, const TileGeometry& g, std::uint32_t colour) {
  // Turns a signed distance inside an edge into coverage: 0 at half a pixel outside, 0.5 on the
  // edge, 1 from half a pixel inside.
  const auto r = [](float d) { return clamp01(d + 0.5f); };
  const float w = g.stroke;
  for (auto y = static_cast<std::int32_t>(std::floor(g.top)) - 1;
       y <= static_cast<std::int32_t>(std::ceil(g.bottom)) + 1; ++y) {
    for (auto x = static_cast<std::int32_t>(std::floor(g.left)) - 1;
         x <= static_cast<std::int32_t>(std::ceil(g.right)) + 1; ++x) {
      const float fx = static_cast<float>(x);
      const float fy = static_cast<float>(y);
      const float outer =
          std::min({r(fy - g.top), r(g.bottom - fy), r(fx - g.left), r(g.right - fx)});
      const float inner = std::min(
          {r(fy - g.top - w), r(g.bottom - fy - w), r(fx - g.left - w), r(g.right - fx - w)});
      // Full box minus the box shrunk by the stroke leaves the band. With a stroke of 1.5, pixels
      // 0, 1 and 2 inside an edge get 0.5, 1 and 0, which add up to the stroke.
      const float coverage = (1 - inner) * outer;
      if (coverage > 0) put_pixel_scaled(buffer, x, y, colour, coverage);
    }
  }
}

}  // namespace

// Lengths are designed for a 128-pixel tile and scaled by u. At 128 the margin is 8, the envelope
// spans x 98 to 120 around 109, and the text rows start at 32, 62 and 92.
TileGeometry tile_geometry(std::uint32_t size) {
  TileGeometry g;
  const float s = static_cast<float>(size);
  g.u = s / 128;
  g.margin = trunc_to_i32(8 * g.u);
  const float half_width = 11 * g.u;
  g.centre_x =
      static_cast<float>(static_cast<std::int32_t>(size) - g.margin - trunc_to_i32(half_width));
  g.left = g.centre_x - half_width;
  g.right = g.centre_x + half_width;
  const float centre_y = static_cast<float>(trunc_to_i32(14 * g.u));
  const float half_height = 0.35f * 22 * g.u;
  g.top = centre_y - half_height;
  g.bottom = centre_y + half_height;
  // The floor keeps the outline visible on smaller tiles: at 96 the scaled stroke would be 1.155,
  // so 1.5 is used.
  g.stroke = std::max(0.07f * 22 * g.u, 1.5f);
  g.apex_y = centre_y + 0.15f * half_height;
  g.separator_row = trunc_to_i32(26 * g.u);
  for (int i = 0; i < 3; ++i) g.row_top[i] = 32 * g.u + 30 * g.u * static_cast<float>(i);
  g.text_px = 18 * g.u;
  g.label_x = static_cast<float>(g.margin) + 2 * g.u;
  g.count_right = s - static_cast<float>(g.margin) - 2 * g.u;
  return g;
}

void draw_aa_line(PixelBuffer& buffer, float x0, float y0, float x1, float y1, float thickness,
                  std::uint32_t colour) {
  const float dx = x1 - x0;
  const float dy = y1 - y0;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line this short has no usable direction, and the divisions by length below need it nonzero.
  if (length < 0.001f) return;
  const float half = thickness / 2 + 0.5f;
  for (auto y = static_cast<std::int32_t>(std::floor(std::min(y0, y1))) - 2;
       y <= static_cast<std::int32_t>(std::ceil(std::max(y0, y1))) + 2; ++y) {
    for (auto x = static_cast<std::int32_t>(std::floor(std::min(x0, x1))) - 2;
         x <= static_cast<std::int32_t>(std::ceil(std::max(x0, x1))) + 2; ++x) {
      const float px = static_cast<float>(x) - x0;
      const float py = static_cast<float>(y) - y0;
      // Position of the pixel along the line, 0 at the start and 1 at the end; half a pixel beyond
      // either end is still considered.
      const float s = (dx * px + dy * py) / (length * length);
      if (s < -0.5f / length || s > 1 + 0.5f / length) continue;
      const float d = std::abs(px * (-dy / length) + py * (dx / length));
      if (d > half) continue;
      const float end = s < 0   ? clamp01(s * length + 0.5f)
                        : s > 1 ? clamp01((1 - s) * length + 0.5f)
                                : 1.0f;
      const float value = clamp01(half - d) * end;
      if (value > 0.01f) put_pixel_scaled(buffer, x, y, colour, value);
    }
  }
}

void draw_mail_tile(PixelBuffer& buffer, const Font& font, const MailConfig& config,
                    const UnreadCounts& counts) {
  const TileGeometry g = tile_geometry(buffer.width);
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  // The envelope follows the total, not the rows shown below it.
  const std::uint32_t icon = counts.total > 0 ? main : dim;
  buffer.clear();

  draw_envelope_outline(buffer, g, icon);
  const float flap = 0.8f * g.stroke;
  draw_aa_line(buffer, g.left, g.top, g.centre_x, g.apex_y, flap, icon);
  draw_aa_line(buffer, g.right, g.top, g.centre_x, g.apex_y, flap, icon);

  const auto last_column = static_cast<std::int32_t>(buffer.width) - g.margin - 1;
  for (std::int32_t x = g.margin; x <= last_column; ++x)
    put_pixel_scaled(buffer, x, g.separator_row, dim, 1);

  const std::size_t rows = std::min<std::size_t>(3, config.dirs.size());
  for (std::size_t i = 0; i < rows; ++i) {
    // The counts may be shorter than the configured folders; a folder without one shows a dim 0
    // rather than reading past the end.
    const std::uint64_t n = i < counts.counts.size() ? counts.counts[i] : 0;
    const std::uint32_t colour = n > 0 ? main : dim;
    draw_text_at(buffer, font, shown_label(config.dirs[i].label), colour, g.text_px, g.label_x,
                 g.row_top[i]);
    draw_text_right(buffer, font, std::to_string(n), colour, g.text_px, g.count_right,
                    g.row_top[i]);
  }
  draw_bevel(buffer, config.palette.bevel);
}

}  // namespace quor::mail
