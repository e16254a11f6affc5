#pragma once
// Window sizes and places as the X server keeps them, and the rules that
// place a popup by its tile, without the X headers: what the pure layout of
// a popup works with (runtime/x11 and runtime/popup fill them in from the
// server).
#include <algorithm>
#include <cstdint>
#include <span>

namespace quor {

// X keeps window sizes and coordinates in 16 bits; sizes above this (or
// below 1) are clamped before they reach a request.
inline constexpr std::uint32_t kMaxWindowSize = 32767;
inline std::uint16_t clamp_window_size(std::uint64_t size) {
  return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(size, 1, kMaxWindowSize));
}

// A window's size and its position on the root window.
struct RootGeometry {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// One monitor's area on the root window.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where a popup's top-left corner goes on the root window.
struct PopupPlace {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const PopupPlace&, const PopupPlace&) = default;
};

// The monitor holding the tile's centre (halves rounded down), else the
// whole screen.
MonitorRect monitor_for_tile(std::span<const MonitorRect> monitors, MonitorRect screen,
                             const RootGeometry& tile);

// Right of the tile 4 pixels apart when it fits the monitor, else left of
// it; top edges level unless that passes the monitor's bottom, then ending
// at the bottom; never left of or above the monitor.
PopupPlace place_beside_tile(const MonitorRect& monitor, const RootGeometry& tile,
                             std::uint32_t width, std::uint32_t height);

// Centred on the tile; above it with a 4-pixel gap when that fits the
// monitor's top, else below; pulled back 2 pixels inside the right and
// bottom edges when it would pass them; never left of or above the monitor.
PopupPlace place_popup(const MonitorRect& monitor, const RootGeometry& tile,
                       std::uint16_t popup_width, std::uint16_t popup_height);

}  // namespace quor
