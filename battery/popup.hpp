#pragma once
// The details popup's content, drawn into a PixelBuffer (pure): a title
// naming the source, a separator, then one row per detail line, the label
// with a colon in the dim colour and the value in a second column. Its size
// is fixed at each opening from the reading of that moment.
//
// Layout in pixels, text 24 px: title at (12, 12); separator row 44 from x 12
// to width - 13; row k's top at 48 + 28 k; values from x 12 +
// text_width("Manufacturer: ").
#include <cstdint>
#include <string>
#include <vector>

#include "battery/status.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::battery {

// "Battery (BAT0)", "UPS: myups", "No Data — reason"; without a device (or
// an error) the bare word.
std::string popup_title(const PowerStatus& status);

// The detail lines; for an error reading without any, one row ("Error", error).
std::vector<DetailLine> popup_lines(const PowerStatus& status);

// The popup's height: 28 per row below 60 pixels of title and margins.
inline constexpr std::uint32_t kPopupRowPitch = 28;
inline constexpr std::uint32_t kPopupChrome = 60;

struct BatteryPopupSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const BatteryPopupSize&, const BatteryPopupSize&) = default;
};
// Width: the widest of the title and every row written "{:<14}{}", plus 24,
// at least 280. Height: 28 per row plus 60.
BatteryPopupSize battery_popup_size(const Font& font, const PowerStatus& status);

// The whole popup, into a buffer of the size it opened with (rows that no
// longer fit are cut off).
void draw_battery_popup(PixelBuffer& buffer, const Font& font, const PowerStatus& status,
                        std::uint32_t colour, std::uint32_t dim_colour);

}  // namespace quor::battery
