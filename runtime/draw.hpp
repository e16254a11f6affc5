#pragma once
// Shared frame drawing: the 4-pixel bevel round a tile or popup (its colour
// sets are in palette.hpp). Pixel writers live in pixel_buffer.hpp, text in
// text.hpp.
#include <cstdint>

#include "runtime/palette.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor {

// Four rings from the buffer edge inwards; ring i takes the colours
// outer + (inner - outer) * i / 3 per channel (single precision, truncated).
// Top row and left column first in the top-left colour, then bottom row and
// right column in the bottom-right colour, which therefore wins at the two
// corners where the sides meet. Faces draw it last, over their content.
void draw_bevel(PixelBuffer& buffer, const BevelColors& colors);

// The frame of a tile that has the keyboard focus (quorLauncher,
// quorVolume): the one-pixel outlines at insets 4 and 5, just inside the
// bevel, written in the colour.
void draw_focus_frame(PixelBuffer& buffer, std::uint32_t colour);

}  // namespace quor
