#pragma once
// The details popup: what quorData's data.json says about the moon (phase
// name, illumination, rise, set, transit, next full and new moon), or one dim
// line when nothing has been read. Nothing here comes from the tile's own
// phase computation.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "moon/settings.hpp"
#include "runtime/data_file.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::moon {

inline constexpr std::uint32_t kPopupHeight = 356;
inline constexpr std::uint32_t kPopupMinWidth = 180;

// Wide enough for the widest line a popup can show, measured at 24 px with
// sample texts, plus the margins; at least kPopupMinWidth.
std::uint32_t moon_popup_width(const Font& font);

// Clears the popup buffer and draws the content and the frame.
void draw_moon_popup(PixelBuffer& popup, const Font& font, const MoonConfig& config,
                     const std::optional<MoonRecord>& moon);

// "2025 Mar 14 06:55" -> "Mar 14": the first month word followed by a day
// number; else the text itself cut to at most 12 bytes (never inside a
// character).
std::string short_event_date(std::string_view text);

}  // namespace quor::moon
