/*
 * Holds the button cells in one fixed table of units and brings tile pixels into those units for
 * the hit test. The table is indexed by how many buttons have a command and by the place in that
 * list; hit_button turns the place back into a button number.
 */
#include "launcher/layout.hpp"

#include <array>

namespace quor::launcher {
namespace {

constexpr Cell kWhole{2, 2, 126, 126};
constexpr Cell kLeft{2, 2, 63, 126};
constexpr Cell kRight{65, 2, 126, 126};
constexpr Cell kTopLeft{2, 2, 63, 63};
constexpr Cell kTopRight{65, 2, 126, 63};
constexpr Cell kBottom{2, 65, 126, 126};
constexpr Cell kBottomLeft{2, 65, 63, 126};
constexpr Cell kBottomRight{65, 65, 126, 126};

// The row is count - 1 and the column the position. Places left over in the shorter rows are zero
// cells and must not be asked for.
constexpr std::array<std::array<Cell, 4>, 4> kCells{{
    {kWhole},
    {kLeft, kRight},
    {kTopLeft, kTopRight, kBottom},
    {kTopLeft, kTopRight, kBottomLeft, kBottomRight},
}};

}  // namespace

std::vector<int> listed_buttons(const LauncherConfig& config) {
  std::vector<int> list;
  for (std::size_t i = 0; i < kButtonCount; ++i)
    if (config.buttons[i].command) list.push_back(static_cast<int>(i) + 1);
  return list;
}

Cell button_cell(std::size_t count, std::size_t position) {
  return kCells[count - 1][position];
}

float tile_scale(std::uint32_t size) {
  // The factor is exactly 1/128, so a 96-pixel tile gives 0.75.
  return static_cast<float>(size) * 0.0078125f;
}

std::optional<int> hit_button(std::int32_t x, std::int32_t y, const std::vector<int>& list,
                              float scale) {
  const float ux = static_cast<float>(x) / scale;
  const float uy = static_cast<float>(y) / scale;
  for (std::size_t k = 0; k < list.size(); ++k) {
    const Cell c = button_cell(list.size(), k);
    // With two buttons at scale 0.75, x = 47 is 62.67 units and can hit the left half, while x =
    // 48 is 64 and falls in the gutter.
    if (c.x0 <= ux && ux <= c.x1 && c.y0 <= uy && uy <= c.y1) return list[k];
  }
  return std::nullopt;
}

}  // namespace quor::launcher
