// The tile drawn into a buffer at 64, 96 and 128 px: the geometry, the
// colours by count, the rows, the separator and the bevel.
#include <gtest/gtest.h>

#include <string>

#include "mail/face.hpp"
#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"

namespace quor::mail {
namespace {

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

TEST(MailTile, GeometryAtTheClassicSizes) {
  struct Case {
    std::uint32_t size;
    int margin;
    float left, right, top, bottom, stroke, apex_x, apex_y;
    int separator;
    float rows[3], px, label_x, count_right;
  };
  const Case cases[] = {
      {128, 8, 98, 120, 6.3f, 21.7f, 1.54f, 109, 15.155f, 26, {32, 62, 92}, 18, 10, 118},
      {96,
       6,
       73.75f,
       90.25f,
       4.225f,
       15.775f,
       1.5f,
       82,
       10.86625f,
       19,
       {24, 46.5f, 69},
       13.5f,
       7.5f,
       88.5f},
      {64, 4, 49.5f, 60.5f, 3.15f, 10.85f, 1.5f, 55, 7.5775f, 13, {16, 31, 46}, 9, 5, 59},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const TileGeometry g = tile_geometry(c.size);
    EXPECT_EQ(g.margin, c.margin);
    EXPECT_FLOAT_EQ(g.left, c.left);
    EXPECT_FLOAT_EQ(g.right, c.right);
    EXPECT_NEAR(g.top, c.top, 1e-4);
    EXPECT_NEAR(g.bottom, c.bottom, 1e-4);
    EXPECT_NEAR(g.stroke, c.stroke, 1e-5);
    EXPECT_FLOAT_EQ(g.centre_x, c.apex_x);
    EXPECT_NEAR(g.apex_y, c.apex_y, 1e-4);
    EXPECT_EQ(g.separator_row, c.separator);
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(g.row_top[i], c.rows[i]);
    EXPECT_FLOAT_EQ(g.text_px, c.px);
    EXPECT_FLOAT_EQ(g.label_x, c.label_x);
    EXPECT_FLOAT_EQ(g.count_right, c.count_right);
  }
}

MailConfig three_dirs() {
  MailConfig c;
  c.dirs = {{"/a", "Inbox"}, {"/b", "Work"}, {"/c", "Lists"}};
  return c;
}

PixelBuffer tile(std::uint32_t size, const MailConfig& config, const UnreadCounts& counts) {
  PixelBuffer b(size, size, true);
  draw_mail_tile(b, test_font(), config, counts);
  return b;
}

// The brightest colour drawn in a box (the glyph cores and outline carry the
// colour at full coverage).
std::uint32_t strongest(const PixelBuffer& b, int x0, int y0, int x1, int y1) {
  std::uint32_t best = 0;
  int best_sum = -1;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const std::uint32_t p = b.pixel_at(x, y);
      const int sum = red_of(p) + green_of(p) + blue_of(p);
      if (sum > best_sum) best = p, best_sum = sum;
    }
  return best;
}

// Main red and dim blue, so that anti-aliased ink still tells them apart.
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
enum class Ink { none, main, dim, mixed };
Ink ink_in(const PixelBuffer& b, int x0, int y0, int x1, int y1) {
  bool red = false, blue = false;
  for (int y = y0; y <= y1; ++y)
    for (int x = x0; x <= x1; ++x) {
      const std::uint32_t p = b.pixel_at(x, y);
      red |= red_of(p) > 0;
      blue |= blue_of(p) > 0;
      if (green_of(p) > 0) return Ink::mixed;
    }
  return red && blue ? Ink::mixed : red ? Ink::main : blue ? Ink::dim : Ink::none;
}

TEST(MailTile, ColoursFollowTheCounts) {
  MailConfig config = three_dirs();
  config.color = kRed;
  config.dim_color = kBlue;
  config.palette = resolve_palette(config);
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    const TileGeometry g = tile_geometry(size);
    const int s = static_cast<int>(size);
    const int inner = s - 5;  // the last column and row inside the bevel
    const auto row = [&](const PixelBuffer& b, int i, bool count) {
      const int top = static_cast<int>(g.row_top[i]);
      const int bottom = std::min(inner, top + static_cast<int>(g.text_px));
      return count ? ink_in(b, s / 2 + 2, top, inner, bottom)
                   : ink_in(b, 4, top, s / 2 - 1, bottom);
    };
    const auto envelope = [&](const PixelBuffer& b) {
      return ink_in(b, static_cast<int>(g.left) - 1, 4, inner, g.separator_row - 1);
    };
    // Mail only in the second directory.
    const PixelBuffer b = tile(size, config, {{0, 4, 0}, 4});
    EXPECT_EQ(envelope(b), Ink::main);
    for (int i = 0; i < 3; ++i)
      for (const bool count : {false, true})
        EXPECT_EQ(row(b, i, count), i == 1 ? Ink::main : Ink::dim) << i << count;
    // Nothing unread: everything but the bevel is dim.
    const PixelBuffer quiet = tile(size, config, {{0, 0, 0}, 0});
    EXPECT_EQ(ink_in(quiet, 4, 4, inner, inner), Ink::dim);
    // The separator from margin to size - margin - 1, dim at full strength.
    const std::uint32_t blue = kBlue.packed();
    EXPECT_EQ(b.pixel_at(g.margin, g.separator_row), blue);
    EXPECT_EQ(b.pixel_at(s - g.margin - 1, g.separator_row), blue);
    EXPECT_EQ(b.pixel_at(g.margin - 1, g.separator_row), size == 64 ? pack_rgb(55, 55, 55) : 0u);
    // Nothing above the envelope's box.
    EXPECT_EQ(ink_in(b, 4, 4, inner, static_cast<int>(g.top) - 2), Ink::none);
  }
}

TEST(MailTile, RowsLabelsAndBevel) {
  // No directory: the envelope and the separator only.
  const PixelBuffer none = tile(128, MailConfig{}, {});
  EXPECT_EQ(strongest(none, 4, 30, 123, 123), 0u);
  // Only the first three directories have rows; a missing count shows 0.
  MailConfig four = three_dirs();
  four.dirs.push_back({"/d", "Four"});
  const PixelBuffer b = tile(128, four, {{1}, 1});
  EXPECT_EQ(strongest(b, 4, 120, 123, 123), 0u);
  EXPECT_EQ(strongest(b, 64, 62, 123, 80), kDim);  // "0" of the second row

  // The label is cut to six bytes: the same tile as for the cut label.
  MailConfig long_label;
  long_label.dirs = {{"/a", "Inbox-Work"}};
  MailConfig cut = long_label;
  cut.dirs[0].label = "Inbox-";
  EXPECT_EQ(tile(96, long_label, {{3}, 3}).pixels, tile(96, cut, {{3}, 3}).pixels);

  // The bevel: dark outer ring top-left, light bottom-right; zenburn's own
  // palette even when the colours are set.
  EXPECT_EQ(b.pixel_at(0, 50), pack_rgb(30, 30, 30));
  EXPECT_EQ(b.pixel_at(127, 50), pack_rgb(160, 160, 160));
  EXPECT_EQ(b.pixel_at(3, 50), pack_rgb(55, 55, 55));
  MailConfig zen = four;
  zen.theme = "Zenburn";
  zen.color = {1, 2, 3};
  zen.palette = resolve_palette(zen);
  const PixelBuffer z = tile(128, zen, {{1}, 1});
  EXPECT_EQ(z.pixel_at(0, 50), pack_rgb(35, 32, 28));
  EXPECT_EQ(z.pixel_at(127, 50), pack_rgb(160, 145, 125));
}

TEST(MailTile, AntiAliasedLine) {
  PixelBuffer b(20, 20, true);
  draw_aa_line(b, 2, 10, 17, 10, 1.2f, kMain);
  EXPECT_EQ(b.pixel_at(10, 10), kMain);
  EXPECT_EQ(b.pixel_at(10, 13), 0u);
  EXPECT_EQ(b.pixel_at(0, 10), 0u);      // beyond the rounded end
  EXPECT_NE(b.pixel_at(10, 11), kMain);  // the edge is partial
  PixelBuffer dot(8, 8, true);
  draw_aa_line(dot, 4, 4, 4, 4, 3, kMain);  // no length: nothing
  EXPECT_EQ(strongest(dot, 0, 0, 7, 7), 0u);
}

}  // namespace
}  // namespace quor::mail
