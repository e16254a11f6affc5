/*
 * Turns an optional weather record into a finished tile. Drawing gets a layout computed from the
 * tile's width, then the two temperature strings and the condition text, and blends them top to
 * bottom over a cleared buffer before the frame goes on. Heights come from the width too, so a
 * tile is taken to be square.
 */
#include "weather/face.hpp"

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/sun_text.hpp"
#include "runtime/text.hpp"

namespace quor::weather {

std::string_view wmo_condition_text(std::int64_t code) {
  switch (code) {
    case 0:
      return "CLEAR";
    case 1:
      return "FAIR";
    case 2:
      return "PT CLOUDY";
    case 3:
      return "OVERCAST";
    case 45:
    case 48:
      return "FOG";
    case 51:
    case 53:
    case 55:
      return "DRIZZLE";
    case 56:
    case 57:
      return "FZ DRZL";
    case 61:
      return "LT RAIN";
    case 63:
      return "RAIN";
    case 65:
      return "HV RAIN";
    case 66:
    case 67:
      return "FZ RAIN";
    case 71:
      return "LT SNOW";
    case 73:
      return "SNOW";
    case 75:
      return "HV SNOW";
    case 77:
      return "GRAINS";
    case 80:
    case 81:
    case 82:
      return "SHOWERS";
    case 85:
    case 86:
      return "FLURRIES";
    case 95:
      return "STORM";
    case 96:
    case 99:
      return "HAIL";
    default:
      return "UNKNOWN";
  }
}

double to_fahrenheit(double celsius) {
  // Multiplying by 9 before dividing by 5 keeps halves exact: 22.5 gives 202.5, 40.5, then 72.5,
  // which prints as 72. A factor of 1.8 has no exact binary form and could tip such a tie.
  return celsius * 9.0 / 5.0 + 32.0;
}

std::string format_degrees(double value) {
  // fmt rounds the exact binary value, ties to even, and keeps the sign of
  // a negative value that rounds to zero, as printf("%.0f") does.
  return fmt::format("{:.0f}", value);
}

TemperatureTexts face_temperature_texts(const WeatherRecord& record, TempDisplay mode) {
  const TemperatureTexts none{"--°F", "--°C"};
  // Each scale is rounded from the unrounded Celsius value. 21.6 becomes 70.88 and prints as 71°F
  // beside 22°C; converting the rounded 22 would give 72°F.
  auto single = [](double c) {
    return TemperatureTexts{format_degrees(to_fahrenheit(c)) + "°F", format_degrees(c) + "°C"};
  };
  switch (mode) {
    case TempDisplay::actual:
      return record.temperature_c ? single(*record.temperature_c) : none;
    case TempDisplay::feels_like:
      return record.apparent_temperature_c ? single(*record.apparent_temperature_c) : none;
    case TempDisplay::both:
      break;
  }
  // The two readings are not treated alike: without the actual temperature the lines are dashes
  // even if a feels-like value exists, while without the feels-like value the actual one stands
  // alone.
  if (!record.temperature_c) return none;
  if (!record.apparent_temperature_c) return single(*record.temperature_c);
  const double t = *record.temperature_c;
  const double a = *record.apparent_temperature_c;
  return {
      fmt::format("{}/{}°F", format_degrees(to_fahrenheit(t)), format_degrees(to_fahrenheit(a))),
      fmt::format("{}/{}°C", format_degrees(t), format_degrees(a))};
}

WeatherFaceLayout weather_face_layout(std::uint32_t size, TempDisplay mode, bool has_label) {
  const float s = static_cast<float>(size);
  const float u = s * 0.0078125f;
  const bool both = mode == TempDisplay::both;
  WeatherFaceLayout l;
  l.unit = u;
  l.fahrenheit_px = (both ? 24.0f : 28.0f) * u;
  l.fahrenheit_top = 14.0f * u;
  l.celsius_px = (both ? 20.0f : 22.0f) * u;
  l.celsius_top = (both ? 46.0f : 48.0f) * u;
  const float separator = (both ? 70.0f : 74.0f) * u;
  // Truncated to a whole row: at size 96 in both mode, 70 * 0.75 = 52.5 gives row 52.
  l.separator_row = static_cast<std::int32_t>(separator);
  l.separator_pad = static_cast<std::int32_t>(8.0f * u);
  l.condition_px = 20.0f * u;
  l.condition_from = separator + 1.0f;
  // With a label the band stops where the label starts, 79.5 at size 96; without one it runs to 4
  // unscaled pixels above the bottom, 92.
  l.condition_to = has_label ? 106.0f * u : s - 4.0f;
  l.condition_fallback = (both ? 80.0f : 84.0f) * u;
  l.label_px = 13.0f * u;
  l.label_top = 106.0f * u;
  return l;
}

void draw_weather_face(PixelBuffer& tile, const Font& font,
                       const std::optional<WeatherRecord>& record, const WeatherConfig& config) {
  tile.clear();
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  const float s = static_cast<float>(tile.width);
  const WeatherFaceLayout l =
      weather_face_layout(tile.width, config.temp_display, config.label.has_value());

  if (!record) {
    constexpr std::string_view kNoData = "NO DATA";
    const float px = 20.0f * l.unit;
    blend_text_centered(tile, font, kNoData, dim, px,
                        centered_text_y(font, kNoData, px, 4.0f, s - 4.0f, 50.0f * l.unit));
  } else {
    const TemperatureTexts texts = face_temperature_texts(*record, config.temp_display);
    blend_text_centered(tile, font, texts.fahrenheit, colour, l.fahrenheit_px, l.fahrenheit_top);
    blend_text_centered(tile, font, texts.celsius, dim, l.celsius_px, l.celsius_top);
    // Both ends are drawn: width 96 and pad 6 give columns 6 to 89. The width is made signed
    // before the subtraction, so a width of 0 gives an empty loop instead of a wrapped bound.
    for (std::int32_t x = l.separator_pad;
         x <= static_cast<std::int32_t>(tile.width) - 1 - l.separator_pad; ++x)
      put_pixel_scaled(tile, x, l.separator_row, dim, 1.0f);
    const std::string_view condition =
        record->weather_code ? wmo_condition_text(*record->weather_code) : "--";
    blend_text_centered(tile, font, condition, colour, l.condition_px,
                        centered_text_y(font, condition, l.condition_px, l.condition_from,
                                        l.condition_to, l.condition_fallback));
  }
  // Outside the branch above, so the label also appears along with NO DATA.
  if (config.label)
    blend_text_centered(tile, font, format_label(*config.label), dim, l.label_px, l.label_top);
  draw_bevel(tile, config.palette.bevel);
}

}  // namespace quor::weather
