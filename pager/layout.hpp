#pragma once
// The grid of square desktop buttons inside the tile: up to three columns,
// as many rows as the desktops need, one gap between and around the
// buttons, the grid centred in the inner area. Pure.
#include <cstdint>
#include <vector>

namespace quor::pager {

struct ButtonRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;   // always equal to height
  std::int32_t height = 0;  // 0 or less when the desktops do not fit
  std::uint32_t desktop = 0;
  bool operator==(const ButtonRect&) const = default;
};

// Any client may set the desktop count on the root window. No tile shows
// more than 93 buttons of a pixel or more, so counts above this are taken as
// this: nothing visible changes, and the layout stays small.
inline constexpr std::uint32_t kMaxDesktops = 1024;

// The tile's margin: trunc(size / 128 * 8) (6 at 96, 4 at 64, 8 at 128).
std::int32_t pager_margin(std::uint32_t size);

// One button per desktop (count at most kMaxDesktops) in the area whose
// top-left corner is (x0, y0): gap = width / 32 when at least 3, else 2;
// the cell the largest square that fits the columns across and the rows
// down; the odd pixel of centring to the right and bottom.
std::vector<ButtonRect> compute_button_layout(std::uint32_t count, std::int32_t x0, std::int32_t y0,
                                              std::int32_t width, std::int32_t height);

// The layout of the tile: the inner area within the margin.
std::vector<ButtonRect> tile_layout(std::uint32_t count, std::uint32_t size);

}  // namespace quor::pager
