#pragma once
// The launcher's tile drawn into its buffer: black, the focus frame while the
// tile has the keyboard focus, each button as its icon or a window-like
// placeholder (brightened, or in the main colour, when highlighted), and the
// bevel on top.
#include <optional>

#include "launcher/icons.hpp"
#include "launcher/settings.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::launcher {

// `highlight` is a button number (1 to 4). The buffer's width is the tile
// size the cells are scaled to.
void draw_launcher_tile(PixelBuffer& tile, const LauncherConfig& config, const IconSet& icons,
                        std::optional<int> highlight, bool focused);

// An icon pixel's colour channel brightened toward white for the highlight.
std::uint8_t brighten(std::uint8_t channel);

}  // namespace quor::launcher
