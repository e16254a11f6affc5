#pragma once
// Shared frame drawing: the 4-pixel bevel round a tile or popup and its two
// colour sets. Pixel writers live in pixel_buffer.hpp, text in text.hpp.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/pixel_buffer.hpp"

namespace quor {

// Packed colours (pack_rgb). Dark top/left and light bottom/right make the
// tile look sunken.
struct BevelColors {
  std::uint32_t outer_top_left;
  std::uint32_t inner_top_left;
  std::uint32_t inner_bottom_right;
  std::uint32_t outer_bottom_right;
};

inline constexpr BevelColors kDefaultBevel{pack_rgb(30, 30, 30), pack_rgb(55, 55, 55),
                                           pack_rgb(120, 120, 120), pack_rgb(160, 160, 160)};
inline constexpr BevelColors kZenburnBevel{pack_rgb(35, 32, 28), pack_rgb(60, 55, 48),
                                           pack_rgb(130, 118, 100), pack_rgb(160, 145, 125)};

// The zenburn set (is_zenburn of dock_config.hpp) for the zenburn theme, else the default set.
BevelColors bevel_for_theme(std::string_view theme);
BevelColors bevel_for_theme(const std::optional<std::string>& theme);

// Four rings from the buffer edge inwards; ring i takes the colours
// outer + (inner - outer) * i / 3 per channel (single precision, truncated).
// Top row and left column first in the top-left colour, then bottom row and
// right column in the bottom-right colour, which therefore wins at the two
// corners where the sides meet. Faces draw it last, over their content.
void draw_bevel(PixelBuffer& buffer, const BevelColors& colors);

}  // namespace quor
