#pragma once
// quorKeyboardLayout's tile, drawn into a PixelBuffer (pure: the main loop
// sends it): "KBD" at the top, the flag of the current layout with its label
// below, or the label alone in large type, one dot per layout with the
// current one lit, two separators and the bevel. Everything scales with
// s = size / 128; at 96 a painted flag of 51 x 34 covers rows 19 to 52.
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "keyboard/flags.hpp"
#include "keyboard/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::keyboard {

// Text laid out from `top` across the whole buffer width, each line centred,
// wrapping at word boundaries; covered pixels are overwritten with the
// colour scaled by coverage.
void draw_text_centered(PixelBuffer& buffer, const Font& font, std::string_view text,
                        std::uint32_t colour, float px, float top);

// The label's pixel size by its length in bytes: below a flag 16, 14, 12, 12
// times s for up to 2, 3, 4 and more bytes; alone 42, 36, 30, 24 times s.
float label_px(std::string_view label, bool below_flag, float s);

// The whole tile. `flags` holds one optional flag per layout; an index
// outside the list shows "???" and no flag.
void draw_keyboard_face(PixelBuffer& buffer, const Font& font, const KeyboardConfig& config,
                        std::size_t index, std::span<const std::optional<FlagImage>> flags);

}  // namespace quor::keyboard
