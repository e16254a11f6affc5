/*
 * Works out where a popup goes around its tile and how large it may be. Sizes come in as content
 * and are widened by the frame in outer_size; sums run in 64 bits, and positions are narrowed by
 * to_coordinate at the end. place_popup tries places in order of preference, with
 * place_beside_tile as one step, and accepts the first that lies on the monitor and clear of the
 * tile and the `avoid` rectangles. If none does, staying on the monitor comes before staying
 * clear.
 */
#include "runtime/geometry.hpp"

#include <algorithm>
#include <limits>

namespace quor {

namespace {

// Clamps because a bare cast would wrap: 40000 becomes 32767, not -25536.
std::int16_t to_coordinate(std::int64_t value) {
  return static_cast<std::int16_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int16_t>::min(), std::numeric_limits<std::int16_t>::max()));
}

// The whole popup's size: content and frame.
struct Outer {
  std::int64_t width;
  std::int64_t height;
};
Outer outer_size(std::uint32_t width, std::uint32_t height, const FrameExtents& frame) {
  // Widened before adding, so a large 32-bit size plus the frame cannot wrap.
  return {std::int64_t{width} + frame.left + frame.right,
          std::int64_t{height} + frame.top + frame.bottom};
}

// The left edge of a popup `outer_width` wide centred on the tile, pulled
// back 2 pixels inside the monitor's right edge when it would pass it,
// never left of the monitor. Integer division in C++ rounds toward zero,
// as the placement wants.
std::int64_t centred_x(const MonitorRect& monitor, const RootGeometry& tile,
                       std::int64_t outer_width) {
  const std::int64_t right = std::int64_t{monitor.x} + monitor.width;
  // On a monitor 0 to 1920, a popup 300 wide for a 64 wide tile at 1856 starts at 1738, would end
  // at 2038, and is pulled back to 1618.
  std::int64_t x = tile.x + (std::int64_t{tile.width} - outer_width) / 2;
  if (x + outer_width > right) {
    x = right - outer_width - 2;
  }
  // Applied last, so a popup wider than the monitor keeps its left edge visible and runs off on
  // the right.
  return std::max<std::int64_t>(x, monitor.x);
}

}  // namespace

bool rects_meet(const ScreenRect& a, const ScreenRect& b) {
  // The comparisons are strict, so rectangles that merely share an edge do not meet.
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool rect_inside(const ScreenRect& inner, const MonitorRect& outer) {
  // Here shared edges count as inside, so a popup may fill the monitor exactly.
  return inner.x >= outer.x && inner.y >= outer.y &&
         inner.x + inner.width <= std::int64_t{outer.x} + outer.width &&
         inner.y + inner.height <= std::int64_t{outer.y} + outer.height;
}

ScreenRect popup_rect(PopupPlace place, std::uint32_t width, std::uint32_t height,
                      const FrameExtents& frame) {
  const Outer o = outer_size(width, height, frame);
  return {place.x, place.y, o.width, o.height};
}

MonitorRect monitor_for_tile(std::span<const MonitorRect> monitors, MonitorRect screen,
                             const RootGeometry& tile) {
  // The tile's centre decides, so a tile across two monitors belongs to one. The right and bottom
  // edges are exclusive: a centre on a shared border goes to the monitor that starts there. Where
  // monitors overlap the first listed wins, and a centre on none gives `screen`.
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

PopupPlace place_beside_tile(const MonitorRect& monitor, const RootGeometry& tile,
                             std::uint32_t width, std::uint32_t height, const FrameExtents& frame,
                             std::span<const ScreenRect> avoid) {
  const Outer o = outer_size(width, height, frame);
  const std::int64_t right = std::int64_t{monitor.x} + monitor.width;
  const std::int64_t bottom = std::int64_t{monitor.y} + monitor.height;
  // Keeps a gap of 4 pixels to the tile. For a 64 wide tile at 1856 on a 1920 wide monitor this is
  // 1924, so a popup 300 wide goes left, to 1552.
  const std::int64_t on_right = std::int64_t{tile.x} + tile.width + 4;
  const std::int64_t on_left = std::int64_t{tile.x} - o.width - 4;
  std::int64_t y = tile.y;
  // Tops are level unless the popup would pass the bottom; then it moves up, but not above the
  // monitor's top.
  if (y + o.height > bottom) {
    y = bottom - o.height;
  }
  y = std::max<std::int64_t>(y, monitor.y);
  // Tests only `avoid`, not the monitor or the tile; place_popup therefore checks the result
  // again.
  const auto clear = [&](std::int64_t cx, std::int64_t cy) {
    const ScreenRect r{cx, cy, o.width, o.height};
    return std::none_of(avoid.begin(), avoid.end(),
                        [&](const ScreenRect& a) { return rects_meet(r, a); });
  };
  std::int64_t x = on_right + o.width > right ? on_left : on_right;
  if (!clear(x, y)) {
    const std::int64_t other = x == on_right ? on_left : on_right;
    // The other side must fit whole as well as be clear; otherwise the first choice is kept for
    // the fallback at the end.
    if (other >= monitor.x && other + o.width <= right && clear(other, y)) {
      x = other;
    } else {
      // Tiles on both sides (a horizontal slit): below the tile, else above
      // it, where that is on the monitor and clear.
      const std::int64_t cx = centred_x(monitor, tile, o.width);
      for (const std::int64_t cy : {std::int64_t{tile.y} + tile.height + 4,
                                    std::int64_t{tile.y} - o.height - 4}) {
        const ScreenRect r{cx, cy, o.width, o.height};
        if (rect_inside(r, monitor) && !rects_meet(r, rect_of(tile)) && clear(cx, cy)) {
          return {to_coordinate(cx), to_coordinate(cy)};
        }
      }
    }
  }
  // Reached without a clear place too: the popup may then cover a rectangle to avoid, or the tile,
  // but does not start left of the monitor.
  x = std::max<std::int64_t>(x, monitor.x);
  return {to_coordinate(x), to_coordinate(y)};
}

PopupPlace place_popup(const MonitorRect& monitor, const RootGeometry& tile,
                       std::uint32_t popup_width, std::uint32_t popup_height,
                       const FrameExtents& frame, std::span<const ScreenRect> avoid) {
  const Outer o = outer_size(popup_width, popup_height, frame);
  const std::int64_t bottom = std::int64_t{monitor.y} + monitor.height;
  const std::int64_t x = centred_x(monitor, tile, o.width);
  const std::int64_t above = std::int64_t{tile.y} - o.height - 4;
  const std::int64_t below = std::int64_t{tile.y} + tile.height + 4;

  const ScreenRect tile_rect = rect_of(tile);
  // Stricter than the test in place_beside_tile: the popup must also lie whole on the monitor and
  // off the tile.
  const auto clear = [&](std::int64_t cx, std::int64_t cy) {
    const ScreenRect r{cx, cy, o.width, o.height};
    return rect_inside(r, monitor) && !rects_meet(r, tile_rect) &&
           std::none_of(avoid.begin(), avoid.end(),
                        [&](const ScreenRect& a) { return rects_meet(r, a); });
  };
  if (clear(x, above)) return {to_coordinate(x), to_coordinate(above)};
  if (clear(x, below)) return {to_coordinate(x), to_coordinate(below)};
  const PopupPlace beside =
      place_beside_tile(monitor, tile, popup_width, popup_height, frame, avoid);
  if (clear(beside.x, beside.y)) return beside;
  if (!avoid.empty()) {
    // Beside on the other side of the tile, else next to a rectangle to
    // keep clear of, on any of its sides, the nearer to the tile the better.
    const std::int64_t left = std::int64_t{tile.x} - o.width - 4;
    // place_beside_tile prefers the right, so the left is tried here at the same height.
    if (clear(left, beside.y)) return {to_coordinate(left), beside.y};
    // The tile's top, moved so that the popup fits vertically. The inner max keeps the upper bound
    // from falling below the lower one when the popup is taller than the monitor, which std::clamp
    // does not allow.
    const std::int64_t level = std::clamp<std::int64_t>(
        tile.y, monitor.y, std::max<std::int64_t>(monitor.y, bottom - o.height));
    for (const ScreenRect& a : avoid) {
      // Left and right of the rectangle at the tile's level, then above and below it on the tile's
      // centre line; the first clear one is taken.
      const std::pair<std::int64_t, std::int64_t> around[] = {
          {a.x - o.width - 4, level},
          {a.x + a.width + 4, level},
          {x, a.y - o.height - 4},
          {x, a.y + a.height + 4},
      };
      for (const auto& [cx, cy] : around) {
        if (clear(cx, cy)) return {to_coordinate(cx), to_coordinate(cy)};
      }
    }
  }

  // Fits nowhere whole: the one rule left is to stay on the monitor.
  std::int64_t y = above >= monitor.y ? above : below;
  // On a monitor 600 high with a 64 high tile at 500, a popup 560 high has no room above (-64),
  // starts below at 568, and is pulled back to 38.
  if (y + o.height > bottom) {
    y = bottom - o.height - 2;
  }
  // For a popup taller than the monitor the top edge wins and the bottom is cut off.
  y = std::max<std::int64_t>(y, monitor.y);
  return {to_coordinate(x), to_coordinate(y)};
}

PopupRoom room_beside_tile(const MonitorRect& monitor, const RootGeometry& tile,
                           const FrameExtents& frame) {
  const std::int64_t right_room =
      std::int64_t{monitor.x} + monitor.width - (std::int64_t{tile.x} + tile.width + 4);
  const std::int64_t left_room = std::int64_t{tile.x} - 4 - monitor.x;
  // The roomier side counts, less the frame, so the result is a content size. A 64 wide tile at
  // 100 on a 1920 wide monitor has 96 on the left and 1752 on the right.
  const std::int64_t width = std::max(right_room, left_room) - frame.left - frame.right;
  const std::int64_t height = std::int64_t{monitor.height} - frame.top - frame.bottom;
  const auto fit = [](std::int64_t v) {
    // Clamped before the cast, since negative room would wrap to a huge size; 1 is the smallest
    // size returned.
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, kMaxWindowSize));
  };
  return {fit(width), fit(height)};
}

std::uint32_t cut_to_whole_rows(std::uint32_t height, std::uint32_t room, std::uint32_t fixed,
                                std::uint32_t pitch) {
  // A height that fits is kept as it is. Pitch 0 has no rows to count and would divide by zero
  // below, so the height is just cut to the room, taken as at least 1.
  if (height <= room || pitch == 0) return std::min(height, std::max(room, 1u));
  // The comparison keeps the unsigned subtraction from wrapping. Height 500 in room 300 with 20
  // fixed and pitch 50 leaves 5 rows, so 270.
  const std::uint32_t rows = room > fixed ? (room - fixed) / pitch : 0;
  // One row is kept even where it exceeds the room: room 30 with 20 fixed and pitch 50 gives 70.
  return fixed + std::max(rows, 1u) * pitch;
}

}  // namespace quor
