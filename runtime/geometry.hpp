#pragma once
// Window sizes and places as the X server keeps them, and the rules that
// place a popup by its tile, without the X headers: what the pure layout of
// a popup works with (runtime/x11 and runtime/popup fill them in from the
// server).
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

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

// Where a popup goes on the root window: the top-left corner of everything
// the screen shows of it (the window manager's frame, or the window's own
// border without one). With north-west gravity this is also the position
// the window is created and configured at.
struct PopupPlace {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const PopupPlace&, const PopupPlace&) = default;
};

// What surrounds a popup's content on the screen, in pixels per side: the
// window manager's frame (_NET_FRAME_EXTENTS, title bar included), or the
// window's 1-pixel border where nothing manages it.
struct FrameExtents {
  std::uint32_t left = 1;
  std::uint32_t right = 1;
  std::uint32_t top = 1;
  std::uint32_t bottom = 1;
  friend bool operator==(const FrameExtents&, const FrameExtents&) = default;
};

// A rectangle on the root window, edges at x .. x + width - 1.
struct ScreenRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};
bool rects_meet(const ScreenRect& a, const ScreenRect& b);
bool rect_inside(const ScreenRect& inner, const MonitorRect& outer);
inline ScreenRect rect_of(const RootGeometry& g) {
  return {g.x, g.y, g.width, g.height};
}
inline ScreenRect rect_of(const MonitorRect& m) {
  return {m.x, m.y, m.width, m.height};
}
// The rectangle the screen shows of a popup of `width` x `height` content
// placed at `place`.
ScreenRect popup_rect(PopupPlace place, std::uint32_t width, std::uint32_t height,
                      const FrameExtents& frame);

// The tile's root geometry and the monitor that holds its centre, as a popup
// is placed by.
struct TileOnMonitor {
  RootGeometry tile;
  MonitorRect monitor;
  // The other windows of the slit that holds the tile (its siblings there),
  // which a popup keeps clear of as it keeps clear of the tile.
  std::vector<ScreenRect> neighbours{};
};

// The monitor holding the tile's centre (halves rounded down), else the
// whole screen.
MonitorRect monitor_for_tile(std::span<const MonitorRect> monitors, MonitorRect screen,
                             const RootGeometry& tile);

// The placement rules measure the whole popup (content and frame) and keep
// it off the tile: the gaps below lie between the frame and the tile.

// Right of the tile 4 pixels apart when it fits the monitor, else left of
// it; top edges level unless that passes the monitor's bottom, then ending
// at the bottom; never left of or above the monitor. A side whose place
// meets one of the rectangles to keep clear of (the tiles beside it in a
// horizontal slit) gives way to the other side when that one is clear, and
// with neither clear to below the tile, then above it (centred as by
// place_popup), when the popup fits there on the monitor and clear.
PopupPlace place_beside_tile(const MonitorRect& monitor, const RootGeometry& tile,
                             std::uint32_t width, std::uint32_t height,
                             const FrameExtents& frame = {},
                             std::span<const ScreenRect> avoid = {});

// Centred on the tile; above it with a 4-pixel gap when that fits the
// monitor's top, else below when that fits its bottom, each pulled back 2
// pixels inside the right edge when it would pass it. A popup that fits on
// neither side goes beside the tile (place_beside_tile) rather than over
// it; one that fits nowhere sits 2 pixels inside the bottom edge. Never
// left of or above the monitor. Rectangles to keep clear of (the other
// tiles of a vertical slit, another popup of the program) make the rule try
// the next side, in that order, then the other side of the tile, then each
// side of each rectangle.
PopupPlace place_popup(const MonitorRect& monitor, const RootGeometry& tile,
                       std::uint32_t popup_width, std::uint32_t popup_height,
                       const FrameExtents& frame = {}, std::span<const ScreenRect> avoid = {});

// The largest content that place_beside_tile puts wholly on the monitor and
// off the tile: the wider of the two sides, the monitor's height, each less
// the frame (at least 1).
struct PopupRoom {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PopupRoom&, const PopupRoom&) = default;
};
PopupRoom room_beside_tile(const MonitorRect& monitor, const RootGeometry& tile,
                           const FrameExtents& frame);

// A height made of `fixed` pixels and rows of `pitch`, cut to the whole rows
// that fit in `room` (at least one row). Heights that fit stay as they are.
std::uint32_t cut_to_whole_rows(std::uint32_t height, std::uint32_t room, std::uint32_t fixed,
                                std::uint32_t pitch);

}  // namespace quor
