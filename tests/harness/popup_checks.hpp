#pragma once
// Checks shared by the x11 tests of dockapps whose popup opens beside the
// tile at every click (runtime/popup's PopupBesideTile).
#include <xcb/xcb.h>

#include <functional>
#include <optional>

#include "tests/harness/x_client.hpp"

namespace quor::test {

// Two rectangles on the root share a pixel.
bool meet(const Geometry& a, const Geometry& b);

// Every way such a popup closes, in turn, each followed by a fresh opening:
// any button inside it, a second left click on the tile, Escape and a real
// loss of focus once the window manager focused it (Fluxbox), the window
// manager's close request; and a popup destroyed by another client is
// forgotten, so the next left click opens a new window. `find_popup` finds
// the open popup after a click on the tile. Reports through GoogleTest.
void expect_popup_closing_paths(XClient& x, xcb_window_t tile,
                                const std::function<std::optional<xcb_window_t>()>& find_popup);

// Where a person sees the popup: its frame (title bar and borders included)
// wholly on `screen`, not over the tile, and no more than 16 pixels from
// it. Waits for that (a window manager may still be settling the frame),
// then reports the rectangles that break it. Returns the frame's rectangle.
std::optional<Geometry> expect_popup_next_to_tile(XClient& x, xcb_window_t popup, xcb_window_t tile,
                                                  const Geometry& screen);

}  // namespace quor::test
