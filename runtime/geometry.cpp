#include "runtime/geometry.hpp"

#include <limits>

namespace quor {

namespace {

std::int16_t to_coordinate(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

}  // namespace

MonitorRect monitor_for_tile(std::span<const MonitorRect> monitors, MonitorRect screen,
                             const RootGeometry& tile) {
  const std::int64_t cx = std::int64_t{tile.x} + tile.width / 2;
  const std::int64_t cy = std::int64_t{tile.y} + tile.height / 2;
  for (const MonitorRect& m : monitors) {
    if (m.x <= cx && cx < std::int64_t{m.x} + m.width && m.y <= cy &&
        cy < std::int64_t{m.y} + m.height) {
      return m;
    }
  }
  return screen;
}

PopupPlace place_popup(const MonitorRect& monitor, const RootGeometry& tile,
                       std::uint16_t popup_width, std::uint16_t popup_height) {
  const std::int64_t right = std::int64_t{monitor.x} + monitor.width;
  const std::int64_t bottom = std::int64_t{monitor.y} + monitor.height;
  const std::int64_t pw = popup_width;
  const std::int64_t ph = popup_height;
  // Integer division in C++ rounds toward zero, as the placement wants.
  std::int64_t x = tile.x + (std::int64_t{tile.width} - pw) / 2;
  if (x + pw > right) {
    x = right - pw - 2;
  }
  std::int64_t y = std::int64_t{tile.y} - ph - 4;
  if (y < monitor.y) {
    y = std::int64_t{tile.y} + tile.height + 4;
  }
  if (y + ph > bottom) {
    y = bottom - ph - 2;
  }
  x = std::max<std::int64_t>(x, monitor.x);
  y = std::max<std::int64_t>(y, monitor.y);
  return {to_coordinate(x), to_coordinate(y)};
}

PopupPlace place_beside_tile(const MonitorRect& monitor, const RootGeometry& tile,
                             std::uint32_t width, std::uint32_t height) {
  const std::int64_t right = std::int64_t{monitor.x} + monitor.width;
  const std::int64_t bottom = std::int64_t{monitor.y} + monitor.height;
  std::int64_t x = std::int64_t{tile.x} + tile.width + 4;
  if (x + width > right) {
    x = std::int64_t{tile.x} - width - 4;
  }
  std::int64_t y = tile.y;
  if (y + height > bottom) {
    y = bottom - height;
  }
  x = std::max<std::int64_t>(x, monitor.x);
  y = std::max<std::int64_t>(y, monitor.y);
  return {to_coordinate(x), to_coordinate(y)};
}

}  // namespace quor
