// The popup: compass points, the width measured from the samples, the seven
// lines' texts, and where and in which colour they are drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "weather/popup.hpp"

namespace quor::weather {
namespace {

// Checks the popup from its text helpers to its pixels: wind sectors, the width derived from the
// font, the seven line texts, and then the drawing. The drawing tests share kWidth, measured once
// from the test font, and paint through draw() into a pre-filled buffer. ink() then measures one
// band of rows inside the frame, while single pixels pin the separator and the bevel. The rows are
// literals here, so they have to follow any change to the popup's layout.
TEST(CompassPoint, Sectors) {
  struct Case {
    double degrees;
    std::string_view point;
  };
  // Each sector is 45 degrees wide, centred on its point and closed at its lower edge: 22.5 is
  // already NE, and 337.5 wraps to N. Angles outside a turn are reduced first, so -90 is 270, W.
  // Adding 360 to -1e-20 gives exactly 360 in a double, so the wrap must also hold after the
  // reduction. NaN and infinity fall back to N.
  const Case cases[] = {
      {0, "N"},
      {22.4, "N"},
      {22.5, "NE"},
      {45, "NE"},
      {67.5, "E"},
      {90, "E"},
      {135, "SE"},
      {180, "S"},
      {200, "S"},
      {225, "SW"},
      {270, "W"},
      {315, "NW"},
      {337.4, "NW"},
      {337.5, "N"},
      {359.9, "N"},
      {360, "N"},
      {720, "N"},
      {-10, "N"},
      {-90, "W"},
      {-0.0, "N"},
      {1e300, "N"},
      {-1e-20, "N"},
      {std::numeric_limits<double>::quiet_NaN(), "N"},
      {std::numeric_limits<double>::infinity(), "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.degrees);
    EXPECT_EQ(compass_point(c.degrees), c.point);
  }
}

TEST(WeatherPopupWidth, WidestSamplePlusMargins) {
  // In a monospaced font the longest sample is the widest.
  const float widest = laid_out_width(test_font(), "Wind:    100 km/h NW", 24.0f);
  // Below 148 the minimum popup width of 180 would take over, and the sum on the next line would
  // no longer be what is tested.
  ASSERT_GT(widest, 148.0f);
  // The width is truncated before 32 is added, 16 for each side.
  EXPECT_EQ(weather_popup_width(test_font()), static_cast<std::uint32_t>(widest) + 32);
  EXPECT_EQ(laid_out_width(test_font(), "", 24.0f), 0.0f);
}

TEST(WeatherPopupLines, Texts) {
  WeatherRecord r;
  r.temperature_c = 21.5;
  r.apparent_temperature_c = -0.3;
  r.weather_code = 61;
  r.humidity = 55.5;
  r.wind_speed_kmh = 12.4;
  r.wind_direction = 200;
  r.pressure_hpa = 1013.25;
  r.cloud_cover = 54.5;
  EXPECT_EQ(weather_popup_lines(r), (std::array<std::string, 7>{
                                        "71°F / 22°C",
                                        "Feels: 31°F / -0°C",
                                        "LT RAIN",
                                        "Humidity:    56%",
                                        "Wind:    12 km/h S",
                                        "Pressure: 1013 hPa",
                                        "Cloud:       54%",
                                    }));

  // Absent members: dashes; a direction without a speed is not shown.
  WeatherRecord partial;
  partial.apparent_temperature_c = 7.6;
  partial.wind_direction = 90;
  EXPECT_EQ(weather_popup_lines(partial), (std::array<std::string, 7>{
                                              "--°F / --°C",
                                              "Feels: 46°F / 8°C",
                                              "--",
                                              "Humidity:    --",
                                              "Wind:    --",
                                              "Pressure: --",
                                              "Cloud:       --",
                                          }));
  WeatherRecord speed_only;
  speed_only.wind_speed_kmh = 2.5;
  EXPECT_EQ(weather_popup_lines(speed_only)[4], "Wind:    2 km/h");
}

// --- Drawing ----------------------------------------------------------------

const std::uint32_t kWidth = weather_popup_width(test_font());
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

PixelBuffer draw(std::uint32_t width, const std::optional<WeatherRecord>& record,
                 const WeatherConfig& config = {}) {
  PixelBuffer popup(width, kPopupHeight, true);
  // Any pixel left at this value is non-black, so it would be counted as ink or fail a check for
  // 0.
  std::fill(popup.pixels.begin(), popup.pixels.end(), 99);  // must be cleared
  draw_weather_popup(popup, test_font(), config, record);
  return popup;
}

// Inside the frame, rows [y0, y1): non-black pixels, the greenest value and
// the leftmost column.
struct Ink {
  int count = 0;
  std::uint8_t max_green = 0;
  // Stays huge when nothing is found, which would pass for a centred line; the count has to be
  // checked too.
  int left = 1 << 30;
};
Ink ink(const PixelBuffer& p, int y0, int y1) {
  Ink found;
  for (int y = std::max(y0, 4); y < std::min(y1, static_cast<int>(p.height) - 4); ++y) {
    for (int x = 4; x < static_cast<int>(p.width) - 4; ++x) {
      const std::uint32_t c = p.pixel_at(x, y);
      if (c == 0) continue;
      ++found.count;
      found.max_green = std::max(found.max_green, green_of(c));
      found.left = std::min(found.left, x);
    }
  }
  return found;
}

WeatherRecord full_record() {
  WeatherRecord r;
  r.temperature_c = 21.5;
  r.apparent_temperature_c = 20.0;
  r.weather_code = 0;
  r.humidity = 40;
  r.wind_speed_kmh = 12;
  r.wind_direction = 200;
  r.pressure_hpa = 1013;
  r.cloud_cover = 5;
  return r;
}

TEST(DrawWeatherPopup, SevenLinesInTheirColoursAndPlaces) {
  const PixelBuffer popup = draw(kWidth, full_record());
  struct Line {
    int top;
    std::uint8_t green;
    bool at_margin;  // drawn from x 16 rather than centred
  };
  // Lines are 36 rows apart within each group, so the 34-row windows below do not overlap. The
  // separator at row 134 falls in the gap between the third window, which ends at 122, and the
  // fourth, which starts at 149.
  const Line lines[] = {{16, 255, false}, {52, 200, false}, {88, 255, false}, {149, 255, true},
                        {185, 255, true}, {221, 255, true}, {257, 255, true}};
  for (const Line& line : lines) {
    SCOPED_TRACE(line.top);
    const Ink found = ink(popup, line.top, line.top + 34);
    EXPECT_GT(found.count, 30);
    EXPECT_EQ(found.max_green, line.green);
    if (line.at_margin) {
      EXPECT_GE(found.left, 16);
      // The few columns of slack allow for the blank space a glyph may have on its left.
      EXPECT_LE(found.left, 20);
    } else {
      EXPECT_GT(found.left, 20) << "centred";
    }
  }
  EXPECT_EQ(popup.pixel_at(6, 134), kDim);
  EXPECT_EQ(popup.pixel_at(static_cast<int>(kWidth) - 7, 134), kDim);
  EXPECT_EQ(popup.pixel_at(static_cast<int>(kWidth) - 6, 134), 0u);
  EXPECT_EQ(popup.pixel_at(0, 0), kDefaultBevel.outer_top_left);
}

// The same font is used as above, so this shows that the separator's right end follows the
// buffer's width: 180 - 7 = 173.
TEST(DrawWeatherPopup, NarrowPopupSeparatorEnds) {
  // With a font narrow enough for 180 pixels the separator runs 6..173.
  const PixelBuffer popup = draw(180, full_record());
  EXPECT_EQ(popup.pixel_at(5, 134), 0u);
  EXPECT_EQ(popup.pixel_at(6, 134), kDim);
  EXPECT_EQ(popup.pixel_at(173, 134), kDim);
  EXPECT_EQ(popup.pixel_at(174, 134), 0u);
}

TEST(DrawWeatherPopup, NoDataIsOneDimLine) {
  WeatherConfig config;
  config.theme = "zenburn";
  // Naming the theme leaves the palette member unchanged until it is resolved.
  config.palette = resolve_palette(config);
  const PixelBuffer popup = draw(kWidth, std::nullopt, config);
  const Ink first = ink(popup, 16, 50);
  EXPECT_GT(first.count, 0);
  EXPECT_EQ(first.max_green, 200);
  // ink() clips the range to the inside of the frame, so the bevel's lower edge does not count.
  EXPECT_EQ(ink(popup, 50, kPopupHeight).count, 0) << "nothing else, no separator";
  EXPECT_EQ(popup.pixel_at(0, 0), kZenburnBevel.outer_top_left);
}

}  // namespace
}  // namespace quor::weather
