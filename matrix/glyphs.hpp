#pragma once
// The 172 kana the rain is made of, rasterised once at start-up and
// mirrored left to right, the grid of cells they fix, and one whole frame
// drawn from them: black, each falling column's head and fading trail, the
// bevel on top. A frame only copies cached coverage: no font calls, no
// allocation.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "matrix/rain.hpp"
#include "runtime/font.hpp"
#include "runtime/palette.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::matrix {

// U+3041..U+3096 (hiragana), then U+30A1..U+30F6 (katakana). A glyph index
// of the rain is a position in this list.
inline constexpr std::size_t kGlyphCount = 172;
extern const std::array<char32_t, kGlyphCount> kMatrixChars;

// The font size for a tile: size / 96 * 9 pixels (9 at 96, 96 at 1024).
float font_px(std::uint32_t size);

struct CachedGlyph {
  std::vector<std::uint8_t> bitmap;  // width * height coverage, rows top first, mirrored
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t x_offset = 0;  // bitmap's left edge from the cell's left edge
  std::int32_t y_offset = 0;  // bitmap's bottom edge above the baseline
};

// The font's line metrics at a size, in pixels (descent negative below the
// baseline); a font may lack them.
struct LineMetrics {
  float ascent = 0;
  float descent = 0;
};

struct GlyphCache {
  std::array<CachedGlyph, kGlyphCount> glyphs;
  float px = 0;
  std::uint32_t cell_width = 1;
  std::int32_t cell_height = 1;
  // The baseline lies ascent + 1 pixels below a cell's top.
  std::int32_t ascent = 0;
  // The grid: as many whole cells as fit inside the 4-pixel bevel, centred.
  std::uint32_t cols = 0;
  std::uint32_t rows = 0;
  std::int32_t grid_x0 = 0;
  std::int32_t grid_y0 = 0;
};

// Reverses every row of a bitmap at least 2 pixels wide and 1 high; a
// narrower or empty one stays as it is.
void mirror_rows(CachedGlyph& glyph);

// The font's line metrics at px, or nothing when it has none (both zero).
std::optional<LineMetrics> line_metrics(const Font& font, float px);

// Rasterises the kana (a character the font lacks gets its missing-glyph
// shape) and lays out the grid for the tile size. The font is not needed
// afterwards.
GlyphCache build_glyph_cache(const Font& font, std::uint32_t size);

// The pure part of the above: the cell height and ascent from the metrics
// (or, without them, ascent = px rounded up and descent 0.3 px), the cell
// width from the widest advance (at least 1), and the centred grid.
void lay_out_grid(GlyphCache& cache, std::optional<LineMetrics> metrics, std::uint32_t widest,
                  std::uint32_t size);

// A glyph in grid cell (col, row): each pixel of non-zero coverage v is
// overwritten with the colour scaled by v / 255 * intensity; pixels outside
// the buffer are cut.
void draw_cached_glyph(PixelBuffer& buffer, const GlyphCache& cache, std::uint32_t glyph,
                       std::uint32_t col, std::uint32_t row, float intensity, std::uint32_t colour,
                       std::int32_t grid_x0, std::int32_t grid_y0);

// The brightness of the trail cell d rows above the head of a trail of
// `length`: 0.2 + 0.8 * cbrt(1 - d / length).
float trail_intensity(std::int32_t d, std::int32_t length);

// One whole frame: black, every active column's head in `palette.color` and
// trail in `palette.dim` (the trail colour), the palette's bevel on top.
void draw_rain_frame(PixelBuffer& buffer, const GlyphCache& cache, const RainField& field,
                     const Palette& palette);

}  // namespace quor::matrix
