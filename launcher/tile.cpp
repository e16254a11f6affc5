/*
 * Repaints the whole launcher tile on each call and keeps no state between calls. A button's
 * position in the list of listed buttons picks its cell, while its number picks its icon and
 * decides whether it is highlighted. A button without an icon gets an outlined window instead. The
 * bevel goes on last, over whatever the frame and the buttons left at the edge.
 */
#include "launcher/tile.hpp"

#include <algorithm>

#include "launcher/layout.hpp"
#include "runtime/draw.hpp"

namespace quor::launcher {
namespace {

// A one-pixel rectangle outline `inset` pixels inside the tile's edge.
// A window: its outline and a title bar line under the top edge.
void draw_placeholder(PixelBuffer& tile, const Cell& cell, float scale, float cx, float cy,
                      std::uint32_t colour) {
  // The window spans 70% of the cell's shorter side. One button at 96 pixels has a side of 93, so
  // half is 32.55 and the columns run from 15 to 80 around the centre 48.
  const float half = std::min((cell.x1 - cell.x0) * scale, (cell.y1 - cell.y0) * scale) * 0.35f;
  std::int32_t bar = trunc_to_i32(half * 0.35f);
  if (bar < 3) bar = 2;
  const std::int32_t left = trunc_to_i32(cx - half);
  const std::int32_t right = trunc_to_i32(cx + half);
  const std::int32_t top = trunc_to_i32(cy - half);
  const std::int32_t bottom = trunc_to_i32(cy + half);
  fill_rect(tile, left, top, right, top, colour);
  fill_rect(tile, left, bottom, right, bottom, colour);
  fill_rect(tile, left, top, left, bottom, colour);
  fill_rect(tile, right, top, right, bottom, colour);
  fill_rect(tile, left, top + bar, right, top + bar, colour);
}

// Works on a copy so the shared icon stays plain, and leaves each pixel's alpha byte alone.
Image brightened(const Image& icon) {
  Image out = icon;
  for (std::size_t i = 0; i + 3 < out.pixels.size(); i += 4)
    for (std::size_t c = 0; c < 3; ++c) out.pixels[i + c] = brighten(out.pixels[i + c]);
  return out;
}

}  // namespace

std::uint8_t brighten(std::uint8_t channel) {
  return static_cast<std::uint8_t>(std::min(255.0f, static_cast<float>(channel) * 0.7f + 76.5f));
}

void draw_launcher_tile(PixelBuffer& tile, const LauncherConfig& config, const IconSet& icons,
                        std::optional<int> highlight, bool focused) {
  tile.clear();
  const Palette& palette = config.palette;
  if (focused) draw_focus_frame(tile, palette.color);
  const float scale = tile_scale(tile.width);
  const std::vector<int> list = listed_buttons(config);
  for (std::size_t k = 0; k < list.size(); ++k) {
    const int number = list[k];
    const Cell cell = button_cell(list.size(), k);
    const float cx = (cell.x0 + cell.x1) * 0.5f * scale;
    const float cy = (cell.y0 + cell.y1) * 0.5f * scale;
    const bool lit = highlight == number;
    // Numbers start at 1 and can skip: with only buttons 1 and 3 listed, button 3 takes the second
    // cell but icons[2].
    const auto& icon = icons[static_cast<std::size_t>(number - 1)];
    if (!icon) {
      draw_placeholder(tile, cell, scale, cx, cy, lit ? palette.color : palette.dim);
      continue;
    }
    const std::int32_t x = trunc_to_i32(cx) - icon->width / 2;
    const std::int32_t y = trunc_to_i32(cy) - icon->height / 2;
    if (lit)
      blend_image(tile, brightened(*icon), x, y);
    else
      blend_image(tile, *icon, x, y);
  }
  draw_bevel(tile, palette.bevel);
}

}  // namespace quor::launcher
