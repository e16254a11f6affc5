#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/pixel_buffer.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "runtime/utf8.hpp"

namespace quor {
namespace {

struct InkBox {
  int left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
  int count = 0;
  bool empty() const { return count == 0; }
};

InkBox ink_of(const PixelBuffer& b, std::uint32_t background = 0) {
  InkBox box;
  for (int y = 0; y < static_cast<int>(b.height); ++y) {
    for (int x = 0; x < static_cast<int>(b.width); ++x) {
      if (b.pixel_at(x, y) != background) {
        box.left = std::min(box.left, x);
        box.right = std::max(box.right, x);
        box.top = std::min(box.top, y);
        box.bottom = std::max(box.bottom, y);
        ++box.count;
      }
    }
  }
  return box;
}

TEST(Layout, LinesStackOneLineHeightApartFromTheTopOfTheBox) {
  const Font& font = test_font();
  const float px = 20;
  auto one = layout_text(font, "H", px, {5, 7});
  auto two = layout_text(font, "H\nH", px, {5, 7});
  ASSERT_EQ(one.size(), 1u);
  ASSERT_EQ(two.size(), 2u);
  EXPECT_FLOAT_EQ(two[0].y, one[0].y);
  EXPECT_FLOAT_EQ(two[1].y - two[0].y, font.line_height(px));
  EXPECT_FLOAT_EQ(two[1].x, two[0].x);
  // y is the top of the box: a capital's ink starts below it by about the
  // ascent minus the cap height, never above it.
  EXPECT_GT(one[0].y, 7.0f);
  EXPECT_LT(one[0].y, 7.0f + font.ascent(px));
  EXPECT_TRUE(layout_text(font, "", px).empty());
}

TEST(Layout, FractionalSizesScaleSmoothly) {
  const Font& font = test_font();
  const float w10 = text_width(font, "MMMM", 10.0f);
  const float w105 = text_width(font, "MMMM", 10.5f);
  const float w11 = text_width(font, "MMMM", 11.0f);
  EXPECT_LT(w10, w105);
  EXPECT_LT(w105, w11);
}

TEST(Layout, WrapsAtWordBoundariesOnlyWithinTheMaximumWidth) {
  const Font& font = test_font();
  const float px = 20;
  const float word = text_width(font, "abcd", px);
  // Room for one word and a bit, not two.
  auto wrapped = layout_text(font, "abcd efgh ijkl", px, {10, 0, word * 1.5f});
  // Rows by baseline band; every row starts again at the origin.
  std::vector<std::pair<long, float>> rows;  // row, x of its first inked glyph
  for (const auto& g : wrapped) {
    if (g.width == 0) continue;
    const long row = std::lround((g.y - wrapped.front().y) / font.line_height(px));
    if (rows.empty() || rows.back().first != row) rows.emplace_back(row, g.x);
  }
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    EXPECT_EQ(rows[r].first, static_cast<long>(r));
    EXPECT_NEAR(rows[r].second, rows[0].second, 1.0f);
  }
  // No maximum width: nothing wraps, however long.
  auto flat = layout_text(font, std::string(200, 'x') + " " + std::string(200, 'y'), px);
  EXPECT_LT(std::abs(flat.front().y - flat.back().y), font.line_height(px) / 2);
  // A single word wider than the width stays on its line.
  auto long_word = layout_text(font, "abcdefghij", px, {0, 0, word});
  EXPECT_LT(std::abs(long_word.front().y - long_word.back().y), font.line_height(px) / 2);
}

TEST(Layout, AlignsEachLineWithinTheWidth) {
  const Font& font = test_font();
  const float px = 16;
  const float w = text_width(font, "Wide line", px);
  auto left = layout_text(font, "Wide line", px, {0, 0, 96});
  auto centre = layout_text(font, "Wide line", px, {0, 0, 96, Align::center});
  auto right = layout_text(font, "Wide line", px, {0, 0, 90, Align::right});
  const float shift_centre = centre.front().x - left.front().x;
  const float shift_right = right.front().x - left.front().x;
  // The line's advance width: its extent from the pen start.
  const float advance = 96.0f - 2 * shift_centre;
  EXPECT_NEAR(advance, w, 2.0f);
  EXPECT_NEAR(shift_right, 90.0f - advance, 0.01f);
  // Two lines of different length are centred each on its own.
  auto two = layout_text(font, "ab\nabcdef", px, {0, 0, 96, Align::center});
  EXPECT_GT(two.front().x, two.back().x - text_width(font, "abcdef", px));
}

TEST(TextWidth, MeasuresToTheLastGlyphBox) {
  const Font& font = test_font();
  EXPECT_EQ(text_width(font, "", 12), 0.0f);
  const auto glyphs = layout_text(font, "Ab", 12);
  EXPECT_FLOAT_EQ(text_width(font, "Ab", 12), glyphs.back().x + glyphs.back().width);
  // A trailing space measures to the space's position.
  const auto spaced = layout_text(font, "Ab ", 12);
  EXPECT_FLOAT_EQ(text_width(font, "Ab ", 12), spaced.back().x);
}

TEST(BlendText, CentredAndRightAlignedLinesLandWhereTheyShould) {
  const Font& font = test_font();
  const float px = 16;
  PixelBuffer centred(96, 40, true);
  blend_text_centered(centred, font, "MMM", 0x00FF00, px, 4);
  const InkBox c = ink_of(centred);
  ASSERT_FALSE(c.empty());
  EXPECT_NEAR((c.left + c.right + 1) / 2.0, 48.0, 1.5);

  PixelBuffer right(96, 40, true);
  blend_text_right(right, font, "MMM", 0x00FF00, px, 6, 4);
  const InkBox r = ink_of(right);
  EXPECT_NEAR(r.right + 1, 90, 2);

  PixelBuffer at(96, 40, true);
  blend_text_at(at, font, "MMM", 0x00FF00, px, 10, 4);
  const InkBox a = ink_of(at);
  EXPECT_NEAR(a.left, 10, 2);
  EXPECT_GE(a.top, 4);
  EXPECT_LT(a.bottom, 4 + font.line_height(px));
}

TEST(BlendText, MixesWithTheBackgroundAndClips) {
  const Font& font = test_font();
  PixelBuffer b(40, 30, false);
  fill_rect(b, 0, 0, 39, 29, pack_rgb(0, 0, 200));
  blend_text_at(b, font, "O", pack_rgb(255, 0, 0), 24, 2, 0);
  bool full = false, mixed = false;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 40; ++x) {
      const auto p = b.pixel_at(x, y);
      full |= p == pack_rgb(255, 0, 0);
      mixed |= red_of(p) > 0 && red_of(p) < 255 && blue_of(p) > 0 && blue_of(p) < 200;
    }
  }
  EXPECT_TRUE(full);
  EXPECT_TRUE(mixed);
  // Text hanging over every edge draws only its inside part.
  PixelBuffer small(8, 8, true);
  blend_text_at(small, font, "WWWW\nWWWW", 0xFFFFFF, 30, -5, -10);
  blend_text_centered(small, font, "", 0xFFFFFF, 30, 0);
  EXPECT_FALSE(ink_of(small).empty());
}

TEST(BlendText, ALineNeverWrapsAndIsCutAtTheEdge) {
  const Font& font = test_font();
  // Wrapped at the buffer's width, the second word would go to a second
  // line; on one line it runs past the right edge instead.
  PixelBuffer wrapped(60, 60, true);
  PixelBuffer line(60, 60, true);
  blend_text_at(wrapped, font, "MMM MMM", 0xFFFFFF, 16, 2, 2);
  blend_line_at(line, font, "MMM MMM", 0xFFFFFF, 16, 2, 2);
  int lowest_wrapped = 0, lowest_line = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 60; ++x) {
      if (wrapped.pixel_at(x, y) != 0) lowest_wrapped = y;
      if (line.pixel_at(x, y) != 0) lowest_line = y;
    }
  EXPECT_GT(lowest_wrapped, 22);
  EXPECT_LT(lowest_line, 22);
  bool at_right_edge = false;
  for (int y = 0; y < 22; ++y) at_right_edge |= line.pixel_at(59, y) != 0;
  EXPECT_TRUE(at_right_edge);
}

TEST(DrawText, OverwritesWithScaledColourAndIsIdempotent) {
  const Font& font = test_font();
  PixelBuffer once(60, 30, true);
  fill_rect(once, 0, 0, 59, 29, pack_rgb(255, 255, 255));
  draw_text_at(once, font, "Ag", pack_rgb(0, 255, 0), 20, 3, 2);
  PixelBuffer twice = once;
  draw_text_at(twice, font, "Ag", pack_rgb(0, 255, 0), 20, 3, 2);
  EXPECT_EQ(once.pixels, twice.pixels);
  // Edge pixels are the colour darkened, never mixed with the white.
  bool edge = false;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 60; ++x) {
      const auto p = once.pixel_at(x, y);
      if (p == pack_rgb(255, 255, 255)) continue;
      EXPECT_EQ(red_of(p), 0);
      EXPECT_EQ(blue_of(p), 0);
      edge |= green_of(p) > 0 && green_of(p) < 255;
    }
  }
  EXPECT_TRUE(edge);
  // draw_text is the same operation.
  PixelBuffer alias(60, 30, true);
  fill_rect(alias, 0, 0, 59, 29, pack_rgb(255, 255, 255));
  draw_text(alias, font, "Ag", pack_rgb(0, 255, 0), 20, 3, 2);
  EXPECT_EQ(alias.pixels, once.pixels);
}

TEST(DrawText, NothingForEmptyTextOrNonPositiveSize) {
  const Font& font = test_font();
  PixelBuffer b(40, 40, true);
  draw_text_at(b, font, "", 0xFFFFFF, 20, 0, 0);
  draw_text_at(b, font, "\t \r\t", 0xFFFFFF, 20, 0, 0);  // blanks and dropped controls
  draw_text_right(b, font, "", 0xFFFFFF, 20, 40, 0);
  draw_text_at(b, font, "X", 0xFFFFFF, 0, 0, 0);
  draw_text_at(b, font, "X", 0xFFFFFF, -3, 0, 0);
  auto glyphs = layout_text(font, "X", 20);
  glyphs[0].px = 0;
  draw_glyphs(b, font, glyphs, 0xFFFFFF);
  EXPECT_TRUE(ink_of(b).empty());
}

TEST(DrawText, RightAlignedTextEndsAtX) {
  const Font& font = test_font();
  PixelBuffer b(100, 30, true);
  draw_text_right(b, font, "42%", 0xFFFFFF, 16, 80, 2);
  const InkBox box = ink_of(b);
  ASSERT_FALSE(box.empty());
  EXPECT_NEAR(box.right + 1, 80, 1);
  // Only "\n" breaks a line; a long text runs off the edge instead.
  PixelBuffer lines(100, 60, true);
  draw_text_at(lines, font, "a\nb", 0xFFFFFF, 16, 0, 0);
  EXPECT_GT(ink_of(lines).bottom, static_cast<int>(font.line_height(16)));
}

TEST(DrawText, MissingCharactersDrawTheMissingGlyphBox) {
  const Font& font = test_font();
  PixelBuffer b(40, 40, true);
  draw_text_at(b, font, "\U0001F600", 0xFFFFFF, 24, 4, 4);
  EXPECT_GT(ink_of(b).count, 10);
  PixelBuffer invalid(40, 40, true);
  draw_text_at(invalid, font, "\xff", 0xFFFFFF, 24, 4, 4);  // U+FFFD or the box
  EXPECT_FALSE(ink_of(invalid).empty());
}

TEST(CenteredTextY, CentresTheInkInTheBand) {
  const Font& font = test_font();
  for (const char* text : {"HELLO", "gypq", "Mid-line 42"}) {
    for (float px : {12.0f, 20.5f}) {
      const float y = centered_text_y(font, text, px, 64, 79, -1);
      auto glyphs = layout_text(font, text, px, {0, y});
      float top = 1e9f, bottom = -1e9f;
      for (const auto& g : glyphs) {
        if (g.width == 0 || g.height == 0) continue;
        top = std::min(top, g.y);
        bottom = std::max(bottom, g.y + g.height);
      }
      EXPECT_NEAR(top - 64.0f, 79.0f - bottom, 1e-3f) << text << " " << px;
    }
  }
  EXPECT_EQ(centered_text_y(font, "", 20, 0, 100, 7.5f), 7.5f);
  EXPECT_EQ(centered_text_y(font, "   ", 20, 0, 100, 7.5f), 7.5f);
  // Capitals and descenders centre differently: the ink, not the line box.
  EXPECT_NE(centered_text_y(font, "HH", 20, 0, 100, 0), centered_text_y(font, "gg", 20, 0, 100, 0));
}

TEST(TextInkBox, SpansTheInkOfEveryGlyph) {
  const Font& font = test_font();
  const auto h = text_ink_box(font, "H", 30);
  const auto g = text_ink_box(font, "g", 30);
  const auto both = text_ink_box(font, "H g", 30);
  ASSERT_TRUE(h && g && both);
  EXPECT_EQ(both->top, std::min(h->top, g->top));
  EXPECT_EQ(both->bottom, std::max(h->bottom, g->bottom));
  EXPECT_GT(g->bottom, h->bottom) << "the descender";
  // The drawn pixels lie inside the box (whole-pixel glyph positions).
  PixelBuffer b(120, 60, true);
  draw_text_at(b, font, "H g", 0xFFFFFF, 30, 0, 0);
  const auto drawn = ink_of(b);
  EXPECT_EQ(drawn.top, static_cast<int>(both->top));
  EXPECT_EQ(drawn.bottom + 1, static_cast<int>(both->bottom));
  EXPECT_EQ(drawn.left, static_cast<int>(both->left));
  EXPECT_EQ(drawn.right + 1, static_cast<int>(both->right));
  EXPECT_EQ(both->left, h->left);
  EXPECT_GT(both->right, g->right) << "the g is laid out after the H";
  EXPECT_FALSE(text_ink_box(font, "", 30));
  EXPECT_FALSE(text_ink_box(font, "   ", 30));
}

TEST(BlendGlyphs, MixesCoverageWithWhatLiesUnder) {
  const Font& font = test_font();
  const auto glyphs = layout_text(font, "8", 40, {4, 4});
  PixelBuffer over_blue(60, 60, true);
  fill_rect(over_blue, 0, 0, 59, 59, pack_rgb(0, 0, 200));
  blend_glyphs(over_blue, font, glyphs, pack_rgb(255, 0, 0));
  PixelBuffer drawn(60, 60, true);
  draw_glyphs(drawn, font, glyphs, pack_rgb(255, 0, 0));
  int partial = 0;
  for (int y = 0; y < 60; ++y) {
    for (int x = 0; x < 60; ++x) {
      const std::uint32_t p = over_blue.pixel_at(x, y);
      // The red channel is the coverage, as drawing over black gives it; the
      // blue under it fades by the same coverage.
      ASSERT_EQ(red_of(p), red_of(drawn.pixel_at(x, y))) << x << "," << y;
      EXPECT_NEAR(blue_of(p), 200.0 * (255 - red_of(p)) / 255.0, 1.0) << x << "," << y;
      if (red_of(p) > 0 && red_of(p) < 255) ++partial;
    }
  }
  EXPECT_GT(partial, 0) << "an antialiased edge";
}

TEST(DrawPopupLine, StartsAtSixteenWrapsAndReplacesTheBackground) {
  const Font& font = test_font();
  PixelBuffer b(200, 120, true);
  fill_rect(b, 0, 0, 199, 119, pack_rgb(0, 0, 255));
  draw_popup_line(b, font, "Moonrise 21:04 tomorrow evening", 10, pack_rgb(255, 255, 0));
  const InkBox box = ink_of(b, pack_rgb(0, 0, 255));
  ASSERT_FALSE(box.empty());
  EXPECT_NEAR(box.left, 16, 3);
  // Too wide for one line: it wrapped onto a second line below.
  EXPECT_GT(box.bottom - box.top, static_cast<int>(font.line_height(24)));
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      const auto p = b.pixel_at(x, y);
      if (p != pack_rgb(0, 0, 255)) {
        EXPECT_EQ(blue_of(p), 0) << "ink must replace, not blend";
      }
    }
  }
}

// The fitting rule as written, one layout per candidate: the longest prefix
// of k characters, k from all of them down to 1, whose text_width with "…"
// after it is at most the width.
std::string fit_by_definition(const Font& font, std::string_view raw, float px, float max_width) {
  const std::string text = utf8_lossy(raw);
  if (text_width(font, text, px) <= max_width) return text;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < text.size();) {
    next_code_point(text, i);
    ends.push_back(i);
  }
  for (std::size_t k = ends.size(); k >= 1; --k) {
    const std::string candidate = text.substr(0, ends[k - 1]) + "\u2026";
    if (text_width(font, candidate, px) <= max_width) return candidate;
  }
  return "\u2026";
}

// Every width at which the answer can change (each candidate's and the whole
// text's, and the float just below each) gives what the definition gives.
TEST(FitText, AgreesWithTheDefinitionAtEveryCut) {
  const Font& font = test_font();
  const float px = 13.5f;
  const char* const texts[] = {
      "/mnt/storage",
      "a b  c ",                     // spaces measure to their position
      "\u00e9t\u00e9 \u65e5\u672c",  // two- and three-byte characters
      "one\ntwo\nlonger third",      // a line break starts again at 0
      "tab\there\x01"
      "bell",  // a tab is blank, other controls nothing
      "caf\xc3"
      "bad\xff\xfe end",            // broken bytes become U+FFFD
      "\xe2\x80\xa6\xe2\x80\xa6x",  // ellipses in the text itself
      "",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    const std::string repaired = utf8_lossy(text);
    std::vector<float> widths{-1.0f, 0.0f, text_width(font, repaired, px), 1e9f};
    for (std::size_t i = 0; i < repaired.size();) {
      next_code_point(repaired, i);
      widths.push_back(text_width(font, repaired.substr(0, i) + "\u2026", px));
    }
    const std::size_t exact = widths.size();
    for (std::size_t w = 0; w < exact; ++w)
      widths.push_back(std::nextafter(widths[w], -std::numeric_limits<float>::infinity()));
    for (const float width : widths) {
      SCOPED_TRACE(width);
      const std::string fitted = fit_text(font, text, px, width);
      EXPECT_EQ(fitted, fit_by_definition(font, text, px, width));
      if (fitted != repaired) {
        EXPECT_TRUE(fitted.ends_with("\u2026"));
      }
    }
  }
}

TEST(FitText, WholeCutOrEllipsis) {
  const Font& font = test_font();
  const float px = 20;
  struct Case {
    const char* what;
    std::string text;
    float width;
    std::string expected;
  };
  const float abc = text_width(font, "abc", px);
  const float ab = text_width(font, "ab\u2026", px);
  const float wide = text_width(font, "\u00e9\u65e5\u2026", px);
  const Case cases[] = {
      {"fits exactly", "abc", abc, "abc"},
      {"longest prefix with the ellipsis", "abcdef", ab, "ab\u2026"},
      {"half a pixel less: one character less", "abcdef", ab - 0.5f, "a\u2026"},
      {"not even one character", "abcdef", 1, "\u2026"},
      {"a negative width", "abcdef", -50, "\u2026"},
      {"empty text at width 0", "", 0, ""},
      {"empty text at a negative width", "", -1, "\u2026"},
      {"characters, not bytes", "\u00e9\u65e5\u00e9\u65e5\u00e9\u65e5", wide, "\u00e9\u65e5\u2026"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(fit_text(font, c.text, px, c.width), c.expected);
  }
}

// A label of 64 KB, as long as a settings value may be: cut to what fits
// the tile's row, and kept whole where there is room for all of it.
TEST(FitText, LabelOfSixtyFourKilobytes) {
  const Font& font = test_font();
  const float px = 12;
  std::string label = "/mnt/";
  while (label.size() < 65536) label += "d\u00e9p\u00f4t/";
  const float room = 80;
  const std::string fitted = fit_text(font, label, px, room);
  ASSERT_TRUE(fitted.ends_with("\u2026"));
  const std::string prefix = fitted.substr(0, fitted.size() - 3);
  ASSERT_TRUE(label.starts_with(prefix));
  EXPECT_GT(prefix.size(), 5u);
  EXPECT_LE(text_width(font, fitted, px), room);
  std::size_t next = prefix.size();
  next_code_point(label, next);
  EXPECT_GT(text_width(font, label.substr(0, next) + "\u2026", px), room);

  EXPECT_EQ(fit_text(font, label, px, text_width(font, label, px)), label);
}

}  // namespace
}  // namespace quor
