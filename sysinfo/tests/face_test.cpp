// The tile and the popup drawn into PixelBuffers: the layout rows at 64, 96
// and 128 px with one and two mounts, the bar rule and its warn colours,
// the labels ("Home", "…"), the bevel; the popup's lines, size and rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "sysinfo/face.hpp"
#include "sysinfo/info_popup.hpp"

namespace quor::sysinfo {
namespace {

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

TEST(UptimeText, ShortAndLong) {
  struct Case {
    std::uint64_t seconds;
    const char* short_form;
    const char* long_form;
  };
  const Case cases[] = {
      {0, "0m", "0m"},
      {59, "0m", "0m"},
      {3600, "1h 0m", "1h 0m"},
      {3660, "1h 1m", "1h 1m"},
      {86400, "1d 0h", "1d 0h 0m"},
      {90061, "1d 1h", "1d 1h 1m"},
      {18446744073709551615u, "213503982334601d 7h", "213503982334601d 7h 0m"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(format_uptime_short(c.seconds), c.short_form);
    EXPECT_EQ(format_uptime_long(c.seconds), c.long_form);
  }
}

// The outline (left column and both rows: at 64 px the bevel's inner ring
// covers the right column) and the fill's extent along the middle row.
struct BarSeen {
  bool outline = false;
  std::int32_t fill_end = -1;  // last filled column, -1 for none
  std::uint32_t fill = 0;
};
BarSeen look_at_bar(const PixelBuffer& b, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                    std::int32_t y1) {
  BarSeen seen;
  const std::int32_t xm = (x0 + x1) / 2;
  seen.outline = b.pixel_at(x0, y0) == kDim && b.pixel_at(xm, y0) == kDim &&
                 b.pixel_at(x0, y1) == kDim && b.pixel_at(xm, y1) == kDim &&
                 b.pixel_at(x0, (y0 + y1) / 2) == kDim;
  const std::int32_t mid = (y0 + y1) / 2;
  for (std::int32_t x = x0 + 1; x < x1; ++x) {
    if (b.pixel_at(x, mid) != 0) {
      seen.fill_end = x;
      seen.fill = b.pixel_at(x, mid);
    }
  }
  return seen;
}

TEST(DrawBar, FillLengthAndColours) {
  struct Case {
    double fraction;
    std::int32_t fill_end;
    std::uint32_t colour;
  };
  // x0 10, x1 30: 18 columns inside that the fill may take.
  const Case cases[] = {
      {0.0, -1, 0},
      {0.05, -1, 0},
      {0.5, 19, kMain},
      {0.8, 24, kWarnColour},
      {0.95, 27, kDangerColour},
      {1.0, 28, kDangerColour},
      {7.0, 28, kDangerColour},
      {-1.0, -1, 0},
      {std::nan(""), -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    PixelBuffer b(40, 20, true);
    draw_bar(b, 10, 2, 30, 12, c.fraction, kDim, kMain);
    const BarSeen seen = look_at_bar(b, 10, 2, 30, 12);
    EXPECT_TRUE(seen.outline);
    EXPECT_EQ(b.pixel_at(30, 2), kDim);
    EXPECT_EQ(b.pixel_at(30, 7), kDim);
    EXPECT_EQ(b.pixel_at(30, 12), kDim);
    EXPECT_EQ(seen.fill_end, c.fill_end);
    EXPECT_EQ(seen.fill, c.colour);
    // A full bar leaves the column left of the outline black.
    EXPECT_EQ(b.pixel_at(29, 7), 0u);
    EXPECT_EQ(b.pixel_at(15, 2), kDim);
    EXPECT_EQ(b.pixel_at(15, 13), 0u);
  }
  // Too narrow for a fill; ends outside the buffer are skipped.
  PixelBuffer b(10, 10, true);
  draw_bar(b, 2, 2, 4, 8, 1.0, kDim, kMain);
  EXPECT_EQ(b.pixel_at(3, 5), 0u);
  draw_bar(b, -5, -5, 50, 50, 0.5, kDim, kMain);
}

TEST(DiskLabel, RootHomeAndPaths) {
  const std::optional<std::string> home = "/home/ann";
  EXPECT_EQ(disk_label("/", home), "/");
  EXPECT_EQ(disk_label("/home/ann/", home), "Home");
  EXPECT_EQ(disk_label("/home/ann", std::optional<std::string>("/home/ann//")), "Home");
  EXPECT_EQ(disk_label("/home", home), "/home");
  EXPECT_EQ(disk_label("/home/ann", std::nullopt), "/home/ann");
}

TEST(FitLabel, WholeOrLongestPrefixWithEllipsis) {
  const Font& font = test_font();
  const float px = 12;
  EXPECT_EQ(fit_label(font, "/data", px, 1000), "/data");
  const std::string deep = "/mnt/\u00e9t\u00e9/very/deep/mount";
  const float room = text_width(font, "/mnt/\u00e9t\u00e9\u2026", px);
  EXPECT_EQ(fit_label(font, deep, px, room), "/mnt/\u00e9t\u00e9\u2026");
  // One character less room: never a split character.
  EXPECT_EQ(fit_label(font, deep, px, room - 0.5f), "/mnt/\u00e9t\u2026");
  EXPECT_EQ(fit_label(font, deep, px, 1), "\u2026");
  EXPECT_EQ(fit_label(font, deep, px, -50), "\u2026");
}

SystemFacts some_facts() {
  SystemFacts f;
  f.uptime_secs = 90061;
  f.mem_total_kib = 1000;
  f.mem_used_kib = 400;
  f.tile_disks = {{"/", {true, 30, 100}}, {"/home", {true, 80, 100}}};
  return f;
}

TEST(Face, RowsOfTheLayoutAtEachSize) {
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    for (const bool two : {false, true}) {
      SCOPED_TRACE(testing::Message() << size << (two ? " two" : " one"));
      SysInfoConfig config;
      config.tile_disk =
          two ? std::vector<std::string>{"/", "/home"} : std::vector<std::string>{"/"};
      PixelBuffer b(size, size, true);
      draw_sysinfo_face(b, test_font(), config, some_facts(), std::nullopt);
      const float u = static_cast<float>(size) / 128.0f;
      const FaceLayout& l = face_layout(two);
      const auto x0 = trunc_to_i32(8 * u);
      const auto x1 = trunc_to_i32(static_cast<float>(size) - 8 * u);
      const BarSeen ram =
          look_at_bar(b, x0, trunc_to_i32(l.ram_bar_y0 * u), x1, trunc_to_i32(l.ram_bar_y1 * u));
      EXPECT_TRUE(ram.outline);
      EXPECT_EQ(ram.fill, kMain);
      EXPECT_EQ(ram.fill_end, x0 + static_cast<std::int32_t>((x1 - x0 - 2) * 0.4));
      const BarSeen first = look_at_bar(b, x0, trunc_to_i32(l.disk_bar_y0[0] * u), x1,
                                        trunc_to_i32(l.disk_bar_y1[0] * u));
      EXPECT_TRUE(first.outline);
      EXPECT_EQ(first.fill_end, x0 + static_cast<std::int32_t>((x1 - x0 - 2) * 0.3));
      if (two) {
        const BarSeen second = look_at_bar(b, x0, trunc_to_i32(l.disk_bar_y0[1] * u), x1,
                                           trunc_to_i32(l.disk_bar_y1[1] * u));
        EXPECT_TRUE(second.outline);
        EXPECT_EQ(second.fill, kWarnColour);
      }
      // The bevel: the outer ring's corners and the inner ring's top-left.
      EXPECT_EQ(b.pixel_at(0, 0), kDefaultBevel.outer_top_left);
      EXPECT_EQ(b.pixel_at(size - 1, size - 1), kDefaultBevel.outer_bottom_right);
      EXPECT_EQ(b.pixel_at(size - 1, 0), kDefaultBevel.outer_bottom_right);
      EXPECT_EQ(b.pixel_at(3, 3), kDefaultBevel.inner_top_left);
    }
  }
  // At 96 with one mount: the RAM bar spans x 6 to 90, y 43 to 52; the disk
  // bar y 76 to 85.
  PixelBuffer b(96, 96, true);
  draw_sysinfo_face(b, test_font(), SysInfoConfig{}, some_facts(), std::nullopt);
  EXPECT_TRUE(look_at_bar(b, 6, 43, 90, 52).outline);
  EXPECT_TRUE(look_at_bar(b, 6, 76, 90, 85).outline);
  EXPECT_EQ(b.pixel_at(6, 42), 0u);
  EXPECT_EQ(b.pixel_at(91, 47), 0u);
}

// Whether any pixel of the rows holds `colour`.
bool has_colour(const PixelBuffer& b, std::int32_t y0, std::int32_t y1, std::uint32_t colour) {
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(b.width); ++x)
      if (b.pixel_at(x, y) == colour) return true;
  return false;
}

TEST(Face, LabelsValuesAndTheme) {
  const std::optional<std::string> home = "/home/ann";
  SysInfoConfig config;
  config.tile_disk = {"/home/ann/", "/srv"};
  SystemFacts facts = some_facts();
  facts.tile_disks.pop_back();  // the second mount not measured yet: "--"
  PixelBuffer b(128, 128, true);
  draw_sysinfo_face(b, test_font(), config, facts, home);

  // Each label drawn alone matches what the face drew in its row.
  const FaceLayout& l = face_layout(true);
  for (const auto& [k, label] : {std::pair{0, "Home"}, std::pair{1, "/srv"}}) {
    PixelBuffer alone(128, 128, true);
    draw_text(alone, test_font(), label, kDim, l.row_px, 8, l.disk_y[k]);
    int differing = 0;
    for (std::int32_t y = static_cast<std::int32_t>(l.disk_y[k]); y < l.disk_bar_y0[k]; ++y)
      for (std::int32_t x = 4; x < 40; ++x) differing += alone.pixel_at(x, y) != b.pixel_at(x, y);
    EXPECT_EQ(differing, 0) << label;
  }
  PixelBuffer dashes(128, 128, true);
  draw_text_right(dashes, test_font(), "--", kMain, l.row_px, 120, l.disk_y[1]);
  for (std::int32_t x = 90; x < 124; ++x)
    EXPECT_EQ(dashes.pixel_at(x, static_cast<std::int32_t>(l.disk_y[1]) + 9),
              b.pixel_at(x, static_cast<std::int32_t>(l.disk_y[1]) + 9));
  EXPECT_EQ(look_at_bar(b, 8, 108, 120, 118).fill_end, -1);

  // RAM at 95 %: red; zenburn bevel for the theme in any case.
  facts.mem_used_kib = 950;
  config.theme = "ZenBurn";
  config.palette = resolve_palette(config);
  draw_sysinfo_face(b, test_font(), config, facts, home);
  EXPECT_EQ(look_at_bar(b, 8, 44, 120, 54).fill, kDangerColour);
  EXPECT_EQ(b.pixel_at(0, 0), kZenburnBevel.outer_top_left);
  // No data: 0 % RAM with an empty bar.
  draw_sysinfo_face(b, test_font(), SysInfoConfig{}, SystemFacts{}, home);
  EXPECT_EQ(look_at_bar(b, 8, 58, 120, 70).fill_end, -1);
  EXPECT_TRUE(has_colour(b, 33, 50, kMain));  // "0m" and "0%"
}

TEST(PopupLines, ContentInOrder) {
  SystemFacts f;
  f.hostname = "box";
  f.kernel = "6.1";
  f.wm_name = "Fluxbox";
  f.desktop = "\u2014";
  f.uptime_secs = 3660;
  f.mem_total_kib = 2048;
  f.mem_used_kib = 1024;
  f.popup_disks = {{"/", {true, 512, 1024}}, {"/gone", {}}};
  f.process_total = 123;
  f.top = {{"a", "1.0M"}, {"b", "2K"}};
  using K = PopupLine::Kind;
  const std::vector<PopupLine> want = {
      {K::text, "box", ""},
      {K::pair, "Kernel:", "6.1"},
      {K::pair, "WM:", "Fluxbox"},
      {K::pair, "Desktop:", "\u2014"},
      {K::separator, "", ""},
      {K::pair, "Uptime:", "1h 1m"},
      {K::pair, "RAM:", "1.0M / 2.0M  (50%)"},
      {K::separator, "", ""},
      {K::pair, "/", "512B / 1.0K  (50%)"},
      {K::pair, "/gone", "n/a"},
      {K::separator, "", ""},
      {K::pair, "Processes (123):", "top 2 by mem"},
      {K::pair, "a", "1.0M"},
      {K::pair, "b", "2K"},
  };
  EXPECT_EQ(build_popup_lines(f, ProcessSort::memory), want);

  // Swap shows when there is some; the word follows the setting.
  f.swap_total_kib = 4;
  const auto lines = build_popup_lines(f, ProcessSort::cpu);
  EXPECT_EQ(lines[7], (PopupLine{K::pair, "Swap:", "0B / 4.0K  (0%)"}));
  EXPECT_EQ(lines[12].value, "top 2 by cpu");
  EXPECT_EQ(usage_text(0, 0), "0B / 0B  (0%)");
}

TEST(PopupSizeAndPaint, MinimumWidthRowsAndSeparators) {
  const Font& font = test_font();
  using K = PopupLine::Kind;
  std::vector<PopupLine> lines = {{K::text, "a", ""}, {K::separator, "", ""}, {K::pair, "b", "c"}};
  EXPECT_EQ(info_popup_size(font, lines), (InfoPopupSize{240, 24 * 2 + 8 + 24}));
  const std::string wide(60, 'W');
  lines.push_back({K::pair, "label", wide});
  const float measured =
      text_width(font, "label", 20) + text_width(font, "    ", 20) + text_width(font, wide, 20);
  EXPECT_EQ(info_popup_size(font, lines).width, static_cast<std::uint64_t>(measured) + 24);

  // The separator after the first line is the row 12 + 24 + 4, from 12 to
  // width - 13; the value ends at width - 12.
  SysInfoConfig config;
  PixelBuffer b(240, 80, true);
  lines.pop_back();
  draw_info_popup(b, font, lines, config);
  EXPECT_EQ(b.pixel_at(12, 40), kDim);
  EXPECT_EQ(b.pixel_at(227, 40), kDim);
  EXPECT_EQ(b.pixel_at(11, 40), 0u);
  EXPECT_EQ(b.pixel_at(228, 40), 0u);
  EXPECT_TRUE(has_colour(b, 44, 68, kMain));  // "c"
  // A separator at or below the last row is skipped.
  PixelBuffer short_one(240, 40, true);
  draw_info_popup(short_one, font, lines, config);
  EXPECT_FALSE(has_colour(short_one, 0, 39, kDim) && short_one.pixel_at(12, 40) == kDim);
  PixelBuffer tiny(240, 39, true);
  draw_info_popup(tiny, font, {{K::separator, "", ""}, {K::separator, "", ""}}, config);
  EXPECT_EQ(tiny.pixel_at(12, 16), kDim);
  EXPECT_EQ(tiny.pixel_at(12, 24), kDim);
}

}  // namespace
}  // namespace quor::sysinfo
