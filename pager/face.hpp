#pragma once
// quorPager's tile: black, one rounded, outlined square per desktop carrying
// its number from 1, the current desktop's button filled with a translucent
// highlight and drawn in the highlight colour, the others in the dim colour,
// and the bevel frame. Pure: draws into the buffer; the loop sends it.
#include <cstdint>
#include <span>

#include "pager/layout.hpp"
#include "pager/settings.hpp"
#include "runtime/draw.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::pager {

// Packed colours of one redraw.
struct PagerColors {
  std::uint32_t highlight;       // highlight_color, else color
  std::uint32_t current_number;  // the highlight; black under zenburn
  std::uint32_t dim;             // the other buttons' outlines and numbers
  BevelColors bevel;
};
PagerColors pager_colors(const PagerConfig& config);

// The number's size as a share of the button: 0.6 below 5 desktops, 0.55 up
// to 8, 0.5 from 9.
float number_size_factor(std::uint32_t count);

// One button: fill (current only), straight edges, corner rings, number.
// A button of size 0 or less draws its corner rings alone.
void draw_button(PixelBuffer& buffer, const Font& font, const PagerColors& colors,
                 const ButtonRect& rect, bool current, float number_px);

// The whole tile.
void draw_pager_face(PixelBuffer& buffer, const Font& font, const PagerColors& colors,
                     std::uint32_t count, std::uint32_t current, std::span<const ButtonRect> rects);

}  // namespace quor::pager
