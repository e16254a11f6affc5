#pragma once
// Where one to four buttons sit in the tile. The cells are laid out once in a
// 128 x 128 unit square, scaled to the tile: the hit test, the drawing and
// the icon size all read this one table.
//
//   1 button   2 buttons   3 buttons   4 buttons
//   +------+   +--+--+     +--+--+     +--+--+
//   |  1   |   |1 |2 |     |1 |2 |     |1 |2 |
//   |      |   |  |  |     +--+--+     +--+--+
//   |      |   |  |  |     |  3  |     |3 |4 |
//   +------+   +--+--+     +-----+     +--+--+
//
// A 2-unit margin to the edge and a 2-unit gutter (63 to 65) between cells.
#include <cstdint>
#include <optional>
#include <vector>

#include "launcher/settings.hpp"

namespace quor::launcher {

// Bounds in units, both ends included.
struct Cell {
  float x0, y0, x1, y1;
};

// The numbers (1 to 4) of the buttons that have a command, ascending.
std::vector<int> listed_buttons(const LauncherConfig& config);

// The cell of list position `position` (0-based) among `count` buttons
// (1 to 4).
Cell button_cell(std::size_t count, std::size_t position);

// Pixels per unit: size / 128 in single precision.
float tile_scale(std::uint32_t size);

// The button whose cell holds the tile pixel (x, y); none in margins and
// gutters.
std::optional<int> hit_button(std::int32_t x, std::int32_t y, const std::vector<int>& list,
                              float scale);

}  // namespace quor::launcher
