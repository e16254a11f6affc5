#pragma once
// The details popup: the temperature in °F and °C, the feels-like
// temperature and the condition, then below a separator the humidity, the
// wind with its compass direction, the pressure and the cloud cover; or one
// dim "NO DATA" line while nothing has been read.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "weather/settings.hpp"
#include "weather/weather_data.hpp"

namespace quor::weather {

inline constexpr std::uint32_t kPopupHeight = 320;
inline constexpr std::uint32_t kPopupMinWidth = 180;

// Wide enough for the widest detail line, measured at 24 px with sample
// texts, plus the margins; at least kPopupMinWidth.
std::uint32_t weather_popup_width(const Font& font);

// One of "N", "NE", "E", "SE", "S", "SW", "W", "NW", each covering 45
// degrees centred on its direction; any angle is taken modulo 360.
std::string_view compass_point(double degrees);

// The seven lines of a record, top to bottom.
std::array<std::string, 7> weather_popup_lines(const WeatherRecord& record);

// Clears the popup buffer and draws the content and the frame.
void draw_weather_popup(PixelBuffer& popup, const Font& font, const WeatherConfig& config,
                        const std::optional<WeatherRecord>& record);

// The right edge of the text's glyph boxes laid out at px from x 0 (the
// largest glyph x plus width); 0 for a text without glyphs.
float laid_out_width(const Font& font, std::string_view text, float px);

}  // namespace quor::weather
