#pragma once
// quorSystemInfo's tile, drawn into a PixelBuffer (pure: the main loop sends
// it): "UP" with the uptime, "RAM" with its percentage and bar, and one or
// two mounts with a label, a percentage and a bar, framed by the bevel.
//
// Everything scales with u = height / 128: the layout table gives rows in
// units of u for one mount and for two. Bars turn amber from 75 % and red
// from 90 %.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "sysinfo/facts.hpp"
#include "sysinfo/settings.hpp"

namespace quor::sysinfo {

// "3d 4h" from a day on, "1h 0m" from an hour on, else "59m" style minutes.
std::string format_uptime_short(std::uint64_t seconds);

// Rows of the tile in units of u.
struct FaceLayout {
  float up_px, up_y;
  float row_px;  // "RAM", the disk labels and all percentages
  float ram_y, ram_bar_y0, ram_bar_y1;
  float disk_y[2], disk_bar_y0[2], disk_bar_y1[2];  // the second only with two mounts
};
// The layout for one mount (`two` false) or two.
const FaceLayout& face_layout(bool two);

inline constexpr std::uint32_t kWarnColour = pack_rgb(210, 170, 70);   // from 75 %
inline constexpr std::uint32_t kDangerColour = pack_rgb(210, 70, 70);  // from 90 %

// Outline x0..x1 by y0..y1 (ends included), then the inside filled from the
// left for the fraction (clamped to 0..1; not a number fills nothing) of
// x1 - x0 - 2 columns, so that even a full bar leaves column x1 - 1 black.
void draw_bar(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
              std::int32_t y1, double fraction, std::uint32_t outline, std::uint32_t fill);

// "/" stays; the home directory (trailing '/' ignored on both sides) is
// "Home"; anything else is the path as written.
std::string disk_label(std::string_view path, const std::optional<std::string>& home);

// The whole tile. `home` is $HOME (for the "Home" label).
void draw_sysinfo_face(PixelBuffer& buffer, const Font& font, const SysInfoConfig& config,
                       const SystemFacts& facts, const std::optional<std::string>& home);

}  // namespace quor::sysinfo
