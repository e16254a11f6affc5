// The tile and the popup drawn into PixelBuffers: the separator, the bar's
// frame and fill across the usage range, the texts at their multiples of k
// (compared with the same text drawn alone), the bevel of both themes, and
// the popup's size, lines and separator.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "cpu/face.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::cpu {
namespace {

// The colours expected from a default CpuConfig; tests that set their own colours or theme compare
// with other values.
constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

// Sets only what is passed in: the core list stays empty and the previous counters stay 0.
CpuMonitor monitor_with(double usage, LoadAverages load = {0.52, 0.58, 0.59}) {
  CpuMonitor m;
  m.usage = usage;
  m.load = load;
  return m;
}

// Halves round up, so 0.5 shows 1 and 99.5 shows 100. Negative and NaN usages show 0, and a huge
// one stops at the largest 32-bit value, not at 100.
TEST(CpuFace, ShownPercentAndFillRounding) {
  const std::pair<double, std::uint64_t> percents[] = {
      {0.4, 0}, {0.5, 1}, {99.4, 99}, {99.5, 100}, {-3, 0}, {NAN, 0}, {1e300, 4294967295u}};
  for (const auto& [usage, shown] : percents) EXPECT_EQ(shown_percent(usage), shown) << usage;
  // The fill is rounded in pixels, not in percent: 0.625 % of 80 is 0.5 pixel and gives 1, while
  // 0.6 % is 0.48 and gives 0. Negative usages stay negative here, and a huge one stops at the
  // largest signed 32-bit value.
  const std::tuple<double, std::uint32_t, std::int32_t> fills[] = {
      {0.4, 80, 0}, {0.625, 80, 1},  {0.6, 80, 0},
      {50, 80, 40}, {100, 80, 80},   {100, 52, 52},
      {NAN, 80, 0}, {-100, 80, -80}, {1e300, 80, 2147483647},
  };
  for (const auto& [usage, width, fill] : fills) {
    EXPECT_EQ(bar_fill(usage, width), fill) << usage << " of " << width;
  }
}

// Expected pixel positions for one tile size. fill_width is the room inside the frame, size - 2 x
// pad - 4: for 96 that is 96 - 12 - 4 = 80.
struct Geometry {
  std::uint32_t size;
  std::int32_t pad, separator, top, bottom, fill_width;
};
// 96: k = 0.75, pad 6, separator row 19 from x 6 to 89, frame rows 28 and
// 43, columns 7 and 88, fill x 8 .. 87 at 100 %.
const Geometry kSizes[] = {
    {64, 4, 13, 19, 29, 52},
    {96, 6, 19, 28, 43, 80},
    {128, 8, 26, 38, 58, 108},
};

TEST(CpuFace, SeparatorFrameAndFillAcrossTheUsageRange) {
  for (const Geometry& g : kSizes) {
    const auto s = static_cast<std::int32_t>(g.size);
    // The frame's outer columns, one pixel in from the ends of the separator.
    const std::int32_t left = g.pad + 1, right = s - g.pad - 2;
    for (double usage : {0.0, 0.4, 37.0, 99.5, 100.0}) {
      SCOPED_TRACE(testing::Message() << g.size << " px at " << usage << " %");
      PixelBuffer b(g.size, g.size, true);
      draw_cpu_face(b, test_font(), monitor_with(usage), CpuConfig{});
      EXPECT_EQ(b.pixel_at(g.pad, g.separator), kDim);
      EXPECT_EQ(b.pixel_at(s - g.pad - 1, g.separator), kDim);
      if (g.pad > 4) {  // at 64 px the separator reaches the bevel
        EXPECT_EQ(b.pixel_at(g.pad - 1, g.separator), 0u);
        EXPECT_EQ(b.pixel_at(s - g.pad, g.separator), 0u);
      }
      for (std::int32_t x = left; x <= right; ++x) {
        ASSERT_EQ(b.pixel_at(x, g.top), kDim) << x;
        ASSERT_EQ(b.pixel_at(x, g.bottom), kDim) << x;
      }
      for (std::int32_t y = g.top; y <= g.bottom; ++y) {
        ASSERT_EQ(b.pixel_at(left, y), kDim) << y;
        ASSERT_EQ(b.pixel_at(right, y), kDim) << y;
        ASSERT_EQ(b.pixel_at(left - 1, y), 0u) << y;
        ASSERT_EQ(b.pixel_at(right + 1, y), 0u) << y;
      }
      // Taken from bar_fill itself, so this test checks where the fill is drawn; the rounding has
      // its own test above.
      const std::int32_t fill = bar_fill(usage, static_cast<std::uint32_t>(g.fill_width));
      for (std::int32_t y = g.top + 1; y < g.bottom; ++y) {
        for (std::int32_t x = left + 1; x < right; ++x) {
          // The fill starts right after the left frame column, and the rest of the inside must
          // stay blank. At 96 px and 37 % the fill is 29.6, rounded to 30, so columns 8 to 37 are
          // lit. At 0 % the limit is column 7, which the loop does not reach.
          ASSERT_EQ(b.pixel_at(x, y), x <= g.pad + 1 + fill ? kMain : 0u) << x << ", " << y;
        }
      }
    }
  }
}

TEST(CpuFace, TextsAtMultiplesOfK) {
  const Font& font = test_font();
  for (const Geometry& g : kSizes) {
    SCOPED_TRACE(g.size);
    // Text sizes and positions are written for a 128 px tile and scaled by k. At 96 px k is 0.75,
    // so the left edge is 1.5 + 6 = 7.5 and the right edge 90 - 1.5 = 88.5.
    const float k = static_cast<float>(g.size) / 128.0f;
    const float xl = 2 * k + static_cast<float>(g.pad);
    const float xr = static_cast<float>(static_cast<std::int32_t>(g.size) - g.pad) - 2 * k;
    PixelBuffer face(g.size, g.size, true);
    draw_cpu_face(face, font, monitor_with(42.4, {12.345, 0.5, 100}), CpuConfig{});
    struct Text {
      std::string text;
      bool right;
      float px, y;
      std::uint32_t colour;
    };
    // The loads 12.345, 0.5 and 100 cover rounding to two decimals, padding with zeros and a
    // three-digit value. Only the first load has the main colour on its right-hand text.
    const Text texts[] = {
        {"CPU", false, 18 * k, 6 * k, kMain},  {"42%", true, 18 * k, 6 * k, kMain},
        {"LOAD", false, 18 * k, 68 * k, kDim}, {"12.35", true, 18 * k, 68 * k, kMain},
        {"5m", false, 14 * k, 92 * k, kDim},   {"0.50", true, 14 * k, 92 * k, kDim},
        {"15m", false, 14 * k, 110 * k, kDim}, {"100.00", true, 14 * k, 110 * k, kDim},
    };
    for (const Text& t : texts) {
      SCOPED_TRACE(t.text);
      // Each text is drawn by itself as the reference, so the test needs no stored picture of the
      // font's glyphs.
      PixelBuffer alone(g.size, g.size, true);
      if (t.right) {
        draw_text_right(alone, font, t.text, t.colour, t.px, xr, t.y);
      } else {
        draw_text_at(alone, font, t.text, t.colour, t.px, xl, t.y);
      }
      std::size_t inked = 0;
      const auto s = static_cast<std::int32_t>(g.size);
      // The outer four pixels are left out because the face has its bevel there and the reference
      // has none.
      for (std::int32_t y = 4; y < s - 4; ++y) {
        for (std::int32_t x = 4; x < s - 4; ++x) {
          // Blank reference pixels are skipped, as the face may have other texts or the bar there.
          // The check therefore finds missing or altered ink, not extra ink.
          if (alone.pixel_at(x, y) == 0) continue;
          ++inked;
          ASSERT_EQ(face.pixel_at(x, y), alone.pixel_at(x, y)) << x << ", " << y;
        }
      }
      // Without this, a text that drew nothing would pass, since no pixel would have been
      // compared.
      EXPECT_GT(inked, 5u);
    }
  }
}

TEST(CpuFace, BevelOfBothThemes) {
  struct Case {
    const char* theme;
    // Colours by distance from the edge, index 0 being the outermost pixel: first is for the top
    // and left sides, second for the bottom and right.
    std::uint32_t first[4], second[4];
  };
  const Case cases[] = {
      {"",
       {pack_rgb(30, 30, 30), pack_rgb(38, 38, 38), pack_rgb(46, 46, 46), pack_rgb(55, 55, 55)},
       {pack_rgb(160, 160, 160), pack_rgb(146, 146, 146), pack_rgb(133, 133, 133),
        pack_rgb(120, 120, 120)}},
      {"ZENburn",
       {pack_rgb(35, 32, 28), pack_rgb(43, 39, 34), pack_rgb(51, 47, 41), pack_rgb(60, 55, 48)},
       {pack_rgb(160, 145, 125), pack_rgb(150, 136, 116), pack_rgb(140, 127, 108),
        pack_rgb(130, 118, 100)}},
  };
  for (const Case& c : cases) {
    for (std::uint32_t size : {64u, 96u}) {
      SCOPED_TRACE(testing::Message() << c.theme << " " << size);
      CpuConfig config;
      if (*c.theme) config.theme = c.theme;
      // Has to follow the theme assignment, because the palette is worked out from the config as
      // it stands at the call.
      config.palette = resolve_palette(config);
      PixelBuffer b(size, size, true);
      draw_cpu_face(b, test_font(), monitor_with(100), config);
      const auto s = static_cast<std::int32_t>(size);
      // Each r is one ring of the bevel. For size 96 and r = 1 the top sample is (48, 1) and the
      // right one (94, 48). At the two corners where light and dark sides meet, the second colour
      // is expected.
      for (std::int32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(b.pixel_at(s / 2, r), c.first[r]);           // top row
        EXPECT_EQ(b.pixel_at(r, s / 2), c.first[r]);           // left column
        EXPECT_EQ(b.pixel_at(r, r), c.first[r]);               // top-left corner
        EXPECT_EQ(b.pixel_at(s / 2, s - 1 - r), c.second[r]);  // bottom row
        EXPECT_EQ(b.pixel_at(s - 1 - r, s / 2), c.second[r]);  // right column
        EXPECT_EQ(b.pixel_at(s - 1 - r, r), c.second[r]);      // top-right corner
        EXPECT_EQ(b.pixel_at(r, s - 1 - r), c.second[r]);      // bottom-left corner
      }
    }
  }
}

TEST(CpuFace, LineColoursFollowTheSettings) {
  CpuConfig config;
  config.color = {1, 2, 3};
  config.dim_color = {4, 5, 6};
  config.palette = resolve_palette(config);
  PixelBuffer b(96, 96, true);
  draw_cpu_face(b, test_font(), monitor_with(100), config);
  // Both points come from the 96 px geometry: row 19 is the separator, and row 35 lies inside the
  // bar between frame rows 28 and 43. The usage of 100 makes sure column 40 is filled.
  EXPECT_EQ(b.pixel_at(40, 19), pack_rgb(4, 5, 6));
  EXPECT_EQ(b.pixel_at(40, 35), pack_rgb(1, 2, 3));
}

// Core numbers equal their positions, and usages rise in steps of 10.4 from 0, so neighbouring
// lines differ. From the eleventh core on they exceed 100, which also takes unclamped values
// through the popup.
CpuMonitor with_cores(std::size_t n, LoadAverages load = {0.52, 0.58, 0.59}) {
  CpuMonitor m = monitor_with(12.5, load);
  for (std::size_t i = 0; i < n; ++i)
    m.cores.push_back({0, 0, static_cast<double>(i) * 10.4, static_cast<std::uint32_t>(i)});
  return m;
}

TEST(CpuPopup, SizeFromCoresAndTheLoadLine) {
  const Font& font = test_font();
  const float sample = text_width(font, "Load Avg:    99.99 99.99 99.99", 24);
  // The usual width is a load line of three 99.99 values at 24 px plus 12 px on each side, but at
  // least 220. The text width is cut to whole pixels before the margins are added.
  const auto usual = std::max<std::uint32_t>(220, static_cast<std::uint32_t>(sample) + 24);
  // The height is 112 plus 28 for each core: 4 cores give 224, 8 give 336 and none leaves 112.
  EXPECT_EQ(cpu_popup_size(font, with_cores(4)), (PopupSize{usual, 224}));
  EXPECT_EQ(cpu_popup_size(font, with_cores(8)).height, 336u);
  EXPECT_EQ(cpu_popup_size(font, with_cores(0)).height, 112u);
  // A load of 100 or more widens the popup at opening instead of being cut.
  const CpuMonitor busy = with_cores(1, {123.45, 100, 99});
  const float wide = text_width(font, "Load Avg:    123.45 100.00 99.00", 24);
  EXPECT_EQ(cpu_popup_size(font, busy).width, static_cast<std::uint32_t>(wide) + 24);
  EXPECT_GT(cpu_popup_size(font, busy).width, usual);
}

TEST(CpuPopup, LinesSeparatorAndCores) {
  EXPECT_EQ(popup_usage_line(monitor_with(99.5)), "CPU Usage:   100%");
  EXPECT_EQ(popup_load_line({12.345, 0.5, 3}), "Load Avg:    12.35 0.50 3.00");
  // The braces hold the previous idle, the previous total, the usage and the number, so this is
  // core 3 at 7.5 %. Numbers are padded to two places, and a three-digit one makes the line
  // longer.
  EXPECT_EQ(popup_core_line({0, 0, 7.5, 3}), "Core  3:     8%");
  EXPECT_EQ(popup_core_line({0, 0, 0, 100}), "Core 100:     0%");

  const Font& font = test_font();
  const CpuMonitor m = with_cores(4);
  CpuConfig config;
  config.dim_color = {4, 5, 6};
  config.palette = resolve_palette(config);
  const PopupSize size = cpu_popup_size(font, m);
  // The room is far larger than four cores need, so the layout must come out at the popup's
  // natural size.
  const CpuPopupLayout layout = cpu_popup_layout(font, m, 4000, 4000);
  EXPECT_EQ(layout.width, size.width);
  EXPECT_EQ(layout.height, size.height);
  PixelBuffer b(size.width, size.height, true);
  draw_cpu_popup(b, font, m, config, layout);
  const auto w = static_cast<std::int32_t>(size.width);
  // The separator leaves 12 px clear on both sides, so the pixel just beyond each end is checked
  // as blank.
  EXPECT_EQ(b.pixel_at(11, 72), 0u);
  EXPECT_EQ(b.pixel_at(12, 72), pack_rgb(4, 5, 6));
  EXPECT_EQ(b.pixel_at(w - 13, 72), pack_rgb(4, 5, 6));
  EXPECT_EQ(b.pixel_at(w - 12, 72), 0u);

  // Every line as drawn alone at its place.
  std::vector<std::pair<std::string, float>> lines = {{popup_usage_line(m), 12},
                                                      {popup_load_line(m.load), 40}};
  // Core lines start at y 76, below the separator, and go down by 28: the fourth is at 76 + 84 =
  // 160.
  for (std::size_t j = 0; j < m.cores.size(); ++j) {
    lines.push_back({popup_core_line(m.cores[j]), 76 + 28 * static_cast<float>(j)});
  }
  PixelBuffer expected(size.width, size.height, true);
  for (const auto& [text, y] : lines) draw_text_at(expected, font, text, kMain, 24, 12, y);
  fill_rect(expected, 12, 72, w - 13, 72, pack_rgb(4, 5, 6));
  // Comparing whole buffers also catches stray ink outside the expected lines.
  EXPECT_EQ(b.pixels, expected.pixels);
}

// Many cores on a small screen: columns, then smaller text, never a popup
// larger than the room beside the tile, and every core shown while the
// smallest text can hold them.
TEST(CpuPopup, CoresInColumnsToFitTheRoom) {
  const Font& font = test_font();
  struct Case {
    std::size_t cores;
    std::uint32_t room_width, room_height;
    std::uint32_t columns;
    float px;
  };
  // At 24 px the height is 112 + 28 x rows. In two columns 32 cores take 16 rows, 560 px, which
  // fits a room of 578; 64 cores take 32 rows, 1008 px, which fits 1058 but not 578.
  const Case cases[] = {
      {32, 1178, 1002, 1, 24},  // 1008 high at 1280x1024 less the frame: two columns
      {32, 1178, 1002, 2, 24}, {32, 922, 746, 2, 24},  // 1024x768
      {32, 690, 578, 2, 24},                           // 800x600: 16 rows of 28
      {64, 690, 578, 3, 16},    // four columns would pass 690: 16 px, 23 rows
      {64, 1814, 1058, 2, 24},  // 1920x1080
      {4, 500, 300, 1, 24},     // fits as it is
      {32, 452, 732, 2, 18},    // a top-centre slit on 1024x768: narrower than the load line
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.cores << " cores in " << c.room_width << "x" << c.room_height);
    const CpuMonitor m = with_cores(c.cores);
    const CpuPopupLayout l = cpu_popup_layout(font, m, c.room_width, c.room_height);
    // Only the first case comes here: its 1 stands for the layout that must not be chosen. The
    // second case has the same room and goes through the full checks.
    if (c.columns == 1 && c.cores == 32) {
      // The single column is 28 x 32 + 112 = 1008 high: too tall for 1002.
      EXPECT_EQ(l.columns, 2u);
      continue;
    }
    EXPECT_EQ(l.columns, c.columns);
    EXPECT_EQ(l.core_px, c.px);
    EXPECT_EQ(l.shown, c.cores);
    EXPECT_LE(l.width, c.room_width);
    EXPECT_LE(l.height, c.room_height);
    // Together with the next check this fixes the row count as the smallest that holds the cores:
    // 64 in 3 columns need 22 rows, since 21 x 3 is only 63.
    EXPECT_GE(l.rows * l.columns, c.cores);
    EXPECT_LT((l.rows - 1) * l.columns, c.cores);  // rows filled evenly
  }
  // Nothing fits even at 12 px: the columns that fit, full, and no more.
  const CpuPopupLayout cut = cpu_popup_layout(font, with_cores(64), 300, 300);
  EXPECT_LE(cut.width, 300u);
  EXPECT_LE(cut.height, 300u);
  // The grid must have no empty place while cores are being left out.
  EXPECT_EQ(cut.shown, cut.rows * cut.columns);
  EXPECT_LT(cut.shown, 64u);
}

TEST(CpuPopup, ColumnsDrawnWhereTheLayoutSays) {
  const Font& font = test_font();
  const CpuMonitor m = with_cores(9);
  CpuConfig config;
  config.palette = resolve_palette(config);
  // 9 cores in a room of 4 rows: three columns of three.
  const CpuPopupLayout l = cpu_popup_layout(font, m, 2000, 112 + 4 * 28);
  // The room is 224 px high. Two columns would need 5 rows, 252 px, so a third is added, and the 9
  // cores are then spread 3, 3, 3 rather than 4, 4, 1. These are assertions because the positions
  // below are written for three rows.
  ASSERT_EQ(l.columns, 3u);
  ASSERT_EQ(l.rows, 3u);
  PixelBuffer b(l.width, l.height, true);
  draw_cpu_popup(b, font, m, config, l);

  PixelBuffer expected(l.width, l.height, true);
  draw_text_at(expected, font, popup_usage_line(m), kMain, 24, 12, 12);
  draw_text_at(expected, font, popup_load_line(m.load), kMain, 24, 12, 40);
  fill_rect(expected, 12, 72, static_cast<std::int32_t>(l.width) - 13, 72, config.palette.dim);
  // Cores run down a column before moving to the next: j = 7 is column 2, row 1, so x is 12 + 2 x
  // column_pitch and y is 104.
  for (std::size_t j = 0; j < m.cores.size(); ++j) {
    draw_text_at(expected, font, popup_core_line(m.cores[j]), kMain, 24,
                 12 + static_cast<float>((j / 3) * l.column_pitch),
                 76 + 28 * static_cast<float>(j % 3));
  }
  EXPECT_EQ(b.pixels, expected.pixels);
}

}  // namespace
}  // namespace quor::cpu
