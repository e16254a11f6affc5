/*
 * Composes the tile in one pass over the caller's buffer: cleared first, then the heading, a
 * separator, the flag with its label or the label alone, the second separator, the dots and last
 * the bevel. Later steps draw over earlier ones, so their order matters. Vertical places are
 * written for a tile 128 pixels high and scaled by the buffer's height, while centring uses its
 * width.
 */
#include "keyboard/face.hpp"

#include <algorithm>
#include <cstdint>

#include "runtime/draw.hpp"
#include "runtime/image.hpp"
#include "runtime/text.hpp"

namespace quor::keyboard {

void draw_text_centered(PixelBuffer& buffer, const Font& font, std::string_view text,
                        std::uint32_t colour, float px, float top) {
  const auto glyphs = layout_text(
      font, text, px, LayoutSettings{0, top, static_cast<float>(buffer.width), Align::center});
  draw_glyphs(buffer, font, glyphs, colour);
}

float label_px(std::string_view label, bool below_flag, float s) {
  static constexpr float kBelow[] = {16, 14, 12, 12};
  static constexpr float kAlone[] = {42, 36, 30, 24};
  // Lengths up to 2 are sorted out first because size() - 2 is unsigned and would wrap for 0 or 1.
  // A 3-byte label gives row 1, and 5 bytes or more stay at row 3.
  const std::size_t row = label.size() <= 2 ? 0 : std::min<std::size_t>(label.size() - 2, 3);
  return (below_flag ? kBelow : kAlone)[row] * s;
}

namespace {

void draw_separator(PixelBuffer& buffer, std::int32_t row, std::int32_t x0, std::uint32_t colour) {
  // Mirrors the left margin: width 96 and x0 = 6 end the line at column 89, leaving 6 free pixels
  // on both sides.
  const std::int32_t x1 = static_cast<std::int32_t>(buffer.width) - 1 - x0;
  for (std::int32_t x = x0; x <= x1; ++x) put_pixel_scaled(buffer, x, row, colour, 1.0f);
}

void draw_dots(PixelBuffer& buffer, std::size_t count, std::size_t current, float s,
               const KeyboardConfig& config) {
  const std::int64_t r = trunc_to_i32(std::max(2 * s, 1.0f));
  const std::int64_t d = trunc_to_i32(8 * s);
  const std::int64_t cy = trunc_to_i32(108 * s);
  // Centres the row of dots: at width 96 with d = 6, three dots sit at 42, 48 and 54. The count
  // must be at least 1, since count - 1 is unsigned.
  const std::int64_t first =
      (static_cast<std::int64_t>(buffer.width) - static_cast<std::int64_t>(count - 1) * d) / 2;
  for (std::size_t i = 0; i < count; ++i) {
    const std::int64_t cx = first + static_cast<std::int64_t>(i) * d;
    // Centres never decrease, so dots left of the buffer are skipped and the first one past the
    // right edge ends the loop.
    if (cx + r < 0) continue;
    if (cx - r >= static_cast<std::int64_t>(buffer.width)) break;
    const std::uint32_t colour = i == current ? config.palette.color : config.palette.dim;
    for (std::int64_t dy = -r; dy <= r; ++dy)
      for (std::int64_t dx = -r; dx <= r; ++dx)
        if (dx * dx + dy * dy <= r * r)
          put_pixel(buffer, static_cast<std::int32_t>(cx + dx), static_cast<std::int32_t>(cy + dy),
                    colour);
  }
}

}  // namespace

void draw_keyboard_face(PixelBuffer& buffer, const Font& font, const KeyboardConfig& config,
                        std::size_t index, std::span<const std::optional<FlagImage>> flags) {
  buffer.clear();
  const float s = static_cast<float>(buffer.height) / 128;
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;

  draw_text_centered(buffer, font, "KBD", dim, 14 * s, 6 * s);
  const std::int32_t x0 = trunc_to_i32(8 * s);
  draw_separator(buffer, trunc_to_i32(22 * s), x0, dim);

  const auto& layouts = config.layouts;
  const bool known = index < layouts.size();
  const std::string_view label = known ? std::string_view(layouts[index].label) : "???";
  // The flag list may be shorter than the layout list, so the index is checked against both before
  // the optional is read.
  const FlagImage* flag = known && index < flags.size() && flags[index] ? &*flags[index] : nullptr;
  if (flag) {
    const std::int32_t left = std::max<std::int32_t>(
        static_cast<std::int32_t>(buffer.width / 2) - flag->width / 2, 0);
    const std::int32_t top =
        std::max<std::int32_t>(trunc_to_i32((26 * s + 72 * s) / 2) - flag->height / 2, 0);
    blend_image(buffer, *flag, left, top);
    const float px = label_px(label, true, s);
    const float y = centered_text_y(font, label, px, 72 * s + 1, 88 * s, 74 * s);
    draw_text_centered(buffer, font, label, colour, px, y);
  } else {
    const float px = label_px(label, false, s);
    // The last argument centres a line of px pixels between 24 s and 86 s: at s = 0.75 and px =
    // 31.5 it is 25.5.
    const float y =
        centered_text_y(font, label, px, 24 * s, 86 * s, (86 * s - 24 * s - px) / 2 + 24 * s);
    draw_text_centered(buffer, font, label, colour, px, y);
  }

  draw_separator(buffer, trunc_to_i32(88 * s), x0, dim);
  // A single layout gets no dots, and an unknown index lights none of them.
  if (layouts.size() > 1) draw_dots(buffer, layouts.size(), index, s, config);
  draw_bevel(buffer, config.palette.bevel);
}

}  // namespace quor::keyboard
