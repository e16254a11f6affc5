// The face: the condition table, the temperature texts with their rounding,
// the layout at the classic sizes, and what lands where in which colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "weather/face.hpp"

namespace quor::weather {
namespace {

// Checks the tile's face from its text helpers up to the finished pixels. The first four tests
// compare condition words, degree texts, temperature lines and layout numbers with tables. Those
// layout numbers return as literal rows and columns in the drawing tests, so a layout change has
// to be made in both places. The drawing tests go through draw(), which paints a pre-filled square
// tile, and then read single pixels or measure a band of rows with ink(). With the default palette
// the green value tells the colours apart: 255 is main, 200 is dim.
TEST(WmoConditionText, EveryCodeOfTheTableAndOthers) {
  struct Case {
    std::int64_t code;
    std::string_view text;
  };
  // Codes inside a gap, such as 52 between 51 and 53, must not fall to a neighbour's text, so the
  // lookup has to match exact codes and not ranges. The two 64-bit limits hold it to the full
  // width of the code, without narrowing.
  const Case cases[] = {
      {0, "CLEAR"},
      {1, "FAIR"},
      {2, "PT CLOUDY"},
      {3, "OVERCAST"},
      {45, "FOG"},
      {48, "FOG"},
      {51, "DRIZZLE"},
      {53, "DRIZZLE"},
      {55, "DRIZZLE"},
      {56, "FZ DRZL"},
      {57, "FZ DRZL"},
      {61, "LT RAIN"},
      {63, "RAIN"},
      {65, "HV RAIN"},
      {66, "FZ RAIN"},
      {67, "FZ RAIN"},
      {71, "LT SNOW"},
      {73, "SNOW"},
      {75, "HV SNOW"},
      {77, "GRAINS"},
      {80, "SHOWERS"},
      {81, "SHOWERS"},
      {82, "SHOWERS"},
      {85, "FLURRIES"},
      {86, "FLURRIES"},
      {95, "STORM"},
      {96, "HAIL"},
      {99, "HAIL"},
      // Between and beyond the table.
      {4, "UNKNOWN"},
      {44, "UNKNOWN"},
      {46, "UNKNOWN"},
      {52, "UNKNOWN"},
      {62, "UNKNOWN"},
      {78, "UNKNOWN"},
      {94, "UNKNOWN"},
      {97, "UNKNOWN"},
      {98, "UNKNOWN"},
      {100, "UNKNOWN"},
      {-1, "UNKNOWN"},
      {-3, "UNKNOWN"},
      {std::numeric_limits<std::int64_t>::max(), "UNKNOWN"},
      {std::numeric_limits<std::int64_t>::min(), "UNKNOWN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(wmo_condition_text(c.code), c.text);
  }
}

// Ties go to the even neighbour: 1.5 and 2.5 both give "2", 55.5 gives "56" and 54.5 gives "54". A
// negative value that rounds to zero keeps its sign, so -0.3 gives "-0".
TEST(FormatDegrees, HalvesToEvenAndNegativeZero) {
  struct Case {
    double value;
    const char* text;
  };
  // Two rows rule out shortcuts. Adding 0.5 to 0.49999999999999994 yields 1.0 in a double, so
  // floor(value + 0.5) would print "1"; and 1e20 is beyond a 64-bit integer, so the text cannot go
  // through one.
  const Case cases[] = {
      {-0.5, "-0"},
      {0.5, "0"},
      {1.5, "2"},
      {2.5, "2"},
      {-2.5, "-2"},
      {-1.5, "-2"},
      {-0.3, "-0"},
      {-0.0, "-0"},
      {0.0, "0"},
      {21.5, "22"},
      {70.7, "71"},
      {72.5, "72"},
      {1013.25, "1013"},
      {55.5, "56"},
      {54.5, "54"},
      {0.49999999999999994, "0"},
      {1e20, "100000000000000000000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(format_degrees(c.value), c.text);
  }
  // 21.5 °C is 70.7 °F; 22.5 °C is exactly 72.5 °F, a tie.
  EXPECT_EQ(format_degrees(to_fahrenheit(21.5)), "71");
  // The conversion has to land on 72.5 itself for the tie to go down to 72; a result a hair above
  // it would print 73.
  EXPECT_EQ(format_degrees(to_fahrenheit(22.5)), "72");
  EXPECT_EQ(format_degrees(to_fahrenheit(-0.3)), "31");
}

// Fahrenheit comes from the unrounded Celsius value: 21.5 gives 70.7 and so 71, while the rounded
// 22 would give 71.6 and so 72. In both mode the feels-like value is only an addition to the
// actual one, so without an actual temperature the line is dashes even when feels-like is present.
TEST(FaceTemperatureTexts, ByModeAndPresence) {
  struct Case {
    const char* what;
    std::optional<double> t, a;
    TempDisplay mode;
    TemperatureTexts texts;
  };
  const auto none = std::nullopt;
  const Case cases[] = {
      {"actual tie", 21.5, 3.0, TempDisplay::actual, {"71°F", "22°C"}},
      {"actual, F tie", 22.5, none, TempDisplay::actual, {"72°F", "22°C"}},
      {"just below zero", -0.3, none, TempDisplay::actual, {"31°F", "-0°C"}},
      {"actual absent", none, 7.0, TempDisplay::actual, {"--°F", "--°C"}},
      {"feels like", 10.0, 7.6, TempDisplay::feels_like, {"46°F", "8°C"}},
      {"feels like absent", 10.0, none, TempDisplay::feels_like, {"--°F", "--°C"}},
      {"both", 10.0, 7.6, TempDisplay::both, {"50/46°F", "10/8°C"}},
      {"both, only actual", 10.0, none, TempDisplay::both, {"50°F", "10°C"}},
      {"both, only feels like", none, 7.6, TempDisplay::both, {"--°F", "--°C"}},
      {"both, none", none, none, TempDisplay::both, {"--°F", "--°C"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WeatherRecord r;
    r.temperature_c = c.t;
    r.apparent_temperature_c = c.a;
    EXPECT_EQ(face_temperature_texts(r, c.mode), c.texts);
  }
}

// Lengths scale with the unit, size / 128, except the 4 pixels kept free at the lower edge. At 96
// in both mode the separator is 70 * 0.75 = 52.5, drawn in row 52, while the condition band starts
// at the unrounded 52.5 + 1 = 53.5 and ends at 96 - 4 = 92. The units 0.5, 0.75 and 1 are exact in
// binary, so the literals can be compared for equality.
TEST(WeatherFaceLayout, ClassicSizes) {
  struct Case {
    std::uint32_t size;
    TempDisplay mode;
    WeatherFaceLayout l;
  };
  const TempDisplay both = TempDisplay::both;
  const TempDisplay single = TempDisplay::actual;
  // unit, F px/top, C px/top, separator row/pad, condition px, band from/to
  // (no label), fallback, label px/top.
  const Case cases[] = {
      {64, both, {0.5f, 12, 7, 10, 23, 35, 4, 10, 36, 60, 40, 6.5f, 53}},
      {64, single, {0.5f, 14, 7, 11, 24, 37, 4, 10, 38, 60, 42, 6.5f, 53}},
      {96, both, {0.75f, 18, 10.5f, 15, 34.5f, 52, 6, 15, 53.5f, 92, 60, 9.75f, 79.5f}},
      {96, single, {0.75f, 21, 10.5f, 16.5f, 36, 55, 6, 15, 56.5f, 92, 63, 9.75f, 79.5f}},
      {128, both, {1, 24, 14, 20, 46, 70, 8, 20, 71, 124, 80, 13, 106}},
      {128, single, {1, 28, 14, 22, 48, 74, 8, 20, 75, 124, 84, 13, 106}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << (c.mode == both ? " both" : " single"));
    EXPECT_EQ(weather_face_layout(c.size, c.mode, false), c.l);
    // A label ends the condition band where the label begins.
    WeatherFaceLayout labelled = c.l;
    // Comparing the whole struct also proves that a label moves nothing else; at 128 the band's
    // end goes from 124 to 106.
    labelled.condition_to = c.l.label_top;
    EXPECT_EQ(weather_face_layout(c.size, c.mode, true), labelled);
  }
  EXPECT_EQ(weather_face_layout(96, TempDisplay::feels_like, false),
            weather_face_layout(96, TempDisplay::actual, false));
}

// --- Drawing ----------------------------------------------------------------

constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

// The tile starts filled with a non-black value, so a pixel the face fails to clear would count as
// ink or fail a check for 0.
PixelBuffer draw(std::uint32_t size, const std::optional<WeatherRecord>& record,
                 const WeatherConfig& config = {}) {
  PixelBuffer tile(size, size, true);
  std::fill(tile.pixels.begin(), tile.pixels.end(), 77);  // must be cleared
  draw_weather_face(tile, test_font(), record, config);
  return tile;
}

// Non-black pixels inside the frame in rows [y0, y1): their rows, columns
// and the greenest value.
struct Ink {
  int count = 0;
  // The start values lose to the first pixel found. With no ink they remain as they are, so check
  // count before relying on the edges.
  int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
  std::uint8_t max_green = 0;
};
// Rows are half-open, and the outer 4 pixels on each side are left out so that the bevel is not
// taken for text. A range such as 0 to 128 is therefore clipped to 4 to 124.
Ink ink(const PixelBuffer& p, int y0, int y1) {
  Ink found;
  const int w = static_cast<int>(p.width);
  for (int y = std::max(y0, 4); y < std::min(y1, static_cast<int>(p.height) - 4); ++y) {
    for (int x = 4; x < w - 4; ++x) {
      const std::uint32_t c = p.pixel_at(x, y);
      if (c == 0) continue;
      ++found.count;
      found.top = std::min(found.top, y);
      found.bottom = std::max(found.bottom, y);
      found.left = std::min(found.left, x);
      found.right = std::max(found.right, x);
      found.max_green = std::max(found.max_green, green_of(c));
    }
  }
  return found;
}

WeatherRecord sample_record() {
  WeatherRecord r;
  r.temperature_c = 10.0;
  r.apparent_temperature_c = 7.6;
  r.weather_code = 3;
  return r;
}

TEST(DrawWeatherFace, LinesSeparatorAndFrameAt128) {
  const PixelBuffer tile = draw(128, sample_record());
  // °F line in the main colour, °C in the dim one, condition in the main.
  EXPECT_EQ(ink(tile, 14, 44).max_green, 255);
  EXPECT_EQ(ink(tile, 46, 69).max_green, 200);
  // The bottom row is inclusive, hence the + 1 when the middle of the ink box is taken. The band's
  // own middle is (71 + 124) / 2 = 97.5.
  const Ink condition = ink(tile, 71, 124);
  EXPECT_EQ(condition.max_green, 255);
  // Centred in its band 71..124 (ink box within a pixel of the middle).
  EXPECT_NEAR((condition.top + condition.bottom + 1) / 2.0, (71 + 124) / 2.0, 1.5);
  // Separator row 70 from x 8 to 119 in the dim colour, nothing beside it.
  for (int x = 8; x <= 119; ++x) ASSERT_EQ(tile.pixel_at(x, 70), kDim) << x;
  EXPECT_EQ(tile.pixel_at(7, 70), 0u);
  EXPECT_EQ(tile.pixel_at(120, 70), 0u);
  // The frame, drawn last.
  EXPECT_EQ(tile.pixel_at(0, 0), kDefaultBevel.outer_top_left);
  EXPECT_EQ(tile.pixel_at(127, 127), kDefaultBevel.outer_bottom_right);
}

// The theme name is matched without regard to case, and a dim colour set by hand wins over the
// theme's.
TEST(DrawWeatherFace, SingleModeSeparatorAndZenburnFrame) {
  WeatherConfig config;
  config.temp_display = TempDisplay::actual;
  config.theme = "ZenBurn";
  config.dim_color = {10, 20, 30};
  // Setting theme and dim_color does not touch the palette member, so it has to be resolved after
  // both.
  config.palette = resolve_palette(config);
  const PixelBuffer tile = draw(96, sample_record(), config);
  // 74u = 55.5 truncated; the pad is 8u = 6.
  EXPECT_EQ(tile.pixel_at(6, 55), pack_rgb(10, 20, 30));
  EXPECT_EQ(tile.pixel_at(89, 55), pack_rgb(10, 20, 30));
  EXPECT_EQ(tile.pixel_at(90, 55), 0u);
  // In both mode the separator would be at 70 * 0.75 = 52.5, row 52.
  EXPECT_EQ(tile.pixel_at(48, 52), 0u) << "the both-mode row stays empty";
  EXPECT_EQ(tile.pixel_at(0, 0), kZenburnBevel.outer_top_left);
}

// The label shortens the band from 75..124 to 75..106, so the middle of the condition text moves
// up from 99.5 to 90.5.
TEST(DrawWeatherFace, LabelNarrowsTheConditionBand) {
  WeatherConfig config;
  config.temp_display = TempDisplay::actual;
  const Ink free = ink(draw(128, sample_record(), config), 75, 124);
  config.label = "Attic";
  const PixelBuffer labelled = draw(128, sample_record(), config);
  const Ink condition = ink(labelled, 75, 106);
  EXPECT_NEAR((condition.top + condition.bottom + 1) / 2.0, (75 + 106) / 2.0, 1.5);
  EXPECT_LT(condition.top, free.top) << "moved up from the band that reached S - 4";
  const Ink label = ink(labelled, 106, 124);
  EXPECT_GT(label.count, 0);
  EXPECT_EQ(label.max_green, 200) << "label in the dim colour";
}

TEST(DrawWeatherFace, LabelTextIsWrappedOnce) {
  // "(Attic)" unchanged and "Attic" wrapped draw the same pixels; "" shows "()".
  WeatherConfig a, b, empty;
  a.label = "Attic";
  b.label = "(Attic)";
  empty.label = "";
  // Whole pixel buffers are compared, so position and colour must agree as well as the characters.
  EXPECT_EQ(draw(128, sample_record(), a).pixels, draw(128, sample_record(), b).pixels);
  EXPECT_GT(ink(draw(128, sample_record(), empty), 106, 124).count, 0);
}

TEST(DrawWeatherFace, NoDataFaceIsDimWithLabel) {
  WeatherConfig config;
  const PixelBuffer tile = draw(128, std::nullopt, config);
  const Ink all = ink(tile, 0, 128);
  EXPECT_GT(all.count, 0);
  EXPECT_EQ(all.max_green, 200) << "NO DATA in the dim colour only";
  EXPECT_NEAR((all.top + all.bottom + 1) / 2.0, 64.0, 1.5) << "centred between 4 and S - 4";
  // Column 10 lies inside the separator's span of 8 to 119, so a drawn line would show here.
  EXPECT_EQ(tile.pixel_at(10, 70), 0u) << "no separator";

  config.label = "Attic";
  const PixelBuffer labelled = draw(128, std::nullopt, config);
  EXPECT_GT(ink(labelled, 108, 124).count, 0);
  EXPECT_EQ(labelled.pixel_at(0, 0), kDefaultBevel.outer_top_left);
}

TEST(DrawWeatherFace, AbsentMembersShowDashes) {
  // A record whose every member is absent is not "NO DATA": the dashes and
  // the separator are drawn in their colours.
  const PixelBuffer tile = draw(128, WeatherRecord{});
  EXPECT_EQ(tile.pixel_at(64, 70), kDim);
  EXPECT_EQ(ink(tile, 14, 44).max_green, 255);
  const Ink condition = ink(tile, 71, 124);
  // This check has to come along with the width check: without ink, right - left is hugely
  // negative and would pass as narrow.
  EXPECT_GT(condition.count, 0);
  EXPECT_LT(condition.right - condition.left, 30) << "\"--\", not a word";
}

}  // namespace
}  // namespace quor::weather
