/*
 * Judges a popup's place by arithmetic on rectangles and drives a popup through its ways of
 * closing. The placement check polls until all its conditions hold at once, then tests each one
 * separately, so that a failure names the condition broken. The closing check is a chain: each
 * step needs the popup closed by the step before, because a left click on the tile toggles it and
 * would close a leftover one instead of opening another.
 */
#include "tests/harness/popup_checks.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace quor::test {

namespace {

// x + width is the first column past the rectangle, so equality still fits: a frame at x 1820, 100
// wide, is inside a screen 1920 wide.
bool inside(const Geometry& r, const Geometry& screen) {
  return r.x >= screen.x && r.y >= screen.y && r.x + r.width <= screen.x + screen.width &&
         r.y + r.height <= screen.y + screen.height;
}

// The empty space between two rectangles along the axis that parts them;
// 0 when they meet.
int gap_between(const Geometry& a, const Geometry& b) {
  // On each axis at most one difference is positive. With a tile at x 0, 64 wide, and a frame at x
  // 70, dx is 70 - 64 = 6. For rectangles apart on both axes the larger distance counts.
  const int dx = std::max({0, a.x - (b.x + b.width), b.x - (a.x + a.width)});
  const int dy = std::max({0, a.y - (b.y + b.height), b.y - (a.y + a.height)});
  return std::max(dx, dy);
}

// The test with meet() is needed besides the gap, which is 0 for overlapping rectangles as well as
// for touching ones.
bool next_to(const Geometry& frame, const Geometry& tile, const Geometry& screen) {
  return inside(frame, screen) && !meet(frame, tile) && gap_between(frame, tile) <= 16;
}

}  // namespace

// The comparisons are strict, so rectangles that only touch do not meet: a tile covering columns 0
// to 63 and a frame starting at 64 share no pixel.
bool meet(const Geometry& a, const Geometry& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

std::optional<Geometry> expect_popup_next_to_tile(XClient& x, xcb_window_t popup, xcb_window_t tile,
                                                  const Geometry& screen) {
  std::optional<Geometry> frame;
  std::optional<Geometry> tile_at;
  // The result of the wait is not used: the checks below judge the last pair read, whether it
  // passed or the time ran out.
  wait_until([&] {
    frame = x.frame_rect(popup);
    tile_at = x.geometry(tile);
    return frame && tile_at && next_to(*frame, *tile_at, screen);
  });
  if (!frame || !tile_at) {
    ADD_FAILURE() << "the popup or the tile is gone";
    return std::nullopt;
  }
  const auto text = [](const Geometry& g) {
    return testing::Message() << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
  };
  // None of these checks ends the function, so one run can report several broken rules, and the
  // frame is returned even then.
  EXPECT_TRUE(inside(*frame, screen))
      << "frame " << text(*frame) << " passes the screen " << text(screen);
  EXPECT_FALSE(meet(*frame, *tile_at))
      << "frame " << text(*frame) << " over the tile " << text(*tile_at);
  EXPECT_LE(gap_between(*frame, *tile_at), 16)
      << "frame " << text(*frame) << " far from the tile " << text(*tile_at);
  return frame;
}

void expect_popup_closing_paths(XClient& x, xcb_window_t tile,
                                const std::function<std::optional<xcb_window_t>()>& find_popup) {
  // Uses EXPECT, since a fatal assertion cannot sit in a lambda that returns a value. Callers must
  // test the result before using it.
  const auto open = [&]() -> std::optional<xcb_window_t> {
    x.click(tile, 1);
    auto popup = find_popup();
    EXPECT_TRUE(popup) << "no popup after a left click on the tile";
    return popup;
  };
  // A click inside, with any button.
  auto popup = open();
  if (!popup) return;
  x.click(*popup, 3);
  EXPECT_TRUE(x.wait_gone(*popup)) << "a click inside";

  // The tile toggles it.
  if (!(popup = open())) return;
  x.click(tile, 1);
  EXPECT_TRUE(x.wait_gone(*popup)) << "a second left click";

  // Escape and a loss of focus reach it once the window manager focused it.
  if (!(popup = open())) return;
  // A fatal assertion returns from this function, so the remaining paths are not tried once focus
  // fails.
  ASSERT_TRUE(x.wait_focused(*popup));
  ASSERT_TRUE(x.key(*popup, kKeyEscape));
  EXPECT_TRUE(x.wait_gone(*popup)) << "Escape";

  if (!(popup = open())) return;
  ASSERT_TRUE(x.wait_focused(*popup));
  x.focus(x.root());
  EXPECT_TRUE(x.wait_gone(*popup)) << "a loss of focus";

  // The window manager's close request closes only the popup.
  if (!(popup = open())) return;
  x.send_delete(*popup);
  EXPECT_TRUE(x.wait_gone(*popup)) << "the close request";
  EXPECT_TRUE(x.exists(tile));

  // Destroyed by someone else: forgotten, and the next click opens anew.
  if (!(popup = open())) return;
  // The popup must be gone before the next click, or that click could count as the toggle that
  // closes it.
  xcb_destroy_window(x.connection(), *popup);
  x.sync();
  const auto fresh = open();
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *popup);
}

}  // namespace quor::test
