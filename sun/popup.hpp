#pragma once
// The popup: the sun times of the day (rise, set, transit), a dim
// separator, civil twilight begin and end and the day length; or one dim
// "NO DATA" line while there is no sun data. No map, no title, no label.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "sun/settings.hpp"
#include "sun/sun_data.hpp"

namespace quor::sun {

inline constexpr std::uint32_t kPopupHeight = 284;
inline constexpr std::uint32_t kPopupMinWidth = 200;

// Wide enough for the widest line the popup expects (measured with sample
// texts at 24 px) plus the margins; at least kPopupMinWidth. Computed once at
// start-up: the popup keeps its size for the run.
std::uint32_t sun_popup_width(const Font& font);

// Clears the popup buffer and draws the content and the frame; the caller
// sends it.
void draw_sun_popup(PixelBuffer& popup, const Font& font, const SunConfig& config,
                    const std::optional<SunRecord>& sun);

}  // namespace quor::sun
