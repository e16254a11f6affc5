#pragma once
// Text drawing into a PixelBuffer. Two kinds exist, and faces pick by
// background:
//  - blend_text_*, blend_glyphs: each covered pixel is mixed with what lies
//    under it (coverage / 255 as alpha); right over pictures and gradients.
//  - draw_text*, draw_glyphs, draw_popup_line: each covered pixel is
//    overwritten with the colour scaled by its coverage (put_pixel_scaled);
//    meant for black backgrounds, and drawing twice gives the same pixels.
// Positions are floats; y is always the top of the layout box, never a
// baseline. Colours are packed (pack_rgb). Nothing here fails: pixels outside
// the buffer are skipped. Layouts are kept in a per-thread scratch vector, so
// a steady redraw allocates nothing.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor {

// --- Blending --------------------------------------------------------------

// Lines left-aligned at x, wrapped only where they would pass x + width of
// the buffer.
void blend_text_at(PixelBuffer& buffer, const Font& font, std::string_view text,
                   std::uint32_t colour, float px, float x, float y);
// Each line centred across the whole buffer width.
void blend_text_centered(PixelBuffer& buffer, const Font& font, std::string_view text,
                         std::uint32_t colour, float px, float y);
// Each line ending at x = width - right_margin (wrapped within that width).
void blend_text_right(PixelBuffer& buffer, const Font& font, std::string_view text,
                      std::uint32_t colour, float px, float right_margin, float y);

// One run from the top-left corner (x, y) that never wraps ("\n" starts a
// line): text that passes the buffer's edge is cut there (quorTimer's
// face and popup fields).
void blend_line_at(PixelBuffer& buffer, const Font& font, std::string_view text,
                   std::uint32_t colour, float px, float x, float y);

// Blends laid-out glyphs: glyphs with px <= 0 or without ink draw nothing.
void blend_glyphs(PixelBuffer& buffer, const Font& font, std::span<const GlyphPosition> glyphs,
                  std::uint32_t colour);

// --- Overwriting -----------------------------------------------------------

// Writes laid-out glyphs: glyphs with px <= 0 or without ink draw nothing.
void draw_glyphs(PixelBuffer& buffer, const Font& font, std::span<const GlyphPosition> glyphs,
                 std::uint32_t colour);
// Text from the top-left corner (x, y); never wraps, "\n" starts a line.
void draw_text_at(PixelBuffer& buffer, const Font& font, std::string_view text,
                  std::uint32_t colour, float px, float x, float y);
// The same operation under the name the battery and system faces use.
inline void draw_text(PixelBuffer& buffer, const Font& font, std::string_view text,
                      std::uint32_t colour, float px, float x, float y) {
  draw_text_at(buffer, font, text, colour, px, x, y);
}
// Text whose measured width (text_width) ends at x.
void draw_text_right(PixelBuffer& buffer, const Font& font, std::string_view text,
                     std::uint32_t colour, float px, float x, float y);
// One popup line: from x 16, at 24 px, wrapped at word boundaries within the
// buffer width (counted from x 16, as the popups measure it).
void draw_popup_line(PixelBuffer& buffer, const Font& font, std::string_view text, float y,
                     std::uint32_t colour);
inline constexpr float kPopupLineX = 16.0f;
inline constexpr float kPopupLinePx = 24.0f;

// --- Measuring -------------------------------------------------------------

// x of the last laid-out glyph plus its bitmap width (so a trailing space
// measures to that space's position); 0 for an empty text.
float text_width(const Font& font, std::string_view text, float px);

// The extent of a text's ink when laid out from (0, 0): the smallest glyph
// top and left and the largest glyph bottom and right over the glyphs that
// have a bitmap; nothing when none has (an empty text, spaces only).
struct InkBox {
  float top = 0;
  float bottom = 0;
  float left = 0;
  float right = 0;
};
std::optional<InkBox> text_ink_box(const Font& font, std::string_view text, float px);

// --- Fitting ---------------------------------------------------------------

// The text whole when its text_width at `px` is at most `max_width`; else
// its longest prefix of whole characters (code points) that measures at most
// `max_width` with "…" (U+2026) after it; else "…" alone. An empty text is
// kept for any width of 0 or more. Text that is not valid UTF-8 is repaired
// first (utf8_lossy), so a cut never splits a character.
//
// One pass over the text, however long: each candidate's width is the pen
// position after its prefix plus the ellipsis glyph, which is what laying
// the candidate out would measure (the layout has no kerning), so a label of
// many kilobytes costs what drawing it once would.
std::string fit_text(const Font& font, std::string_view text, float px, float max_width);

// The top y at which to lay the text out (same text, same px) so that its ink
// is centred between y0 and y1: ((y1 - y0) - (bottom - top)) / 2 + y0 - top
// over the ink box of the glyphs that have a bitmap; `fallback` when none has.
float centered_text_y(const Font& font, std::string_view text, float px, float y0, float y1,
                      float fallback);

}  // namespace quor
