#pragma once
// Checks shared by the x11 tests of dockapps whose popup opens beside the
// tile at every click (runtime/popup's PopupBesideTile).
#include <xcb/xcb.h>

#include <functional>
#include <optional>

#include "tests/harness/x_client.hpp"

namespace quor::test {

// Every way such a popup closes, in turn, each followed by a fresh opening:
// any button inside it, a second left click on the tile, Escape and a real
// loss of focus once the window manager focused it (Fluxbox), the window
// manager's close request; and a popup destroyed by another client is
// forgotten, so the next left click opens a new window. `find_popup` finds
// the open popup after a click on the tile. Reports through GoogleTest.
void expect_popup_closing_paths(XClient& x, xcb_window_t tile,
                                const std::function<std::optional<xcb_window_t>()>& find_popup);

}  // namespace quor::test
