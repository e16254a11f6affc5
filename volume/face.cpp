/*
 * Paints the tile by working out how much of each pixel a shape covers and mixing the shape's
 * colour over what the buffer already holds, so the order of drawing decides what ends up on top.
 * Positions are written in tile units and multiplied by height / 128 on the way to pixels, while
 * the hit test divides by its scale to come back to units. Drawing and hit test share button_row
 * and must also agree on which button each row holds. Spans limit the loops to the buffer, and
 * blend_px makes the final bounds check.
 */
#include "volume/face.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::volume {

namespace {

// Shared by the fill of a muted bar, a microphone of unknown state and the separators, so a change
// here shows in all three.
constexpr float kFaintOpacity = 0.35f;
constexpr float kSmallLabel = 14.96f;  // units: NO MIXER and five-character levels
constexpr float kLabel = 22.0f;

// Rounds before the cast, which would otherwise cut the fraction off. Colour 200 over 100 at alpha
// 0.35 gives 70 + 65 = 135.
std::uint8_t mix(std::uint8_t colour, std::uint8_t old, float a) {
  const float v = std::round(static_cast<float>(colour) * a + static_cast<float>(old) * (1.0f - a));
  return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
}

void blend_px(PixelBuffer& buffer, std::int64_t x, std::int64_t y, std::uint32_t colour,
              float coverage, float opacity) {
  // Written as a negation so that a NaN coverage is rejected too.
  if (!(coverage > 0.0f) || x < 0 || y < 0 || x >= buffer.width || y >= buffer.height) return;
  const float a = std::clamp(coverage * opacity, 0.0f, 1.0f);
  const auto xi = static_cast<std::int32_t>(x);
  const auto yi = static_cast<std::int32_t>(y);
  const std::uint32_t old = buffer.pixel_at(xi, yi);
  put_pixel(buffer, xi, yi,
            pack_rgb(mix(red_of(colour), red_of(old), a), mix(green_of(colour), green_of(old), a),
                     mix(blue_of(colour), blue_of(old), a)));
}

// The pixel columns (or rows) from floor(lo) to ceil(hi), kept within the
// buffer so that a huge or misplaced shape costs nothing.
struct Span {
  std::int64_t first;
  std::int64_t last;
};
// Both ends are inclusive, and last may equal extent, one past the buffer, which blend_px then
// skips. From 2.3 to 5.1 the span is 2 to 6. Clamping comes before the cast because converting an
// out-of-range float to an integer is undefined. A shape wholly outside, or a NaN bound, gives 0
// to -1, over which the loops run no times.
Span span(float lo, float hi, std::uint32_t extent) {
  const float first = std::max(std::floor(lo), 0.0f);
  const float last = std::min(std::ceil(hi), static_cast<float>(extent));
  if (!(first <= last)) return {0, -1};
  return {static_cast<std::int64_t>(first), static_cast<std::int64_t>(last)};
}

float clamp01(float v) {
  return std::clamp(v, 0.0f, 1.0f);
}

void draw_label(PixelBuffer& buffer, const Font& font, const MixerState& state,
                const Palette& palette, float v) {
  std::string text;
  float px = kLabel * v;
  std::uint32_t colour = palette.dim;
  // A missing level wins over the muted flag, so MUTE appears only when there is a reading.
  if (!state.level) {
    text = "NO MIXER";
    px = kSmallLabel * v;
  } else if (state.muted) {
    text = "MUTE";
  } else {
    text = std::to_string(*state.level) + "%";
    // "100%" has four characters and keeps the large size; "1000%" has five and takes the small
    // one.
    if (text.size() >= 5) px = kSmallLabel * v;
    colour = palette.color;
  }
  thread_local std::vector<GlyphPosition> glyphs;
  // This first layout, at y 0, only measures the ink; the second places it. With v = 1 and ink
  // from 3 to 17 the middle is 10, so y0 becomes 99 and the ink lands on 102 to 116, centred on
  // 109.
  layout_text(font, text, px, {0, 0, 4096.0f, Align::center}, glyphs);
  std::optional<float> top;
  float bottom = 0;
  for (const auto& g : glyphs) {
    // Glyphs without pixels, such as the space in NO MIXER, must not count towards the ink's
    // height.
    if (g.width == 0 || g.height == 0) continue;
    top = top ? std::min(*top, g.y) : g.y;
    bottom = std::max(bottom, g.y + static_cast<float>(g.height));
  }
  // The ink centred between 94 and 124 units.
  const float y0 = top ? 109.0f * v - (*top + bottom) / 2.0f : 94.0f * v;
  const float width = std::trunc(std::max(74.0f * v, 1.0f));
  layout_text(font, text, px, {0, y0, width, Align::center}, glyphs);
  // Centring in 74 units puts the text's middle at 37; the shift brings it to 39, the middle of
  // the bar's frame (12 to 66).
  for (auto& g : glyphs) g.x += 2.0f * v;
  blend_glyphs(buffer, font, glyphs, colour);
}

// Every proportion is a fraction of the icon size m, measured from the left edge l and the
// vertical centre cy; only the line width w comes in separately.
void draw_speaker(PixelBuffer& b, std::uint32_t colour, float cx, float cy, float m, float w,
                  bool muted) {
  const float l = cx - 0.5f * m;
  blend_rect(b, colour, l, cy - 0.16f * m, l + 0.22f * m, cy + 0.16f * m, 1.0f);
  // The cone starts half a pixel inside the body, so that their softened edges overlap and leave
  // no seam.
  const float neck = l + 0.22f * m - 0.5f;
  blend_triangle(b, colour, neck, cy - 0.16f * m, l + 0.46f * m, cy - 0.36f * m, l + 0.46f * m,
                 cy + 0.36f * m);
  // The cone is a four-cornered shape, split into two triangles along the diagonal from the neck's
  // top to the lower right corner.
  blend_triangle(b, colour, neck, cy - 0.16f * m, l + 0.46f * m, cy + 0.36f * m, neck,
                 cy + 0.16f * m);
  if (muted) {
    const float xc = l + 0.76f * m;
    const float r = 0.17f * m;
    blend_line(b, colour, xc - r, cy - r, xc + r, cy + r, w, 1.0f);
    blend_line(b, colour, xc - r, cy + r, xc + r, cy - r, w, 1.0f);
  } else {
    // Two sound waves around a point inside the cone. Angle 0 points right, so -0.7 to 0.7 opens
    // about 40 degrees to either side of it.
    for (const float radius : {0.26f * m, 0.44f * m})
      blend_arc(b, colour, l + 0.41f * m, cy, radius, w, -0.7f, 0.7f, 1.0f);
  }
}

void draw_mic(PixelBuffer& b, std::uint32_t colour, float opacity, float cx, float cy, float m,
              float w, bool slash) {
  // The capsule is one thick line: its round ends add 0.13 m, so it reaches from 0.42 m above the
  // centre to 0.10 m below.
  blend_line(b, colour, cx, cy - 0.29f * m, cx, cy - 0.03f * m, 0.26f * m, opacity);
  // With y pointing down, 0 to pi is the lower half of the circle: the cradle. The two short lines
  // after it extend its ends upwards, and the stem starts at its lowest point, 0.04 m + 0.26 m =
  // 0.30 m.
  blend_arc(b, colour, cx, cy + 0.04f * m, 0.26f * m, w, 0.0f, std::numbers::pi_v<float>, opacity);
  for (const float side : {-0.26f * m, 0.26f * m})
    blend_line(b, colour, cx + side, cy + 0.04f * m, cx + side, cy - 0.06f * m, w, opacity);
  blend_line(b, colour, cx, cy + 0.30f * m, cx, cy + 0.44f * m, w, opacity);
  blend_line(b, colour, cx - 0.18f * m, cy + 0.44f * m, cx + 0.18f * m, cy + 0.44f * m, w, opacity);
  if (slash) {
    // The slash has to follow the icon it cuts. The gap is three line widths wide and the slash
    // one, which leaves one width of colour 0 on each side. The gap is opaque even when the icon
    // is faint, or the icon would show through.
    const float x0 = cx - 0.36f * m, y0 = cy - 0.38f * m;
    const float x1 = cx + 0.36f * m, y1 = cy + 0.34f * m;
    blend_line(b, 0, x0, y0, x1, y1, 3.0f * w, 1.0f);  // cuts a gap through the icon
    blend_line(b, colour, x0, y0, x1, y1, w, opacity);
  }
}

}  // namespace

void blend_rect(PixelBuffer& buffer, std::uint32_t colour, float x0, float y0, float x1, float y1,
                float opacity) {
  const float xmin = std::min(x0, x1), xmax = std::max(x0, x1);
  const float ymin = std::min(y0, y1), ymax = std::max(y0, y1);
  // The last pixel touched is ceil(xmax - 1). From 2.5 to 5.25 the columns are 2 to 5, covered by
  // 0.5, 1, 1 and 0.25; an edge at exactly 5 ends with column 4.
  const Span xs = span(xmin, xmax - 1.0f, buffer.width);
  const Span ys = span(ymin, ymax - 1.0f, buffer.height);
  for (std::int64_t py = ys.first; py <= ys.last; ++py) {
    const float fy = static_cast<float>(py);
    const float cover_y = std::min(fy + 1.0f, ymax) - std::max(ymin, fy);
    if (!(cover_y > 0.0f)) continue;
    for (std::int64_t px = xs.first; px <= xs.last; ++px) {
      const float fx = static_cast<float>(px);
      const float cover_x = std::min(fx + 1.0f, xmax) - std::max(xmin, fx);
      if (cover_x > 0.0f) blend_px(buffer, px, py, colour, cover_x * cover_y, opacity);
    }
  }
}

void blend_line(PixelBuffer& buffer, std::uint32_t colour, float x0, float y0, float x1, float y1,
                float w, float opacity) {
  // The soft edge reaches half a pixel beyond w / 2, so the searched box must be larger than the
  // line itself.
  const float grow = w / 2.0f + 1.0f;
  const Span xs = span(std::min(x0, x1) - grow, std::max(x0, x1) + grow, buffer.width);
  const Span ys = span(std::min(y0, y1) - grow, std::max(y0, y1) + grow, buffer.height);
  const float dx = x1 - x0, dy = y1 - y0;
  const float len2 = dx * dx + dy * dy;
  for (std::int64_t py = ys.first; py <= ys.last; ++py) {
    const float cy = static_cast<float>(py) + 0.5f;
    for (std::int64_t px = xs.first; px <= xs.last; ++px) {
      const float cx = static_cast<float>(px) + 0.5f;
      // Position of the nearest point along the segment, 0 at the start and 1 at the end. Clamping
      // it is what rounds the ends. A segment of length zero would divide by zero, so it is drawn
      // as a dot.
      const float s = len2 == 0.0f ? 0.0f : clamp01(((cx - x0) * dx + (cy - y0) * dy) / len2);
      const float d = std::hypot(cx - (x0 + s * dx), cy - (y0 + s * dy));
      // Coverage falls from 1 to 0 over one pixel around the edge: with w = 3 it is full up to a
      // distance of 1, half at 1.5 and gone at 2.
      blend_px(buffer, px, py, colour, clamp01(w / 2.0f + 0.5f - d), opacity);
    }
  }
}

void blend_triangle(PixelBuffer& buffer, std::uint32_t colour, float ax, float ay, float bx,
                    float by, float cx, float cy) {
  const Span xs = span(std::min({ax, bx, cx}), std::max({ax, bx, cx}), buffer.width);
  const Span ys = span(std::min({ay, by, cy}), std::max({ay, by, cy}), buffer.height);
  const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
  // The sign of the area tells which way round the corners run; multiplying by it makes distances
  // positive inside for both orders.
  const float sign = area < 0.0f ? -1.0f : 1.0f;
  const auto distance = [sign](float px, float py, float x0, float y0, float x1, float y1) {
    // Two corners in the same place give an edge of length zero; the floor keeps the division from
    // yielding NaN.
    const float len = std::max(std::hypot(x1 - x0, y1 - y0), 0.000001f);
    return sign * ((x1 - x0) * (py - y0) - (y1 - y0) * (px - x0)) / len;
  };
  for (std::int64_t py = ys.first; py <= ys.last; ++py) {
    const float y = static_cast<float>(py) + 0.5f;
    for (std::int64_t px = xs.first; px <= xs.last; ++px) {
      const float x = static_cast<float>(px) + 0.5f;
      // The nearest edge decides: the smallest distance is positive only inside all three edges,
      // and a pixel centre right on an edge gets half coverage.
      const float d = std::min({distance(x, y, ax, ay, bx, by), distance(x, y, bx, by, cx, cy),
                                distance(x, y, cx, cy, ax, ay)});
      blend_px(buffer, px, py, colour, clamp01(d + 0.5f), 1.0f);
    }
  }
}

void blend_arc(PixelBuffer& buffer, std::uint32_t colour, float cx, float cy, float r, float w,
               float start, float end, float opacity) {
  const float reach = r + w / 2.0f + 1.0f;
  const Span xs = span(cx - reach, cx + reach, buffer.width);
  const Span ys = span(cy - reach, cy + reach, buffer.height);
  for (std::int64_t py = ys.first; py <= ys.last; ++py) {
    const float dy = static_cast<float>(py) + 0.5f - cy;
    for (std::int64_t px = xs.first; px <= xs.last; ++px) {
      const float dx = static_cast<float>(px) + 0.5f - cx;
      const float angle = std::atan2(dy, dx);
      // atan2 returns -pi to pi, so start and end must lie in that range with start no greater
      // than end; an arc across the leftward direction needs two calls. The ends are cut along the
      // radius without softening.
      if (angle < start || angle > end) continue;
      const float coverage = clamp01(w / 2.0f + 0.5f - std::abs(std::hypot(dx, dy) - r));
      blend_px(buffer, px, py, colour, coverage, opacity);
    }
  }
}

// Three rows are 40 units high with tops at 2, 44 and 86; four are 29.5 high with tops at 2, 33.5,
// 65 and 96.5. Both end at 126. The result is in units, so callers scale it themselves.
ButtonRow button_row(int k, int rows) {
  const float g = (124.0f - 2.0f * static_cast<float>(rows - 1)) / static_cast<float>(rows);
  const float top = 2.0f + static_cast<float>(k) * (g + 2.0f);
  return {top, top + g};
}

std::optional<FaceRegion> volume_hit_test(float x, float y, std::uint32_t max, bool mic_button,
                                          float scale) {
  const float ux = x / scale;
  const float uy = y / scale;
  const int rows = mic_button ? 4 : 3;
  if (ux >= 77.0f && ux <= 126.0f) {
    for (int k = 0; k < rows; ++k) {
      const ButtonRow row = button_row(k, rows);
      // The two units between rows belong to no button, and a press there hits nothing.
      if (uy >= row.top && uy <= row.bottom) {
        if (k == 0) return FaceRegion{FaceRegion::Plus};
        if (k == 1) return FaceRegion{FaceRegion::Mute};
        // With three rows k = 2 is already the last, so Mic can only come out of four.
        if (k == rows - 1) return FaceRegion{FaceRegion::Minus};
        return FaceRegion{FaceRegion::Mic};
      }
    }
  }
  // The area is wider than the drawn frame (12 to 66), which makes the bar easier to hit. At uy =
  // 50 the fraction is 42 / 84 = 0.5, so a max of 150 gives level 75.
  if (ux >= 6.0f && ux <= 72.0f && uy >= 4.0f && uy <= 96.0f) {
    const float f = clamp01((92.0f - uy) / 84.0f);
    return FaceRegion{FaceRegion::Bar,
                      static_cast<std::uint32_t>(std::round(static_cast<float>(max) * f))};
  }
  return std::nullopt;
}

void draw_volume_face(PixelBuffer& buffer, const VolumeConfig& config, const Font& font,
                      const MixerState& state, std::optional<FaceRegion> pressed, bool focused) {
  const Palette& palette = config.palette;
  const std::uint32_t main = palette.color;
  const std::uint32_t dim = palette.dim;
  const float v = static_cast<float>(buffer.height) / 128.0f;
  // Frame lines stay at least one pixel thick on tiles smaller than 128 pixels.
  const float t = std::max(v, 1.0f);
  const auto is_pressed = [&](FaceRegion::Kind kind) { return pressed && pressed->kind == kind; };

  // Must come first, since all later shapes blend with what is in the buffer.
  buffer.clear();
  if (focused) draw_focus_frame(buffer, main);

  const std::uint32_t frame = is_pressed(FaceRegion::Bar) ? main : dim;
  blend_rect(buffer, frame, 12 * v, 8 * v, 66 * v, 8 * v + t, 1.0f);
  blend_rect(buffer, frame, 12 * v, 92 * v - t, 66 * v, 92 * v, 1.0f);
  blend_rect(buffer, frame, 12 * v, 8 * v, 12 * v + t, 92 * v, 1.0f);
  blend_rect(buffer, frame, 66 * v - t, 8 * v, 66 * v, 92 * v, 1.0f);

  // At least 1, because the level is divided by it.
  const auto max = static_cast<float>(std::max<std::uint64_t>(config.max, 1));
  if (state.level) {
    // Frame thickness plus a gap. At v = 1 it is 3, so the fill has 78 units between 11 and 89,
    // and level 75 of 150 fills from 50 down to 89. A level above the maximum stops at a full bar.
    const float pad = std::max(2 * v, 1.0f) + t;
    const float yb = 92 * v - pad;
    const float inner = yb - (8 * v + pad);
    const float f = std::min(1.0f, static_cast<float>(*state.level) / max);
    if (state.muted)
      blend_rect(buffer, dim, 12 * v + pad, yb - f * inner, 66 * v - pad, yb, kFaintOpacity);
    else
      blend_rect(buffer, main, 12 * v + pad, yb - f * inner, 66 * v - pad, yb, 1.0f);
    // A bar that goes beyond 100 gets a tick on each side where 100% lies: with a maximum of 150
    // at y = 89 - 52 = 37.
    if (config.max > 100) {
      const float y100 = yb - inner * 100.0f / max;
      blend_rect(buffer, dim, 8 * v, y100 - t / 2, 12 * v, y100 + t / 2, 1.0f);
      blend_rect(buffer, dim, 66 * v, y100 - t / 2, 70 * v, y100 + t / 2, 1.0f);
    }
  }
  draw_label(buffer, font, state, palette, v);

  const int rows = config.mic_button ? 4 : 3;
  for (int k = 0; k < rows; ++k) {
    const ButtonRow row = button_row(k, rows);
    const float g = row.bottom - row.top;
    const float cx = 101.5f * v;
    const float cy = (row.top + row.bottom) / 2.0f * v;
    // The icon's square is limited by the column's width or the row's height: 40 units with three
    // rows, 29.5 with four.
    const float box = std::min(49.0f * v, g * v);
    const float m = 0.72f * box;
    const float lw = std::max(0.09f * m, 1.5f);
    // Must match the order in volume_hit_test, or a press would act on a different button from the
    // one drawn there.
    const FaceRegion::Kind kind = k == 0          ? FaceRegion::Plus
                                  : k == 1        ? FaceRegion::Mute
                                  : k == rows - 1 ? FaceRegion::Minus
                                                  : FaceRegion::Mic;
    const bool lit = is_pressed(kind);
    switch (kind) {
      case FaceRegion::Plus:
      case FaceRegion::Minus: {
        const std::uint32_t colour = lit ? main : dim;
        const float n = 0.26f * box;
        const float half = std::max(0.12f * box, 2.0f) / 2.0f;
        blend_rect(buffer, colour, cx - n, cy - half, cx + n, cy + half, 1.0f);
        if (kind == FaceRegion::Plus)
          blend_rect(buffer, colour, cx - half, cy - n, cx + half, cy + n, 1.0f);
        break;
      }
      case FaceRegion::Mute:
        draw_speaker(buffer, lit || state.muted ? main : dim, cx, cy, m, lw, state.muted);
        break;
      case FaceRegion::Mic:
        // Tests whether the state is known, not whether the microphone is muted. Unknown is drawn
        // faint and without a slash, and must be handled before the value is read below.
        if (!state.mic_muted)
          draw_mic(buffer, lit ? main : dim, lit ? 1.0f : kFaintOpacity, cx, cy, m, lw, false);
        else
          draw_mic(buffer, lit || *state.mic_muted ? main : dim, 1.0f, cx, cy, m, lw,
                   *state.mic_muted);
        break;
      case FaceRegion::Bar:
        break;
    }
    // A separator runs through the middle of the two-unit gap under each row but the last.
    if (k < rows - 1) {
      const float ys = (row.bottom + 1.0f) * v;
      blend_rect(buffer, dim, 77 * v, ys - 0.5f, 126 * v, ys + 0.5f, kFaintOpacity);
    }
  }
  blend_rect(buffer, dim, 76 * v - 0.5f, 6 * v, 76 * v + 0.5f, 122 * v, kFaintOpacity);
  draw_bevel(buffer, palette.bevel);
}

}  // namespace quor::volume
