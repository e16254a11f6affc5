#pragma once
// quorWeather's tile: the temperature in °F (large) and °C (smaller), a
// separator, the condition text of the WMO weather code, the optional dim
// label, inside the bevel frame; "NO DATA" until a record has been read.
//
// Texts, layout and drawing are pure; sending the buffer is the loop's job.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "weather/settings.hpp"
#include "weather/weather_data.hpp"

namespace quor::weather {

// The short upper-case text of a WMO weather code; "UNKNOWN" for codes the
// table lacks.
std::string_view wmo_condition_text(std::int64_t code);

// °C to °F, as 64-bit floats in this order: t * 9 / 5 + 32.
double to_fahrenheit(double celsius);

// A whole-degree figure: fixed point with no decimals, exact halves to the
// even neighbour, and a negative value that rounds to zero keeps its sign
// ("-0"). No rounding happens before.
std::string format_degrees(double value);

struct TemperatureTexts {
  std::string fahrenheit;  // "71°F", "50/46°F", "--°F"
  std::string celsius;     // "22°C", "10/8°C", "--°C"
  friend bool operator==(const TemperatureTexts&, const TemperatureTexts&) = default;
};

// The two temperature lines of the face for a record and a display mode.
TemperatureTexts face_temperature_texts(const WeatherRecord& record, TempDisplay mode);

// Where things go on a tile, in tile pixels: every figure is a multiple of
// u = size / 128 (single precision), so the face keeps its proportions.
struct WeatherFaceLayout {
  float unit = 0;
  float fahrenheit_px = 0, fahrenheit_top = 0;
  float celsius_px = 0, celsius_top = 0;
  std::int32_t separator_row = 0;
  std::int32_t separator_pad = 0;  // the separator runs pad .. size - 1 - pad
  float condition_px = 0;
  float condition_from = 0, condition_to = 0, condition_fallback = 0;
  float label_px = 0, label_top = 0;

  friend bool operator==(const WeatherFaceLayout&, const WeatherFaceLayout&) = default;
};

WeatherFaceLayout weather_face_layout(std::uint32_t size, TempDisplay mode, bool has_label);

// The whole tile: cleared, the texts (or "NO DATA"), the label, the frame of
// the theme.
void draw_weather_face(PixelBuffer& tile, const Font& font,
                       const std::optional<WeatherRecord>& record, const WeatherConfig& config);

}  // namespace quor::weather
