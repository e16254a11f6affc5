/*
 * Paints one complete tile from a power reading and keeps nothing between calls. The buffer is
 * cleared first, then takes either a centred message or the ring, sign, separator and label, in
 * that order. Vertical places and sizes follow from the buffer's height, and the width only
 * centres things and ends the separator. Positions are computed in float and turned into whole
 * pixels late, by the small rounding helpers.
 */
#include "battery/face.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::battery {

namespace {

constexpr float kTwoPi = 6.2831855f;

// Rounded half away from zero, saturated to 32 bits.
std::int32_t round_i32(float value) {
  return trunc_to_i32(std::round(value));
}

std::int32_t floor_i32(float value) {
  return trunc_to_i32(std::floor(value));
}

std::int32_t ceil_i32(float value) {
  return trunc_to_i32(std::ceil(value));
}

void draw_ring(PixelBuffer& b, float cx, float cy, float d, float fraction, std::uint32_t colour) {
  const float outer = 40 * d;
  const float inner = 24 * d;
  // The dark arc in radians, starting at 12 o'clock: a fraction of 0.75 leaves a quarter turn,
  // about 1.57.
  const float empty = (1 - fraction) * kTwoPi;
  const bool full = fraction >= kFullRing;
  // The box is rounded outwards with a pixel to spare, so the soft outer edge, which reaches half
  // a pixel past the radius, is not cut off.
  const std::int32_t y0 = floor_i32(cy - outer - 1), y1 = ceil_i32(cy + outer + 1);
  const std::int32_t x0 = floor_i32(cx - outer - 1), x1 = ceil_i32(cx + outer + 1);
  for (std::int32_t y = y0; y <= y1; ++y) {
    for (std::int32_t x = x0; x <= x1; ++x) {
      const float dx = static_cast<float>(x) + 0.5f - cx;
      const float dy = static_cast<float>(y) + 0.5f - cy;
      const float dist = std::sqrt(dx * dx + dy * dy);
      // Each edge fades over one pixel of distance: with outer = 40, a distance of 39.5 gives 1,
      // 40 gives 0.5 and 40.5 gives 0.
      float a =
          std::clamp(outer - dist + 0.5f, 0.0f, 1.0f) * std::clamp(dist - inner + 0.5f, 0.0f, 1.0f);
      if (a <= 0) continue;
      if (!full) {
        // 0 at 12 o'clock, growing clockwise.
        float angle = std::atan2(dx, -dy);
        // atan2 is negative on the left half; adding a turn makes 9 o'clock three quarters of a
        // turn, so one comparison with empty is enough.
        if (angle < 0) angle += kTwoPi;
        if (angle < empty) {
          // The leading edge is softened over one pixel of arc.
          const float m = 1 / std::max(dist, 1.0f);
          // Farther than m before the lit arc the ring stays dark; within m it ramps up, so a
          // pixel m / 2 short of the arc gets half its coverage.
          if (angle <= empty - m) continue;
          a *= 1 - (empty - angle) / m;
        }
      }
      put_pixel_scaled(b, x, y, colour, a);
    }
  }
}

}  // namespace

void draw_battery_face(PixelBuffer& b, const Font& font, const BatteryConfig& config,
                       const PowerStatus& status) {
  b.clear();
  const float d = static_cast<float>(b.height) / 128.0f;
  const float cx = static_cast<float>(b.width) / 2.0f;
  const float cy = 52 * d;
  const std::uint32_t main = config.palette.color;
  const std::uint32_t dim = config.palette.dim;

  if (status.source == StatusSource::none || !status.percent) {
    const float px = 20 * d;
    const float w = text_width(font, "NO DATA", px);
    draw_text(b, font, "NO DATA", dim, px, cx - w / 2,
              static_cast<float>(b.height) / 2 - 10 * d - 2);
  } else {
    const double f = std::clamp(*status.percent / 100.0, 0.0, 1.0);
    const float fraction = std::min(static_cast<float>(f), 1.0f);
    // At zero the ring is skipped altogether, because the softened edge would still light a faint
    // sliver just before 12 o'clock.
    if (fraction > 0) draw_ring(b, cx, cy, d, fraction, main);

    if (status.state == ChargeState::charging || status.state == ChargeState::discharging) {
      // The lower bounds keep the sign legible on small tiles: at height 64, d is 0.5, so half is
      // 7 and thick is 1.
      const float half = std::max(14 * d, 3.0f);
      const float thick = std::max(2 * d, 1.0f);
      fill_rect(b, round_i32(cx - half), round_i32(cy - thick), round_i32(cx + half),
                round_i32(cy + thick), main);
      // A plus is the minus already drawn with an upright bar added.
      if (status.state == ChargeState::charging) {
        fill_rect(b, round_i32(cx - thick), round_i32(cy - half), round_i32(cx + thick),
                  round_i32(cy + half), main);
      }
    }

    const std::int32_t margin = trunc_to_i32(8 * d);
    const std::int32_t row = trunc_to_i32(96 * d);
    fill_rect(b, margin, row, static_cast<std::int32_t>(b.width) - 1 - margin, row, dim);

    const std::string text =
        fmt::format("{} {}%", status.source == StatusSource::ups ? "UPS" : "BAT",
                    shown_percent(*status.percent));
    const float px = 16 * d;
    const float w = text_width(font, text, px);
    draw_text(b, font, text, main, px, cx - w / 2, 102 * d);
  }
  draw_bevel(b, config.palette.bevel);
}

}  // namespace quor::battery
