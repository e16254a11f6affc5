/*
 * Turns text into glyph positions and puts the glyphs' coverage into a PixelBuffer, mixed with
 * what is there or overwriting it. Drawing a text runs through lay_out, which fills one vector per
 * thread, and then through for_each_inked_pixel, which turns positions into single pixel writes.
 * Measuring uses the same vector, so a layout holds only until the next one made on that thread.
 * fit_text walks the code points itself and leaves the vector alone.
 */
#include "runtime/text.hpp"

#include <algorithm>
#include <limits>
#include <vector>

#include "runtime/utf8.hpp"

namespace quor {

namespace {

std::vector<GlyphPosition>& scratch() {
  thread_local std::vector<GlyphPosition> glyphs;
  return glyphs;
}

// The reference is to the thread's scratch vector. Finish with one layout, or copy what is needed
// from it, before asking for the next.
const std::vector<GlyphPosition>& lay_out(const Font& font, std::string_view text, float px,
                                          const LayoutSettings& settings) {
  auto& glyphs = scratch();
  layout_text(font, text, px, settings, glyphs);
  return glyphs;
}

template <typename Write>
void for_each_inked_pixel(const Font& font, std::span<const GlyphPosition> glyphs, Write write) {
  for (const GlyphPosition& position : glyphs) {
    // Written as a negation so that a NaN size is skipped too; `px <= 0` would let it through.
    if (!(position.px > 0.0f) || position.width == 0 || position.height == 0) {
      continue;
    }
    const GlyphBitmap& bitmap = font.glyph(position.glyph, position.px);
    const std::int32_t gx = trunc_to_i32(position.x);
    const std::int32_t gy = trunc_to_i32(position.y);
    const std::uint8_t* coverage = bitmap.coverage.data();
    for (std::uint32_t row = 0; row < bitmap.height; ++row) {
      for (std::uint32_t col = 0; col < bitmap.width; ++col) {
        // Rows follow each other without padding: in a bitmap 10 wide, row 2, column 3 is byte 23.
        const std::uint8_t c = coverage[static_cast<std::size_t>(row) * bitmap.width + col];
        if (c != 0) {
          // Added in 64 bits, since a glyph placed near the int32 limit would overflow there. The
          // coordinates may be negative or past the edge; clipping is left to the pixel function
          // that `write` calls.
          write(static_cast<std::int32_t>(static_cast<std::int64_t>(gx) + col),
                static_cast<std::int32_t>(static_cast<std::int64_t>(gy) + row), c);
        }
      }
    }
  }
}

void blend(PixelBuffer& buffer, const Font& font, std::string_view text, std::uint32_t colour,
           float px, const LayoutSettings& settings) {
  blend_glyphs(buffer, font, lay_out(font, text, px, settings), colour);
}

// Only the last glyph counts: x 40 with a width of 9 gives 49. In a text of several lines that is
// the extent of the line holding the last glyph, which need not be the widest.
float measured_width(std::span<const GlyphPosition> glyphs) {
  if (glyphs.empty()) {
    return 0.0f;
  }
  return glyphs.back().x + static_cast<float>(glyphs.back().width);
}

}  // namespace

void blend_text_at(PixelBuffer& buffer, const Font& font, std::string_view text,
                   std::uint32_t colour, float px, float x, float y) {
  blend(buffer, font, text, colour, px, {x, y, static_cast<float>(buffer.width), Align::left});
}

void blend_text_centered(PixelBuffer& buffer, const Font& font, std::string_view text,
                         std::uint32_t colour, float px, float y) {
  blend(buffer, font, text, colour, px, {0, y, static_cast<float>(buffer.width), Align::center});
}

void blend_text_right(PixelBuffer& buffer, const Font& font, std::string_view text,
                      std::uint32_t colour, float px, float right_margin, float y) {
  // The limit doubles as the right edge: a buffer 64 wide with a margin of 4 has its lines end at
  // x 60.
  blend(buffer, font, text, colour, px,
        {0, y, static_cast<float>(buffer.width) - right_margin, Align::right});
}

void blend_line_at(PixelBuffer& buffer, const Font& font, std::string_view text,
                   std::uint32_t colour, float px, float x, float y) {
  // Leaving out the width keeps the LayoutSettings default, and that is what stops the wrapping.
  blend(buffer, font, text, colour, px, {x, y});
}

void blend_glyphs(PixelBuffer& buffer, const Font& font, std::span<const GlyphPosition> glyphs,
                  std::uint32_t colour) {
  for_each_inked_pixel(font, glyphs, [&](std::int32_t x, std::int32_t y, std::uint8_t c) {
    blend_pixel(buffer, x, y, colour, static_cast<float>(c) / 255.0f);
  });
}

void draw_glyphs(PixelBuffer& buffer, const Font& font, std::span<const GlyphPosition> glyphs,
                 std::uint32_t colour) {
  for_each_inked_pixel(font, glyphs, [&](std::int32_t x, std::int32_t y, std::uint8_t c) {
    put_pixel_scaled(buffer, x, y, colour, static_cast<float>(c) / 255.0f);
  });
}

void draw_text_at(PixelBuffer& buffer, const Font& font, std::string_view text,
                  std::uint32_t colour, float px, float x, float y) {
  draw_glyphs(buffer, font, lay_out(font, text, px, {x, y}), colour);
}

void draw_text_right(PixelBuffer& buffer, const Font& font, std::string_view text,
                     std::uint32_t colour, float px, float x, float y) {
  // Only the number survives from this layout; draw_text_at lays the text out again in the same
  // vector. A width of 30 with x 50 starts the text at 20. Several lines are all shifted by this
  // one width, not aligned one by one.
  const float width = text_width(font, text, px);
  draw_text_at(buffer, font, text, colour, px, x - width, y);
}

void draw_popup_line(PixelBuffer& buffer, const Font& font, std::string_view text, float y,
                     std::uint32_t colour) {
  draw_glyphs(buffer, font,
              lay_out(font, text, kPopupLinePx, {kPopupLineX, y, static_cast<float>(buffer.width)}),
              colour);
}

std::string fit_text(const Font& font, std::string_view text, float px, float max_width) {
  constexpr std::string_view kEllipsis = "\u2026";
  // Must live as long as the function body, because `text` views it after a repair.
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  // Copied at once: a later glyph() may trim the cache the reference is in.
  const GlyphBitmap& ellipsis = font.glyph(font.glyph_index(U'\u2026'), px);
  const auto ellipsis_left = static_cast<float>(ellipsis.left);
  const auto ellipsis_width = static_cast<float>(ellipsis.width);

  // The same walk as layout_text without a width limit: "\n" starts a line
  // at pen 0, other control characters but the tab lay out nothing, and a
  // width is the last glyph's x (pen + left) plus its bitmap width, summed
  // in the same order so that the floats agree with text_width.
  float pen = 0;
  float width = 0;
  std::size_t cut = 0;  // byte end of the longest prefix that fits; 0: none
  std::size_t i = 0;
  while (i < text.size()) {
    const char32_t ch = next_code_point(text, i);
    if (ch == U'\n') {
      pen = 0;
    } else if (ch >= 0x20 || ch == U'\t') {
      const GlyphBitmap& g = font.glyph(font.glyph_index(ch == U'\t' ? U' ' : ch), px);
      width = (pen + static_cast<float>(g.left)) + static_cast<float>(g.width);
      pen += g.advance;
    }
    // `i` is already past the character, so a cut falls on a boundary. With advances of 10, an
    // ellipsis of left 1 and width 8, and a limit of 30, two characters give 29 and fit, three
    // give 39 and do not. The loop still goes on: the width of the whole text is needed, and a
    // "\n" puts the pen back to 0, so a longer prefix may fit again.
    if ((pen + ellipsis_left) + ellipsis_width <= max_width) cut = i;
  }
  // Tested before the cut is used, as a text can fit whole although it would not with an ellipsis
  // after it.
  if (width <= max_width) return std::string(text);
  std::string fitted(text.substr(0, cut));
  fitted += kEllipsis;
  return fitted;
}

float text_width(const Font& font, std::string_view text, float px) {
  return measured_width(lay_out(font, text, px, {}));
}

std::optional<InkBox> text_ink_box(const Font& font, std::string_view text, float px) {
  constexpr float kMax = std::numeric_limits<float>::max();
  // The box starts inside out, so the first glyph with ink replaces all four sides.
  InkBox box{kMax, -kMax, kMax, -kMax};
  for (const GlyphPosition& g : lay_out(font, text, px, {})) {
    if (g.width == 0 || g.height == 0) {
      continue;
    }
    box.top = std::min(box.top, g.y);
    box.bottom = std::max(box.bottom, g.y + static_cast<float>(g.height));
    box.left = std::min(box.left, g.x);
    box.right = std::max(box.right, g.x + static_cast<float>(g.width));
  }
  // Still inside out: no glyph had ink.
  if (box.top > box.bottom) {
    return std::nullopt;
  }
  return box;
}

float centered_text_y(const Font& font, std::string_view text, float px, float y0, float y1,
                      float fallback) {
  const auto ink = text_ink_box(font, text, px);
  if (!ink) {
    return fallback;
  }
  // With y0 0, y1 24 and ink from 3 to 13 this gives (24 - 10) / 2 + 0 - 3 = 4; the ink then
  // covers 7 to 17, with 7 free on both sides.
  return ((y1 - y0) - (ink->bottom - ink->top)) * 0.5f + y0 - ink->top;
}

}  // namespace quor
