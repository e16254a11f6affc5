#pragma once
// quorBattery's tile, drawn into a PixelBuffer (pure: the main loop sends
// it): a ring whose lit arc ends at 12 o'clock and reaches counter-clockwise
// over the charge (the dark part grows clockwise as the charge falls), a
// plus while charging or a minus while discharging in its centre, a
// separator and "BAT 87%" or "UPS 87%" below; "NO DATA" without a charge;
// the bevel last.
//
// Everything scales with d = size / 128: ring centre (size / 2, 52 d),
// radii 24 d and 40 d, separator row 96 d, text 16 d px from y 102 d.
#include "battery/settings.hpp"
#include "battery/status.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::battery {

// A charge fraction at or above this (in single precision) draws the whole
// ring without the angle test.
inline constexpr float kFullRing = 0.9995f;

void draw_battery_face(PixelBuffer& buffer, const Font& font, const BatteryConfig& config,
                       const PowerStatus& status);

}  // namespace quor::battery
