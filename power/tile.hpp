#pragma once
// quorPowerControl's tile: "PWR" at the top in the dim colour, a rule under
// it, a power symbol (a ring open at the top with a bar) or a padlock in the
// main colour, and the bevel frame. Drawn whole into the buffer; nothing but
// the size, the font and the settings' icon and palette reaches it.
#include <cstdint>

#include "power/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::power {

// Everything in single precision from the tile side, as drawn.
struct TileGeometry {
  float scale = 1;      // size / 128
  float label_top = 6;  // top of the label's layout box
  float label_px = 16;  // the label's pixel size
  std::int32_t rule_row = 22;
  std::int32_t rule_first = 8;  // first and last column of the rule
  std::int32_t rule_last = 119;
  std::int32_t cx = 64;  // the icon's centre
  std::int32_t cy = 65;
  float radius = 22;  // the ring's outer radius
  float stroke = 3;   // never below 2 pixels
};

TileGeometry tile_geometry(std::uint32_t size);

// The coverage of a pixel at distance `d` from a ring's centre: the ring
// runs from `outer` - `stroke` to `outer`, its edges anti-aliased over half
// a pixel each side; 0 outside.
float ring_coverage(float d, float outer, float stroke);

// The whole tile, from a cleared buffer (its width is the tile side).
void draw_power_tile(PixelBuffer& buffer, const Font& font, const PowerConfig& config);

}  // namespace quor::power
