/*
 * Copies each kana out of the font once as a mirrored coverage bitmap, then paints whole frames
 * from those copies. build_glyph_cache comes first: it measures the widest advance, from which
 * lay_out_grid fixes the cells and the centred grid. The rain field must be created with the
 * cache's cols and rows, because draw_rain_frame takes cells from the field but their pixel
 * positions from the cache.
 */
#include "matrix/glyphs.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "runtime/draw.hpp"

namespace quor::matrix {

// Each range holds 86 characters, so the two fill the 172 places exactly; a wider range would
// write past the array unless kGlyphCount grows with it.
const std::array<char32_t, kGlyphCount> kMatrixChars = [] {
  std::array<char32_t, kGlyphCount> chars{};
  std::size_t i = 0;
  for (char32_t c = 0x3041; c <= 0x3096; ++c) chars[i++] = c;
  for (char32_t c = 0x30A1; c <= 0x30F6; ++c) chars[i++] = c;
  return chars;
}();

float font_px(std::uint32_t size) {
  return static_cast<float>(size) / 96.0f * 9.0f;
}

namespace {

// Rounded-up float to int32, saturated, NaN giving 0.
std::int32_t ceil_i32(float value) {
  if (std::isnan(value)) return 0;
  const float up = std::ceil(value);
  if (up >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
  if (up <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(up);
}

std::uint32_t ceil_u32(float value) {
  // Written as a negated test so that NaN, like zero and negative advances, gives 0.
  if (!(value > 0)) return 0;
  const float up = std::ceil(value);
  if (up >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(up);
}

}  // namespace

void mirror_rows(CachedGlyph& glyph) {
  if (glyph.width < 2 || glyph.height < 1) return;
  for (std::uint32_t row = 0; row < glyph.height; ++row) {
    auto begin = glyph.bitmap.begin() + std::ptrdiff_t{row} * glyph.width;
    std::reverse(begin, begin + glyph.width);
  }
}

std::optional<LineMetrics> line_metrics(const Font& font, float px) {
  const LineMetrics m{font.ascent(px), font.descent(px)};
  if (m.ascent == 0 && m.descent == 0) return std::nullopt;
  return m;
}

void lay_out_grid(GlyphCache& cache, std::optional<LineMetrics> metrics, std::uint32_t widest,
                  std::uint32_t size) {
  float descent = 0;
  if (metrics) {
    cache.ascent = ceil_i32(metrics->ascent);
    descent = -metrics->descent;
  } else {
    cache.ascent = ceil_i32(cache.px);
    // At size 96, px is 9: ascent 9 plus 2.7 rounds up to a 12-pixel cell, so the 88 pixels inside
    // hold 7 rows and grid_y0 is (96 - 84) / 2 = 6.
    descent = 0.3f * cache.px;
  }
  cache.cell_width = std::max<std::uint32_t>(widest, 1);
  // A font with odd metrics could give a height below one: a cell is never
  // less than a pixel high.
  cache.cell_height = std::max(ceil_i32(static_cast<float>(cache.ascent) + descent), 1);
  const std::uint32_t inside = size > 8 ? size - 8 : 0;
  cache.cols = inside / cache.cell_width;
  cache.rows = inside / static_cast<std::uint32_t>(cache.cell_height);
  cache.grid_x0 = static_cast<std::int32_t>(
      (std::int64_t{size} - std::int64_t{cache.cols} * cache.cell_width) / 2);
  cache.grid_y0 = static_cast<std::int32_t>(
      (std::int64_t{size} - std::int64_t{cache.rows} * cache.cell_height) / 2);
}

GlyphCache build_glyph_cache(const Font& font, std::uint32_t size) {
  GlyphCache cache;
  cache.px = font_px(size);
  std::uint32_t widest = 0;
  for (std::size_t i = 0; i < kGlyphCount; ++i) {
    const GlyphBitmap& g = font.glyph(font.glyph_index(kMatrixChars[i]), cache.px);
    CachedGlyph& out = cache.glyphs[i];
    out.width = g.width;
    out.height = g.height;
    out.bitmap = g.coverage;
    mirror_rows(out);
    const std::uint32_t advance = ceil_u32(g.advance);
    // Mirrored within its own advance box: the bitmap's right edge at xmin
    // + width becomes its left edge at advance - xmin - width.
    out.x_offset = static_cast<std::int32_t>(std::int64_t{advance} - g.left - out.width);
    out.y_offset = g.top - static_cast<std::int32_t>(out.height);
    widest = std::max(widest, advance);
  }
  lay_out_grid(cache, line_metrics(font, cache.px), widest, size);
  return cache;
}

void draw_cached_glyph(PixelBuffer& buffer, const GlyphCache& cache, std::uint32_t glyph,
                       std::uint32_t col, std::uint32_t row, float intensity, std::uint32_t colour,
                       std::int32_t grid_x0, std::int32_t grid_y0) {
  const CachedGlyph& g = cache.glyphs[glyph];
  const std::int64_t left =
      std::int64_t{grid_x0} + std::int64_t{col} * cache.cell_width + g.x_offset;
  // y_offset is the glyph's top less its height, so the height cancels: with ascent 9, top 7 and
  // height 8 the first bitmap row lies 9 + 1 - 8 + 1 = 3 pixels below the cell's top.
  const std::int64_t top = std::int64_t{grid_y0} + std::int64_t{row} * cache.cell_height +
                           cache.ascent - g.y_offset - std::int64_t{g.height} + 1;
  const std::uint8_t* coverage = g.bitmap.data();
  // The pointer moves in the loop header so that rows skipped by the clipping still advance it.
  for (std::uint32_t j = 0; j < g.height; ++j, coverage += g.width) {
    const std::int64_t y = top + j;
    if (y < 0 || y >= buffer.height) continue;
    for (std::uint32_t i = 0; i < g.width; ++i) {
      const std::uint8_t v = coverage[i];
      if (v == 0) continue;
      const std::int64_t x = left + i;
      if (x < 0 || x >= buffer.width) continue;
      put_pixel_scaled(buffer, static_cast<std::int32_t>(x), static_cast<std::int32_t>(y), colour,
                       static_cast<float>(v) / 255.0f * intensity);
    }
  }
}

float trail_intensity(std::int32_t d, std::int32_t length) {
  // The length must not be 0; draw_rain_frame calls this with d from 1 to length. With length 8, d
  // = 7 gives 0.2 + 0.8 * 0.5 = 0.6, and the last cell, d = 8, gives 0.2.
  return 0.2f + 0.8f * std::cbrt(1.0f - static_cast<float>(d) / static_cast<float>(length));
}

void draw_rain_frame(PixelBuffer& buffer, const GlyphCache& cache, const RainField& field,
                     const Palette& palette) {
  buffer.clear();
  for (std::uint32_t c = 0; c < field.cols && field.rows > 0; ++c) {
    const RainColumn& column = field.columns[c];
    if (!column.active) continue;
    // Only the rows the head and its trail cover.
    const std::int64_t first = std::max<std::int64_t>(std::int64_t{column.head} - column.length, 0);
    // A head still above the grid makes last negative, so the loop is empty. With 7 rows, head 9
    // and length 5, rows 4 to 6 are drawn, all as trail.
    const std::int64_t last = std::min<std::int64_t>(column.head, std::int64_t{field.rows} - 1);
    for (std::int64_t r = first; r <= last; ++r) {
      const auto d = static_cast<std::int32_t>(column.head - r);
      const std::uint32_t glyph = field.cells[std::size_t(r) * field.cols + c];
      if (d == 0)
        draw_cached_glyph(buffer, cache, glyph, c, static_cast<std::uint32_t>(r), 1.0f,
                          palette.color, cache.grid_x0, cache.grid_y0);
      else
        draw_cached_glyph(buffer, cache, glyph, c, static_cast<std::uint32_t>(r),
                          trail_intensity(d, column.length), palette.dim, cache.grid_x0,
                          cache.grid_y0);
    }
  }
  // Drawn last so that glyphs reaching past the grid cannot cover the bevel.
  draw_bevel(buffer, palette.bevel);
}

}  // namespace quor::matrix
