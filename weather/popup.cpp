/*
 * Builds the details window. A record becomes seven strings, which are drawn at fixed pixel tops:
 * three centred, a separator row, then four at the line margin. The width is found separately from
 * sample texts, so it needs only a font and does not change with the readings.
 */
#include "weather/popup.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"
#include "weather/face.hpp"

namespace quor::weather {

namespace {

constexpr float kLinePx = 24.0f;
constexpr std::uint32_t kMargins = 32;
// Falls between the third line, 24 px text from 88, and the fourth at 149.2; moving either line
// means checking this row.
constexpr std::int32_t kSeparatorRow = 134;
constexpr std::uint32_t kSeparatorInset = 6;

// Tops of the seven lines; the first three are centred, the rest start at
// the popup line margin.
constexpr float kLineTops[7] = {16.0f, 52.0f, 88.0f, 149.2f, 185.2f, 221.2f, 257.2f};

std::string both_scales(const std::optional<double>& celsius) {
  if (!celsius) return "--°F / --°C";
  return fmt::format("{}°F / {}°C", format_degrees(to_fahrenheit(*celsius)),
                     format_degrees(*celsius));
}

}  // namespace

float laid_out_width(const Font& font, std::string_view text, float px) {
  thread_local std::vector<GlyphPosition> glyphs;
  layout_text(font, text, px, LayoutSettings{}, glyphs);
  float right = 0;
  for (const auto& g : glyphs) right = std::max(right, g.x + static_cast<float>(g.width));
  return right;
}

std::uint32_t weather_popup_width(const Font& font) {
  // The widest each detail line can get.
  static constexpr std::string_view kSamples[] = {
      "Humidity:    100%",
      "Wind:    100 km/h NW",
      "Pressure: 1013 hPa",
      "Cloud:       100%",
  };
  float widest = 0;
  for (const auto sample : kSamples)
    widest = std::max(widest, laid_out_width(font, sample, kLinePx));
  // Clamped because converting an out-of-range float to an unsigned integer is undefined. The
  // fraction is cut: 151.6 becomes 151, and with the margins 183.
  const auto w = static_cast<std::uint32_t>(std::clamp(widest, 0.0f, 65535.0f));
  return std::max(w + kMargins, kPopupMinWidth);
}

std::string_view compass_point(double degrees) {
  static constexpr std::string_view kPoints[] = {"N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  // fmod keeps the sign of its input, so 360 is added and the remainder taken again: -90 stays
  // -90, becomes 270 and remains 270.
  const double a = std::fmod(std::fmod(degrees, 360.0) + 360.0, 360.0);
  // Clamped before the conversion: NaN and infinities end up as "N".
  const double sector = std::clamp((a + 22.5) / 45.0, 0.0, 4294967295.0);
  // Half a sector was added before the division, so 225 gives 5.5, index 5, SW. 350 gives about
  // 8.28, and the modulo below brings index 8 back to N.
  const auto i = std::isnan(sector) ? 0u : static_cast<std::uint32_t>(sector);
  return kPoints[i % 8];
}

// The drawing code pairs each line with its top by index, so a missing reading leaves dashes in
// its place, not a shorter list.
std::array<std::string, 7> weather_popup_lines(const WeatherRecord& r) {
  std::array<std::string, 7> lines;
  lines[0] = both_scales(r.temperature_c);
  lines[1] = "Feels: " + both_scales(r.apparent_temperature_c);
  lines[2] = r.weather_code ? std::string(wmo_condition_text(*r.weather_code)) : "--";
  lines[3] =
      r.humidity ? fmt::format("Humidity:    {}%", format_degrees(*r.humidity)) : "Humidity:    --";
  // A direction without a speed is not shown. A speed of 12.4 with direction 225 reads 12 km/h SW.
  if (!r.wind_speed_kmh)
    lines[4] = "Wind:    --";
  else if (r.wind_direction)
    lines[4] = fmt::format("Wind:    {} km/h {}", format_degrees(*r.wind_speed_kmh),
                           compass_point(*r.wind_direction));
  else
    lines[4] = fmt::format("Wind:    {} km/h", format_degrees(*r.wind_speed_kmh));
  lines[5] = r.pressure_hpa ? fmt::format("Pressure: {} hPa", format_degrees(*r.pressure_hpa))
                            : "Pressure: --";
  lines[6] = r.cloud_cover ? fmt::format("Cloud:       {}%", format_degrees(*r.cloud_cover))
                           : "Cloud:       --";
  return lines;
}

void draw_weather_popup(PixelBuffer& popup, const Font& font, const WeatherConfig& config,
                        const std::optional<WeatherRecord>& record) {
  popup.clear();
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  if (!record) {
    blend_text_centered(popup, font, "NO DATA", dim, kLinePx, kLineTops[0]);
  } else {
    const auto lines = weather_popup_lines(*record);
    blend_text_centered(popup, font, lines[0], colour, kLinePx, kLineTops[0]);
    blend_text_centered(popup, font, lines[1], dim, kLinePx, kLineTops[1]);
    blend_text_centered(popup, font, lines[2], colour, kLinePx, kLineTops[2]);
    // The arithmetic is unsigned: below width 7 the loop's end would wrap to a huge number. The
    // guard asks for 13, where exactly one pixel, column 6, is drawn.
    if (popup.width >= 2 * kSeparatorInset + 1) {
      for (std::uint32_t x = kSeparatorInset; x <= popup.width - 1 - kSeparatorInset; ++x)
        put_pixel_scaled(popup, static_cast<std::int32_t>(x), kSeparatorRow, dim, 1.0f);
    }
    for (std::size_t i = 3; i < lines.size(); ++i)
      draw_popup_line(popup, font, lines[i], kLineTops[i], colour);
  }
  draw_bevel(popup, config.palette.bevel);
}

}  // namespace quor::weather
