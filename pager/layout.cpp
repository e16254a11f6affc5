/*
 * Turns a desktop count and a tile size into button rectangles: the margin comes off each side,
 * the largest square cell that fits is found, and the grid is filled row by row from the top left.
 */
#include "pager/layout.hpp"

#include <algorithm>

namespace quor::pager {

std::int32_t pager_margin(std::uint32_t size) {
  return static_cast<std::int32_t>(static_cast<float>(size) * (1.0f / 128.0f) * 8.0f);
}

std::vector<ButtonRect> compute_button_layout(std::uint32_t count, std::int32_t x0, std::int32_t y0,
                                              std::int32_t width, std::int32_t height) {
  std::vector<ButtonRect> rects;
  count = std::min(count, kMaxDesktops);
  if (count == 0) return rects;
  // 64-bit throughout: a negative cell times a large row never overflows.
  const std::int64_t n = count;
  const std::int64_t cols = std::min<std::int64_t>(n, 3);
  // Rounds up, so 4 desktops in 3 columns take 2 rows.
  const std::int64_t rows = (n + cols - 1) / cols;
  const std::int64_t w = width;
  const std::int64_t h = height;
  const std::int64_t gap = w / 32 >= 3 ? w / 32 : 2;
  // For 4 desktops on a 96-pixel tile the inner side is 84 and the gap 2: (84 - 8) / 3 = 25 across
  // and (84 - 6) / 2 = 39 down, so the cell is 25. The rows then leave 28 spare pixels, and the
  // first button starts at y 6 + 2 + 14 = 22.
  const std::int64_t cell = std::min((w - (cols + 1) * gap) / cols, (h - (rows + 1) * gap) / rows);
  const std::int64_t x_offset = (w - ((cols + 1) * gap + cols * cell)) / 2;
  const std::int64_t y_offset = (h - ((rows + 1) * gap + rows * cell)) / 2;
  rects.reserve(count);
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t column = i % cols;
    const std::int64_t row = i / cols;
    rects.push_back({
        .x = static_cast<std::int32_t>(x0 + gap + x_offset + column * (cell + gap)),
        .y = static_cast<std::int32_t>(y0 + gap + y_offset + row * (cell + gap)),
        .width = static_cast<std::int32_t>(cell),
        .height = static_cast<std::int32_t>(cell),
        .desktop = static_cast<std::uint32_t>(i),
    });
  }
  return rects;
}

std::vector<ButtonRect> tile_layout(std::uint32_t count, std::uint32_t size) {
  const std::int32_t margin = pager_margin(size);
  const std::int32_t inner = static_cast<std::int32_t>(size) - 2 * margin;
  return compute_button_layout(count, margin, margin, inner, inner);
}

}  // namespace quor::pager
