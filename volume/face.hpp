#pragma once
// quorVolume's tile, laid out on a grid of 128 by 128 units scaled to the
// buffer: the level bar with its label (the percentage, MUTE or NO MIXER)
// on the left, the column of buttons [+], speaker, optional microphone and
// [-] on the right. The shapes are drawn with four anti-aliased blending
// primitives; the hit test uses the same rows as the drawing.
#include <cstdint>
#include <optional>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "volume/mixer.hpp"
#include "volume/settings.hpp"

namespace quor::volume {

struct FaceRegion {
  enum Kind { Plus, Mute, Mic, Minus, Bar };
  Kind kind = Plus;
  std::uint32_t level = 0;  // Bar only: the level a click there sets

  friend bool operator==(const FaceRegion&, const FaceRegion&) = default;
};

// --- Blending primitives ---------------------------------------------------
// Coordinates and widths in pixels; colours packed. A pixel's alpha is
// clamp(coverage x opacity, 0, 1); each channel becomes
// round(colour x alpha + old x (1 - alpha)), halves away from zero. Pixels
// outside the buffer and pixels without coverage are left alone.

// Coverage: the area of the pixel's square inside the rectangle (corners in
// either order).
void blend_rect(PixelBuffer& buffer, std::uint32_t colour, float x0, float y0, float x1, float y1,
                float opacity);
// A segment of width w with round ends.
void blend_line(PixelBuffer& buffer, std::uint32_t colour, float x0, float y0, float x1, float y1,
                float w, float opacity);
// A filled triangle, corners in either order, fully opaque.
void blend_triangle(PixelBuffer& buffer, std::uint32_t colour, float ax, float ay, float bx,
                    float by, float cx, float cy);
// An arc of radius r and width w from angle `start` to `end` (radians, y
// down: pi/2 points down).
void blend_arc(PixelBuffer& buffer, std::uint32_t colour, float cx, float cy, float r, float w,
               float start, float end, float opacity);

// --- The face --------------------------------------------------------------

// The row of button k of n (3, or 4 with the mic button) in units:
// 2 + k(g + 2) to that + g, g = (124 - 2(n - 1)) / n.
struct ButtonRow {
  float top;
  float bottom;
};
ButtonRow button_row(int k, int rows);

// What a press at tile pixel (x, y) hits: a button of the column (77 to 126
// units across), else the bar area (6 to 72 across, 4 to 96 down) with the
// level of that height (max at the top 4 units, 0 at the bottom 4), else
// nothing.
std::optional<FaceRegion> volume_hit_test(float x, float y, std::uint32_t max, bool mic_button,
                                          float scale);

// Draws the whole tile: focus ring, bar frame and fill, label, buttons,
// separators, bevel. `pressed` draws that button (or the bar frame) lit.
void draw_volume_face(PixelBuffer& buffer, const VolumeConfig& config, const Font& font,
                      const MixerState& state, std::optional<FaceRegion> pressed, bool focused);

}  // namespace quor::volume
