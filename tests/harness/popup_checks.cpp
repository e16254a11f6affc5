#include "tests/harness/popup_checks.hpp"

#include <gtest/gtest.h>

namespace quor::test {

void expect_popup_closing_paths(XClient& x, xcb_window_t tile,
                                const std::function<std::optional<xcb_window_t>()>& find_popup) {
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
  xcb_destroy_window(x.connection(), *popup);
  x.sync();
  const auto fresh = open();
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *popup);
}

}  // namespace quor::test
