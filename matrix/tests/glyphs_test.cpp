// The glyph cache and the frame: font sizes, mirrored bitmaps, the cell and
// the centred grid, and exact pixels of glyphs and frames drawn from small
// hand-made caches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "matrix/glyphs.hpp"
#include "matrix/tests/kana_font.hpp"

namespace quor::matrix {
namespace {

Font load(const char* path) {
  auto bytes = read_font_file(path, {}, 33554432);
  EXPECT_TRUE(bytes) << path;
  auto font = Font::parse(std::move(*bytes));
  EXPECT_TRUE(font) << path;
  return std::move(*font);
}

// Indexes 0 to 85 are the 86 hiragana from U+3041 to U+3096, and 86 to 171 the 86 katakana from
// U+30A1 to U+30F6. The font size is 3/32 of the tile and is not rounded: 200 gives 18.75.
TEST(GlyphCache, CharactersAndFontSizes) {
  EXPECT_EQ(kMatrixChars.front(), U'\u3041');
  EXPECT_EQ(kMatrixChars[85], U'\u3096');
  EXPECT_EQ(kMatrixChars[86], U'\u30A1');
  EXPECT_EQ(kMatrixChars.back(), U'\u30F6');
  struct Case {
    std::uint32_t size;
    float px;
  };
  for (const Case c : {Case{96, 9.0f}, Case{128, 12.0f}, Case{200, 18.75f}, Case{1024, 96.0f}})
    EXPECT_FLOAT_EQ(font_px(c.size), c.px) << c.size;
}

TEST(GlyphCache, TrailIntensities) {
  // Entry d - 1 is the brightness d cells behind the head. The values fit 0.2 + 0.8 * cbrt(1 - d /
  // length): for d = 7 of 8 the cube root of 1/8 is 0.5, which gives 0.6. At d = length the 0.2
  // floor is left.
  const float eight[] = {0.965f, 0.927f, 0.884f, 0.835f, 0.777f, 0.704f, 0.600f, 0.200f};
  const float ten[] = {0.972f, 0.943f, 0.910f, 0.875f, 0.835f,
                       0.789f, 0.736f, 0.668f, 0.571f, 0.200f};
  // The tolerance is half a unit of the third decimal, the precision of the tables.
  for (int d = 1; d <= 8; ++d) EXPECT_NEAR(trail_intensity(d, 8), eight[d - 1], 0.0005f) << d;
  for (int d = 1; d <= 10; ++d) EXPECT_NEAR(trail_intensity(d, 10), ten[d - 1], 0.0005f) << d;
}

TEST(GlyphCache, MirrorsBitmapsAtLeastTwoWide) {
  struct Case {
    std::uint32_t width, height;
    std::vector<std::uint8_t> before, after;
  };
  // Each row is reversed by itself and the rows keep their order: 1 2 3 / 4 5 6 becomes 3 2 1 / 6
  // 5 4. One column or an empty bitmap stays as it is.
  const Case cases[] = {
      {3, 2, {1, 2, 3, 4, 5, 6}, {3, 2, 1, 6, 5, 4}},
      {2, 1, {7, 9}, {9, 7}},
      {1, 3, {1, 2, 3}, {1, 2, 3}},
      {0, 0, {}, {}},
  };
  for (const auto& c : cases) {
    CachedGlyph g{.bitmap = c.before, .width = c.width, .height = c.height};
    mirror_rows(g);
    EXPECT_EQ(g.bitmap, c.after) << c.width << "x" << c.height;
  }
}

// The grid leaves 4 pixels free on each side and centres what remains. For size 96 and cells 9
// wide, (96 - 8) / 9 gives 9 columns or 81 pixels, and half of the 7 left over, rounded down, plus
// 4 puts x0 at 7.
TEST(GlyphCache, CellAndCentredGrid) {
  struct Case {
    const char* name;
    float px;
    std::optional<LineMetrics> metrics;
    std::uint32_t widest, size;
    std::int32_t ascent, cell_height;
    std::uint32_t cell_width, cols, rows;
    std::int32_t x0, y0;
  };
  // Ascent and descent are rounded up separately before they are added: the large tile has 85 + 22
  // = 107, where rounding the sum of 105.6 would give 106. A zero advance or a negative height
  // becomes 1, which keeps the divisions by cell size valid.
  const Case cases[] = {
      {"metrics", 9, LineMetrics{7.92f, -1.98f}, 9, 96, 8, 10, 9, 9, 8, 7, 8},
      {"no metrics: px and 0.3 px", 9, std::nullopt, 9, 96, 9, 12, 9, 9, 7, 7, 6},
      {"no advance: one pixel wide", 12, std::nullopt, 0, 128, 12, 16, 1, 120, 7, 4, 8},
      {"height never below one", 9, LineMetrics{-3.5f, 1.0f}, 9, 96, -3, 1, 9, 9, 88, 7, 4},
      {"large tile", 96, LineMetrics{84.48f, -21.12f}, 96, 1024, 85, 107, 96, 10, 9, 32, 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GlyphCache cache;
    // Set before the call, because without metrics the ascent and the descent are derived from it.
    cache.px = c.px;
    lay_out_grid(cache, c.metrics, c.widest, c.size);
    EXPECT_EQ(cache.ascent, c.ascent);
    EXPECT_EQ(cache.cell_height, c.cell_height);
    EXPECT_EQ(cache.cell_width, c.cell_width);
    EXPECT_EQ(cache.cols, c.cols);
    EXPECT_EQ(cache.rows, c.rows);
    EXPECT_EQ(cache.grid_x0, c.x0);
    EXPECT_EQ(cache.grid_y0, c.y0);
  }
}

// Every kana from the font's own bitmap, mirrored, placed within its
// advance; the cell as wide as the widest advance.
TEST(GlyphCache, BuiltFromAKanaFont) {
  const Font font = load(kKanaFontPath);
  // One size with a whole font size, 9, and one with a fractional one, 18.75.
  for (std::uint32_t size : {96u, 200u}) {
    SCOPED_TRACE(size);
    const GlyphCache cache = build_glyph_cache(font, size);
    const float px = font_px(size);
    std::uint32_t widest = 0;
    for (std::size_t i = 0; i < kGlyphCount; ++i) {
      // Index 0 is the font's missing-glyph entry, so this makes sure that real kana are compared.
      const std::uint32_t index = font.glyph_index(kMatrixChars[i]);
      ASSERT_NE(index, 0u) << i;
      const GlyphBitmap& g = font.glyph(index, px);
      const CachedGlyph& c = cache.glyphs[i];
      ASSERT_EQ(c.width, g.width);
      ASSERT_EQ(c.height, g.height);
      // A bitmap one pixel wide would look the same mirrored or not.
      ASSERT_GE(c.width, 2u);
      for (std::uint32_t y = 0; y < c.height; ++y)
        for (std::uint32_t x = 0; x < c.width; ++x)
          ASSERT_EQ(c.bitmap[y * c.width + x], g.coverage[y * g.width + (g.width - 1 - x)]);
      const auto advance = static_cast<std::int32_t>(std::ceil(g.advance));
      // Mirroring swaps the side gaps, so the old right gap becomes the new left one: advance 9,
      // left 1 and width 6 give an offset of 2.
      EXPECT_EQ(c.x_offset, advance - g.left - static_cast<std::int32_t>(g.width));
      // The height of the bitmap's bottom edge above the baseline, negative when it hangs below:
      // top 7 and height 8 give -1.
      EXPECT_EQ(c.y_offset, g.top - static_cast<std::int32_t>(g.height));
      widest = std::max(widest, static_cast<std::uint32_t>(advance));
    }
    EXPECT_EQ(cache.cell_width, widest);
    EXPECT_EQ(cache.ascent, static_cast<std::int32_t>(std::ceil(font.ascent(px))));
    EXPECT_EQ(cache.cols, (size - 8) / cache.cell_width);
    EXPECT_EQ(cache.rows, (size - 8) / static_cast<std::uint32_t>(cache.cell_height));
  }
}

// A font without kana gives its missing-glyph box in every cell.
TEST(GlyphCache, MissingKanaAreBoxes) {
  const Font font = load(kLatinFontPath);
  const GlyphCache cache = build_glyph_cache(font, 96);
  // Needed before the loop, since empty bitmaps would also equal each other.
  ASSERT_GT(cache.glyphs[0].bitmap.size(), 0u);
  for (const auto& g : cache.glyphs) EXPECT_EQ(g.bitmap, cache.glyphs[0].bitmap);
}

// A cache of one 3x2 glyph in 4x5 cells, the baseline 4 pixels below a
// cell's top.
GlyphCache small_cache() {
  // Every entry holds the same glyph, so the index a test passes does not affect the picture. Two
  // of the six coverage values are zero, to show that such pixels are left alone. The grid origin
  // is not set here because draw_cached_glyph takes it as arguments.
  GlyphCache cache;
  cache.cell_width = 4;
  cache.cell_height = 5;
  cache.ascent = 3;
  for (auto& g : cache.glyphs) g = CachedGlyph{{255, 0, 128, 0, 64, 255}, 3, 2, 1, 0};
  return cache;
}

// Three different channel values, so swapped channels would show.
constexpr std::uint32_t kOrange = pack_rgb(200, 100, 50);

TEST(GlyphDrawing, ScaledCoverageAtItsPlace) {
  PixelBuffer buffer(16, 12, true);
  const GlyphCache cache = small_cache();
  // Glyph 5 in column 1, row 0, at half brightness, with the grid origin at (2, 2). Channels are
  // cut to whole numbers, not rounded: 50 * 128/255 * 0.5 is 12.55 and is stored as 12.
  draw_cached_glyph(buffer, cache, 5, 1, 0, 0.5f, kOrange, 2, 2);
  // left = 2 + 1 * 4 + 1 = 7, top = 2 + 0 + 3 - 0 - 2 + 1 = 4.
  EXPECT_EQ(buffer.pixel_at(7, 4), pack_rgb(100, 50, 25));
  EXPECT_EQ(buffer.pixel_at(8, 4), 0u);                    // no coverage: untouched
  EXPECT_EQ(buffer.pixel_at(9, 4), pack_rgb(50, 25, 12));  // 128/255 * 0.5
  EXPECT_EQ(buffer.pixel_at(8, 5), pack_rgb(25, 12, 6));   // 64/255 * 0.5
  EXPECT_EQ(buffer.pixel_at(9, 5), pack_rgb(100, 50, 25));
  int lit = 0;
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 16; ++x) lit += buffer.pixel_at(x, y) != 0;
  // Six bitmap pixels less the two without coverage; more would mean drawing outside the glyph.
  EXPECT_EQ(lit, 4);

  // Overwritten, not blended: drawing again dimmer replaces the pixels.
  draw_cached_glyph(buffer, cache, 5, 1, 0, 0.2f, kOrange, 2, 2);
  EXPECT_EQ(buffer.pixel_at(7, 4), pack_rgb(40, 20, 10));
}

// Pixels outside the 6 by 5 buffer must be dropped, not wrapped into a neighbouring row. With x0 =
// 3 the glyph starts at x = 4, so its third column falls on x = 6 and is lost, leaving (4, 2) and
// (5, 3).
TEST(GlyphDrawing, CutAtEveryEdge) {
  const GlyphCache cache = small_cache();
  struct Case {
    const char* name;
    std::int32_t x0, y0;
    std::vector<std::pair<int, int>> lit;
  };
  // The glyph's covered pixels lie at (left, top), (left + 2, top),
  // (left + 1, top + 1), (left + 2, top + 1) with left = x0 + 1, top = y0 + 2.
  const Case cases[] = {
      {"past the right edge", 2, 0, {{3, 2}, {5, 2}, {4, 3}, {5, 3}}},
      {"past the right edge by one", 3, 0, {{4, 2}, {5, 3}}},
      {"past the bottom", 0, 2, {{1, 4}, {3, 4}}},
      {"above the top", 0, -3, {{2, 0}, {3, 0}}},
      {"left of the buffer", -3, 0, {{0, 2}, {0, 3}}},
      {"wholly outside", -40, 90, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PixelBuffer buffer(6, 5, false);
    draw_cached_glyph(buffer, cache, 0, 0, 0, 1.0f, kOrange, c.x0, c.y0);
    std::vector<std::pair<int, int>> lit;
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 6; ++x)
        if (buffer.pixel_at(x, y) != 0) lit.emplace_back(x, y);
    std::ranges::sort(lit, [](auto a, auto b) {
      return std::pair(a.second, a.first) < std::pair(b.second, b.first);
    });
    EXPECT_EQ(lit, c.lit);
  }
}

// One lit pixel per glyph: each drawn cell shows as one pixel of known
// place, colour and brightness.
TEST(GlyphDrawing, WholeFrame) {
  GlyphCache cache;
  cache.cell_width = 5;
  cache.cell_height = 5;
  cache.ascent = 2;
  cache.cols = 3;
  cache.rows = 5;
  cache.grid_x0 = 6;
  cache.grid_y0 = 6;
  for (auto& g : cache.glyphs) g = CachedGlyph{{255}, 1, 1, 2, 0};
  // Called to get a filled cell array of the right size; the columns are then replaced by fixed
  // ones. The glyph numbers it draws do not matter, as all glyphs look alike here.
  RainField field = init_rain(5, 3, 172, 1);
  // Head on row 3 with trail rows 2 and 1. The next column is idle although its head lies inside
  // the grid. The last has its head on row 6, below the five rows, so only the trail cells 2, 3
  // and 4 behind it remain, on rows 4, 3 and 2.
  field.columns[0] = {.head = 3, .length = 2, .cooldown = 0, .active = true};
  field.columns[1] = {.head = 2, .length = 2, .cooldown = 0, .active = false};
  field.columns[2] = {.head = 6, .length = 4, .cooldown = 0, .active = true};
  const Rgb head{200, 220, 240};
  const Rgb trail{0, 200, 0};
  Palette palette{
      .color = head.packed(), .dim = trail.packed(), .bevel = kDefaultBevel, .zenburn = false};

  PixelBuffer buffer(28, 36, true);
  buffer.pixels.assign(buffer.pixels.size(), 0x55);  // cleared by the frame
  draw_rain_frame(buffer, cache, field, palette);
  // Cell (c, r) lights pixel (6 + 5c + 2, 6 + 5r + 2).
  const auto at = [&](int c, int r) { return buffer.pixel_at(8 + 5 * c, 8 + 5 * r); };
  // Cuts each channel to a whole number as the drawing does; rounding here would give results one
  // off.
  const auto scaled = [](Rgb rgb, float f) {
    const auto ch = [f](std::uint8_t v) { return static_cast<std::uint8_t>(v * f); };
    return pack_rgb(ch(rgb.r), ch(rgb.g), ch(rgb.b));
  };
  EXPECT_EQ(at(0, 3), head.packed());
  EXPECT_EQ(at(0, 2), scaled(trail, trail_intensity(1, 2)));
  EXPECT_EQ(at(0, 1), scaled(trail, 0.2f));
  EXPECT_EQ(at(0, 0), 0u);                                   // above the trail's end
  EXPECT_EQ(at(0, 4), 0u);                                   // below the head
  for (int r = 0; r < 5; ++r) EXPECT_EQ(at(1, r), 0u) << r;  // idle column
  // Head below the grid: the trail rows still in it.
  EXPECT_EQ(at(2, 4), scaled(trail, trail_intensity(2, 4)));
  EXPECT_EQ(at(2, 2), scaled(trail, 0.2f));
  EXPECT_EQ(at(2, 1), 0u);
  // Counts only inside the 4-pixel bevel of the 28 by 36 buffer, whose own pixels are not black.
  int lit = 0;
  for (int y = 4; y < 32; ++y)
    for (int x = 4; x < 24; ++x) lit += buffer.pixel_at(x, y) != 0;
  // Three cells from the first column and three from the last.
  EXPECT_EQ(lit, 6);
  // The bevel on top.
  EXPECT_EQ(buffer.pixel_at(0, 0), pack_rgb(30, 30, 30));
  EXPECT_EQ(buffer.pixel_at(3, 3), pack_rgb(55, 55, 55));
  EXPECT_EQ(buffer.pixel_at(27, 35), pack_rgb(160, 160, 160));
  // Only the bevel changes, and the second draw into the same buffer must show it. (24, 32) is the
  // innermost pixel of the bottom right corner.
  palette.bevel = kZenburnBevel;
  draw_rain_frame(buffer, cache, field, palette);
  EXPECT_EQ(buffer.pixel_at(0, 0), pack_rgb(35, 32, 28));
  EXPECT_EQ(buffer.pixel_at(24, 32), pack_rgb(130, 118, 100));
}

}  // namespace
}  // namespace quor::matrix
