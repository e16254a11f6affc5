// The distances popup: its size and place for monitors of several heights
// and a tile at either edge, the date line (the calendar steps and the day
// carry), the header and the rows (Earth's, the approach arrow, the
// magnitude laws), and the drawing of a whole popup.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "solar/distances.hpp"
#include "solar/orbit_view.hpp"

namespace quor::solar {
namespace {

using namespace std::chrono;

double jd_of(sys_seconds t) {
  return julian_day(t);
}
double jd_of(int y, unsigned m, unsigned d, int hh, int mm, int ss = 0) {
  return jd_of(sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss});
}

constexpr FrameExtents kNoFrame{0, 0, 0, 0};
// Fluxbox's frame round a dialog: a 20-pixel title bar and a 1-pixel border.
constexpr FrameExtents kFluxboxFrame{1, 1, 21, 1};

TEST(SolarPopupLayout, SizeFromTheMonitorHeight) {
  struct Case {
    std::uint32_t monitor_height;
    std::uint32_t sample;
    std::uint16_t width, height, diagram;
  };
  const Case cases[] = {
      {1080, 500, 624, 924, 600},                             // h9 972, S capped at 600
      {768, 500, 524, 691, 367},                              // h9 691: the sample is wider than S
      {768, 300, 391, 691, 367},
      {580, 500, 524, 524, 200},  // h9 522: S at least 200
      {500, 500, 524, 500, 176},  // but never past the monitor's bottom
      {200, 0, 25, 325, 1},       // shorter than the text itself
      {4000, 0, 624, 924, 600},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.monitor_height);
    const DistancesLayout l =
        distances_popup_layout(c.sample, {0, 0, 1920, c.monitor_height}, {0, 0, 96, 96}, kNoFrame);
    EXPECT_EQ(l.width, c.width);
    EXPECT_EQ(l.height, c.height);
    EXPECT_EQ(l.diagram, c.diagram);
  }
}

TEST(SolarPopupLayout, PlaceBesideTheTile) {
  struct Case {
    const char* what;
    MonitorRect monitor;
    RootGeometry tile;
    PopupPlace place;
  };
  const Case cases[] = {
      {"right of the tile, tops level", {0, 0, 1920, 1080}, {100, 40, 96, 96}, {200, 40}},
      // Right edge: on the left, 4 pixels away (624 wide).
      {"near the right edge", {0, 0, 1920, 1080}, {1824, 40, 96, 96}, {1824 - 624 - 4, 40}},
      // Exactly fitting on the right still goes right.
      {"just fits", {0, 0, 1920, 1080}, {1920 - 96 - 628, 0, 96, 96}, {1920 - 628 + 4, 0}},
      // Fits on neither side: below the tile, centred on it.
      {"neither side", {0, 0, 700, 1080}, {300, 0, 96, 96}, {36, 100}},
      // The bottom stays within the top 90 % (972) of the monitor.
      {"low tile", {0, 0, 1920, 1080}, {0, 900, 96, 96}, {100, 972 - 924}},
      // A 500-pixel monitor: pulled up to its top edge.
      {"short monitor", {0, 0, 1920, 500}, {0, 300, 96, 96}, {100, 0}},
      // A second monitor to the right and lower: 1024 high gives S = 597.
      {"second monitor", {1920, 200, 1280, 1024}, {3104, 1000, 96, 96}, {3104 - 621 - 4, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DistancesLayout l = distances_popup_layout(500, c.monitor, c.tile, kNoFrame);
    EXPECT_EQ(l.place, c.place) << l.place.x << "," << l.place.y;
  }
}

// With the frame counted the whole popup, title bar included, stays on the
// monitor and off the tile for every monitor height, wherever the slit
// puts the tile (in the middle of the top edge it goes below the tile);
// its diagram shrinks by the frame's height.
TEST(SolarPopupLayout, FrameStaysOnTheMonitorAndOffTheTile) {
  EXPECT_EQ(distances_popup_layout(500, {0, 0, 1280, 1024}, {1184, 464, 96, 96}, kFluxboxFrame)
                .diagram,
            921 - 324 - 22);
  for (std::uint32_t height = 560; height <= 1100; height += 7) {
    const MonitorRect monitor{0, 0, height * 4 / 3, height};
    const auto mid = static_cast<std::int16_t>(height / 2 - 48);
    const auto low = static_cast<std::int16_t>(height - 96);
    const auto right = static_cast<std::int16_t>(monitor.width - 96);
    const auto centre = static_cast<std::int16_t>(monitor.width / 2 - 48);
    for (const RootGeometry tile : {RootGeometry{right, mid, 96, 96}, RootGeometry{right, 0, 96, 96},
                                    RootGeometry{0, low, 96, 96}, RootGeometry{centre, 0, 96, 96}}) {
      SCOPED_TRACE(testing::Message() << height << " tile " << tile.x << "," << tile.y);
      const DistancesLayout l = distances_popup_layout(500, monitor, tile, kFluxboxFrame);
      const ScreenRect shown = popup_rect(l.place, l.width, l.height, kFluxboxFrame);
      EXPECT_TRUE(rect_inside(shown, monitor));
      EXPECT_FALSE(rects_meet(shown, rect_of(tile)));
    }
  }
}

TEST(SolarPopupText, DateLine) {
  struct Case {
    double jd;
    const char* text;
  };
  const Case cases[] = {
      {kJ2000, "2000-01-01 12:00 UTC"},
      {2436116.31, "1957-10-04 19:26 UTC"},  // Meeus's worked example
      {2299160.5, "1582-10-15 00:00 UTC"},   // the first Gregorian day
      {2299159.5, "1582-10-04 00:00 UTC"},   // the last Julian one
      {kUnixEpochJd, "1970-01-01 00:00 UTC"},
      {jd_of(2024, 2, 29, 13, 7, 29), "2024-02-29 13:07 UTC"},
      {jd_of(2024, 2, 29, 13, 7, 31), "2024-02-29 13:08 UTC"},
      // The last half minute of a day is the next day's midnight, across a
      // month and a year.
      {jd_of(2024, 2, 29, 23, 59, 31), "2024-03-01 00:00 UTC"},
      {jd_of(1999, 12, 31, 23, 59, 45), "2000-01-01 00:00 UTC"},
      {jd_of(1999, 12, 31, 23, 59, 29), "1999-12-31 23:59 UTC"},
  };
  for (const Case& c : cases) EXPECT_EQ(date_line(c.jd), c.text) << c.jd;
}

TEST(SolarPopupText, HeaderAndRowsOfKnownDates) {
  EXPECT_EQ(header_line(), "Planet   From Sun  From Earth  Mag");
  EXPECT_EQ(header_line().size(), 34u);

  const SolarSnapshot j2000 = snapshot_at(kJ2000);
  EXPECT_EQ(planet_row(j2000, kEarth), "Earth     0.98 AU    --- AU    ---");
  EXPECT_EQ(planet_row(j2000, 0), "Mercury   0.47 AU   1.42 AU\u25b2  -0.9");
  EXPECT_EQ(planet_row(j2000, 7), "Neptune  30.12 AU  31.02 AU\u25b2  +8.0");

  // Mars at its 2003 close approach: 0.37 AU and -2.9, moving away the day
  // after; a week before it was still closing in.
  const SolarSnapshot approach = snapshot_at(jd_of(2003, 8, 27, 9, 51));
  EXPECT_EQ(planet_row(approach, 3), "Mars      1.38 AU   0.37 AU\u25b2  -2.9");
  EXPECT_NE(planet_row(snapshot_at(jd_of(2003, 8, 20, 0, 0)), 3).find("AU\u25bc"),
            std::string::npos);
  // Jupiter at its 2023 opposition: about 3.98 AU and -2.9.
  EXPECT_EQ(planet_row(snapshot_at(jd_of(2023, 11, 3, 5, 0)), 4),
            "Jupiter   4.97 AU   3.98 AU\u25b2  -2.9");
}

TEST(SolarPopupText, ArrowWhenTheDistanceStaysTheSame) {
  // Positions as they will be a day later: the distance does not change
  // over the day, which shows as drawing apart.
  SolarSnapshot s = snapshot_at(kJ2000);
  const double T1 = centuries_since_j2000(s.jd + 1);
  for (std::size_t i = 0; i < kPlanetCount; ++i)
    s.planets[i] = planet_position(planet_table[i], T1);
  for (std::size_t i = 0; i < kPlanetCount; ++i) {
    if (i == kEarth) continue;
    EXPECT_NE(planet_row(s, i).find("AU\u25b2"), std::string::npos) << i;
  }
}

TEST(SolarPopupText, MagnitudeLaws) {
  EXPECT_DOUBLE_EQ(phase_angle(5, 4, 1), 0);
  EXPECT_NEAR(phase_angle(0.6, 0.8, 1), 90, 1e-9);
  EXPECT_DOUBLE_EQ(phase_angle(1, 1, 3), 180);  // cosine clamped
  struct Case {
    std::size_t planet;
    double r, delta, earth_r, magnitude;
  };
  const Case cases[] = {
      {0, 0.6, 0.8, 1, 0.47290},   // Mercury at 90 degrees
      {1, 0.6, 0.8, 1, -4.63629},  // Venus at 90 degrees
      {3, 1.5, 0.5, 1, -2.14470},  // Mars, opposition
      {4, 5, 4, 1, -2.89485},      // Jupiter, opposition
      {5, 10, 9, 1, 0.89121},      // Saturn, opposition
      {6, 20, 19, 1, 5.70892},     // Uranus
      {7, 30, 29, 1, 7.82760},     // Neptune
      {3, 0.6, 0.8, 1, -1.67380},  // Mars at 90 degrees: 0.016 per degree
      {4, 0.6, 0.8, 1, -10.5438},  // Jupiter at 90 degrees: 0.005 per degree
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(apparent_magnitude(c.planet, c.r, c.delta, c.earth_r), c.magnitude, 1e-4)
        << c.planet;
  }
}

TEST(SolarPopupDrawing, DiagramRuleSeparatorsAndRows) {
  const SolarSnapshot s = snapshot_at(jd_of(2024, 6, 1, 12, 0));
  const auto sample = static_cast<std::uint32_t>(text_width(test_font(), kMeasuringSample, 24));
  EXPECT_GT(sample, 300u);
  const DistancesLayout l = distances_popup_layout(sample, {0, 0, 1280, 768}, {0, 0, 96, 96}, kNoFrame);
  const int S = l.diagram;
  PixelBuffer b(l.width, l.height, true);
  put_pixel(b, 0, 0, 0xffffff);  // cleared first
  const std::uint32_t dim = Rgb{0, 200, 0}.packed();
  draw_distances_popup(b, test_font(), s, dim, l.diagram);
  EXPECT_EQ(b.pixel_at(0, 0), 0u);
  const int w = l.width;

  // The Sun in the middle of the diagram.
  EXPECT_EQ(b.pixel_at(w / 2, S / 2 + 12), kSunColor.packed());
  // The rule under it and the two separators, from x 12 to width - 13.
  for (const int row : {S + 16, S + 20 + 28 + 4, S + 20 + 28 + 8 + 28 + 4}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(b.pixel_at(11, row), 0u);
    EXPECT_EQ(b.pixel_at(12, row), dim);
    EXPECT_EQ(b.pixel_at(w - 13, row), dim);
    EXPECT_EQ(b.pixel_at(w - 12, row), 0u);
  }
  // Each planet's row carries ink of its own colour at full strength.
  const auto band_has = [&](int top, std::uint32_t colour) {
    for (int y = top; y < top + 28; ++y)
      for (int x = 0; x < w; ++x)
        if (b.pixel_at(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(band_has(S + 20, dim));
  EXPECT_TRUE(band_has(S + 20 + 36, dim));
  for (std::size_t i = 0; i < kPlanetCount; ++i) {
    const int top = S + 20 + 2 * 36 + static_cast<int>(i) * 28;
    EXPECT_TRUE(band_has(top, s.planets[i].color.packed())) << s.planets[i].name;
  }
  // Nothing below the last row.
  for (int y = S + 316; y < l.height; ++y)
    for (int x = 0; x < w; ++x) EXPECT_EQ(b.pixel_at(x, y), 0u) << x << "," << y;
}

}  // namespace
}  // namespace quor::solar
