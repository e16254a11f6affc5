/*
 * Paints the tile from back to front: the buffer is cleared, the buttons are drawn in layout
 * order, and the bevel goes on last over whatever they left at the border. Within a button the
 * order is fill, straight edges, corner rings, number. Fills and rings blend with what is already
 * there, so painting again without clearing would make them denser. Glyph positions pass through
 * one vector shared by the numbers drawn on a thread.
 */
#include "pager/face.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "runtime/text.hpp"

namespace quor::pager {

namespace {

// Kept between calls so its storage can be reused. The caller gets the shared vector itself, so
// two layouts on one thread cannot be held at once.
std::vector<GlyphPosition>& scratch() {
  thread_local std::vector<GlyphPosition> glyphs;
  return glyphs;
}

// The rounded fill at 40 %: whole inside the corner squares' complement,
// antialiased over half a pixel round the corner arcs.
void fill_rounded(PixelBuffer& buffer, const ButtonRect& b, float r, std::uint32_t colour) {
  constexpr float kAlpha = 0.4f;
  // These lines run through the arc centres, r in from the outermost pixels; x + width is one past
  // the button, hence the - 1.
  const float left = static_cast<float>(b.x) + r;
  const float right = static_cast<float>(b.x + b.width - 1) - r;
  const float top = static_cast<float>(b.y) + r;
  const float bottom = static_cast<float>(b.y + b.height - 1) - r;
  for (std::int32_t py = b.y; py < b.y + b.height; ++py) {
    const float fy = static_cast<float>(py);
    const float dy = std::max({top - fy, fy - bottom, 0.0f});
    for (std::int32_t px = b.x; px < b.x + b.width; ++px) {
      const float fx = static_cast<float>(px);
      const float dx = std::max({left - fx, fx - right, 0.0f});
      if (dx <= 0 || dy <= 0) {
        blend_pixel(buffer, px, py, colour, kAlpha);
        continue;
      }
      const float d = std::sqrt(dx * dx + dy * dy);
      // With x 35, y 22, width 25 and r 2.25, the corner pixel is 3.18 from its arc centre, beyond
      // 2.75, and stays untouched. Its right neighbour is 2.57 away and gets 0.4 * 0.18, about
      // 0.07.
      if (d > r + 0.5f) continue;
      const float a = d <= r - 0.5f ? kAlpha : kAlpha * std::clamp(r + 0.5f - d, 0.0f, 1.0f);
      blend_pixel(buffer, px, py, colour, a);
    }
  }
}

// A whole antialiased ring of radius r round (cx, cy).
void ring(PixelBuffer& buffer, std::int32_t cx, std::int32_t cy, float r, std::int32_t range,
          std::uint32_t colour) {
  for (std::int32_t dy = -range; dy <= range; ++dy) {
    for (std::int32_t dx = -range; dx <= range; ++dx) {
      const float d = std::sqrt(static_cast<float>(dx * dx + dy * dy));
      // Within this band the weight runs from 1 on the circle to 0.5 at either edge. At r 1.5 a
      // pixel 1 from the centre gets 0.5.
      if (d >= r - 0.5f && d <= r + 0.5f)
        blend_pixel(buffer, cx + dx, cy + dy, colour,
                    std::clamp(1.0f - std::fabs(d - r), 0.0f, 1.0f));
    }
  }
}

// The number centred by its ink in the button.
void draw_number(PixelBuffer& buffer, const Font& font, const ButtonRect& b, float px,
                 std::uint32_t colour) {
  // Widened before adding, so the largest 32-bit index does not wrap round to 0.
  const std::string text = std::to_string(std::uint64_t{b.desktop} + 1);
  const auto ink = text_ink_box(font, text, px);
  if (!ink) return;
  const float w = static_cast<float>(b.width);
  const float h = static_cast<float>(b.height);
  // The ink box is relative to the pen origin, so its left edge is taken off again. For x 8, width
  // 25 and ink from 1 to 8, the pen goes to 16 and the ink covers 17 to 24, with 9 free on each
  // side.
  const float x = static_cast<float>(b.x) + (w - (ink->right - ink->left)) / 2 - ink->left;
  const float y = static_cast<float>(b.y) + (h - (ink->bottom - ink->top)) / 2 - ink->top;
  auto& glyphs = scratch();
  layout_text(font, text, px, {x, y}, glyphs);
  blend_glyphs(buffer, font, glyphs, colour);
}

}  // namespace

// Reads the palette as it stands in the config, so it must be resolved after a theme change and
// before this call.
PagerColors pager_colors(const PagerConfig& config) {
  const std::uint32_t highlight = config.highlight_color.value_or(config.color).packed();
  return {.highlight = highlight,
          .current_number = config.palette.zenburn ? 0u : highlight,
          .dim = config.palette.dim,
          .bevel = config.palette.bevel};
}

float number_size_factor(std::uint32_t count) {
  if (count < 5) return 0.6f;
  if (count <= 8) return 0.55f;
  return 0.5f;
}

void draw_button(PixelBuffer& buffer, const Font& font, const PagerColors& colors,
                 const ButtonRect& b, bool current, float number_px) {
  // A button of size 0 or less (too many desktops for the tile) has no fill,
  // no edges and no number, but its corner rings are drawn round the centres
  // its rectangle gives, so a crowded pager still shows where the desktops are.
  const bool sized = b.width > 0 && b.height > 0;
  // The radius follows the tile, not the button: 2.25 at 96 pixels however many desktops share it.
  const float r = 3.0f * static_cast<float>(buffer.height) / 128.0f;
  const auto r_int = static_cast<std::int32_t>(r);
  const auto range = static_cast<std::int32_t>(r + 1.0f);
  const std::uint32_t outline = current ? colors.highlight : colors.dim;
  if (current && sized) fill_rounded(buffer, b, r, colors.highlight);

  const std::int32_t right = b.x + b.width - 1;
  const std::int32_t bottom = b.y + b.height - 1;
  // A button of width 0 at x 30 has its right edge at 29, so the range is empty and no edge is
  // drawn.
  if (b.x + r_int <= right - r_int) {
    for (std::int32_t x = b.x + r_int; x <= right - r_int; ++x) {
      put_pixel(buffer, x, b.y, outline);
      put_pixel(buffer, x, bottom, outline);
    }
  }
  if (b.y + r_int <= bottom - r_int) {
    for (std::int32_t y = b.y + r_int; y <= bottom - r_int; ++y) {
      put_pixel(buffer, b.x, y, outline);
      put_pixel(buffer, right, y, outline);
    }
  }

  const auto cx0 = static_cast<std::int32_t>(static_cast<float>(b.x) + r);
  const auto cx1 = static_cast<std::int32_t>(static_cast<float>(right) - r);
  const auto cy0 = static_cast<std::int32_t>(static_cast<float>(b.y) + r);
  const auto cy1 = static_cast<std::int32_t>(static_cast<float>(bottom) - r);
  ring(buffer, cx0, cy0, r, range, outline);
  ring(buffer, cx1, cy0, r, range, outline);
  ring(buffer, cx0, cy1, r, range, outline);
  ring(buffer, cx1, cy1, r, range, outline);

  if (sized) draw_number(buffer, font, b, number_px, current ? colors.current_number : colors.dim);
}

// The count sets the number size alone; the rectangles decide what is drawn. A current index that
// matches none of them leaves every button dim and unfilled.
void draw_pager_face(PixelBuffer& buffer, const Font& font, const PagerColors& colors,
                     std::uint32_t count, std::uint32_t current,
                     std::span<const ButtonRect> rects) {
  buffer.clear();
  const float factor = number_size_factor(count);
  for (const ButtonRect& b : rects)
    draw_button(buffer, font, colors, b, b.desktop == current,
                static_cast<float>(b.height) * factor);
  draw_bevel(buffer, colors.bevel);
}

}  // namespace quor::pager
