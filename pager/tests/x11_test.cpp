// quorPager started as a user starts it. Under Fluxbox (its EWMH desktops,
// switched and counted by xdotool's requests): the button windows for 1, 4
// and 5 desktops, a click switching the desktop with the highlight
// following, presses off the buttons reaching the slit, both reloads. On a
// bare Xvfb where the test writes the root properties itself: what no window
// manager does (no desktops, an absurd count, a current index past the end,
// a property of the wrong type) and the switch request as another client
// sees it.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/xcb.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "pager/layout.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using pager::ButtonRect;
using pager::tile_layout;

constexpr std::uint32_t kFrameCorner = 0x1e1e1e;
constexpr std::uint32_t kFill = 0x006600;  // 40 % of the default highlight over black
constexpr ExitStatus kOk{.code = 0, .signal = 0};

ProgramOptions pager_options(Home& home, std::vector<std::string> args = {},
                             std::string display = "") {
  args.insert(args.begin(), {"--font", kTestFontPath});
  return {.args = std::move(args), .display = std::move(display), .home = &home};
}

// xdotool's EWMH requests, the ones a pager or a key binding sends.
void xdotool(std::vector<std::string> args) {
  const auto r = run("/usr/bin/xdotool", {.args = std::move(args)});
  ASSERT_EQ(r.status, kOk) << r.err;
}

// Fluxbox with `count` desktops, the first current.
void fluxbox_desktops(XClient& x, std::uint32_t count) {
  x_server({.fluxbox = true});
  xdotool({"set_num_desktops", std::to_string(count)});
  ASSERT_TRUE(wait_until([&] {
    return x.cardinals(x.root(), "_NET_NUMBER_OF_DESKTOPS") == std::vector<std::uint32_t>{count};
  }));
  xdotool({"set_desktop", "0"});
  ASSERT_TRUE(wait_until([&] {
    return x.cardinals(x.root(), "_NET_CURRENT_DESKTOP") == std::vector<std::uint32_t>{0};
  }));
}

std::uint32_t current_desktop(XClient& x) {
  const auto v = x.cardinals(x.root(), "_NET_CURRENT_DESKTOP");
  return v.empty() ? 0xffffffff : v.front();
}

// The tile once it shows its first frame.
std::optional<xcb_window_t> shown_tile(XClient& x, Program& pager) {
  auto tile = x.find_window("quorpager", kDefaultTimeout, true);
  if (!tile) return std::nullopt;
  if (!x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; }))
    return std::nullopt;
  if (!pager.wait_for_stderr("quorPager: running (")) return std::nullopt;
  return tile;
}

// The button windows as rectangles in the tile.
std::vector<Geometry> button_windows(XClient& x, xcb_window_t tile) {
  std::vector<Geometry> out;
  const auto at = x.geometry(tile);
  if (!at) return out;
  for (const xcb_window_t child : x.children(tile)) {
    auto g = x.geometry(child);
    if (!g) continue;
    out.push_back({g->x - at->x, g->y - at->y, g->width, g->height});
  }
  return out;
}

std::vector<Geometry> expected_windows(std::uint32_t count, std::uint32_t size) {
  std::vector<Geometry> out;
  for (const ButtonRect& r : tile_layout(count, size))
    if (r.width > 0) out.push_back({r.x, r.y, r.width, r.height});
  return out;
}

bool shows_buttons(XClient& x, xcb_window_t tile, std::uint32_t count, std::uint32_t size = 96) {
  return wait_until([&] { return button_windows(x, tile) == expected_windows(count, size); });
}

// Waits until button k (of `count` at 96 px) is the one filled.
bool highlighted(XClient& x, xcb_window_t tile, std::uint32_t count, std::uint32_t k) {
  const auto rects = tile_layout(count, 96);
  return x
      .wait_capture(tile,
                    [&](const Image& i) {
                      for (const ButtonRect& r : rects) {
                        // Inside the button, off its corners and its number.
                        const bool filled = i.pixel(r.x + 3, r.y + 2) == kFill;
                        if (filled != (r.desktop == k)) return false;
                      }
                      return true;
                    })
      .has_value();
}

void click_button(XClient& x, xcb_window_t tile, std::uint32_t count, std::uint32_t k,
                  int button = 1) {
  const ButtonRect r = tile_layout(count, 96)[k];
  x.click(tile, r.x + r.width / 2, r.y + r.height / 2, button);
}

// Viewable windows anywhere that no program of ours made: Fluxbox's menus.
std::size_t viewable_windows(XClient& x) {
  std::size_t n = 0;
  for (const xcb_window_t w : x.children(x.root()))
    if (x.viewable(w)) ++n;
  return n;
}

TEST(PagerFluxbox, ButtonWindowsFollowTheDesktopCount) {
  XClient x;
  fluxbox_desktops(x, 4);
  Home home;
  Program pager("quorPager", pager_options(home, {"--dock", "3"}));
  auto tile = shown_tile(x, pager);
  ASSERT_TRUE(tile) << pager.stderr_text();
  EXPECT_TRUE(x.wait_in_slit(*tile));
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorpager");
  EXPECT_EQ(wm_class->class_name, "quorPager");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_NE(pager.stderr_text().find("quorPager: running (96x96, 4 desktops, current: 1)\n"),
            std::string::npos)
      << pager.stderr_text();
  EXPECT_TRUE(shows_buttons(x, *tile, 4));
  EXPECT_TRUE(highlighted(x, *tile, 4, 0));

  // The window manager's count changes: the buttons are rebuilt.
  for (const std::uint32_t count : {5u, 1u, 4u}) {
    SCOPED_TRACE(count);
    xdotool({"set_num_desktops", std::to_string(count)});
    EXPECT_TRUE(shows_buttons(x, *tile, count)) << button_windows(x, *tile).size();
    EXPECT_TRUE(highlighted(x, *tile, count, 0));
  }
  x.send_delete(*tile);
  EXPECT_EQ(pager.wait_exit(), kOk);
  EXPECT_NE(pager.stderr_text().find("quorPager: exiting\n"), std::string::npos);
}

TEST(PagerFluxbox, ClickSwitchesTheDesktopAndTheHighlightFollows) {
  XClient x;
  fluxbox_desktops(x, 4);
  Home home;
  Program pager("quorPager", pager_options(home));
  auto tile = shown_tile(x, pager);
  ASSERT_TRUE(tile) << pager.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(shows_buttons(x, *tile, 4));

  click_button(x, *tile, 4, 2);
  EXPECT_TRUE(wait_until([&] { return current_desktop(x) == 2; })) << current_desktop(x);
  EXPECT_TRUE(highlighted(x, *tile, 4, 2));
  click_button(x, *tile, 4, 3);
  EXPECT_TRUE(wait_until([&] { return current_desktop(x) == 3; }));
  EXPECT_TRUE(highlighted(x, *tile, 4, 3));
  // Another client switches: the tile follows.
  xdotool({"set_desktop", "1"});
  EXPECT_TRUE(highlighted(x, *tile, 4, 1));
  // Other buttons on a button: no switch.
  click_button(x, *tile, 4, 0, 3);
  click_button(x, *tile, 4, 0, 4);
  EXPECT_TRUE(highlighted(x, *tile, 4, 1));
  EXPECT_EQ(current_desktop(x), 1u);
  xdotool({"set_desktop", "0"});
}

TEST(PagerFluxbox, PressesOffTheButtonsReachTheSlit) {
  XClient x;
  fluxbox_desktops(x, 4);
  Home home;
  const std::string marker = (home.path() / "right-clicked").string();
  Program pager("quorPager", pager_options(home));
  auto tile = shown_tile(x, pager);
  ASSERT_TRUE(tile) << pager.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(shows_buttons(x, *tile, 4));

  // A right press on a button without right_click: nothing, and the slit
  // does not see it.
  const std::size_t before = viewable_windows(x);
  click_button(x, *tile, 4, 1, 3);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(viewable_windows(x), before);

  // On the margin and on the gap between two buttons: the slit's menu.
  for (const auto& [px, py] : {std::pair{2, 2}, std::pair{34, 30}}) {
    SCOPED_TRACE(px);
    x.click(*tile, px, py, 3);
    EXPECT_TRUE(wait_until([&] { return viewable_windows(x) > before; }));
    // Escape closes the menu.
    x.key(x.root(), kKeyEscape);
    EXPECT_TRUE(wait_until([&] { return viewable_windows(x) == before; }));
  }
  EXPECT_TRUE(pager.running());
}

TEST(PagerFluxbox, RightClickCommandAndBothReloads) {
  XClient x;
  fluxbox_desktops(x, 4);
  Home home;
  const auto marker = home.path() / "clicked";
  // The user's own command, run by the shell as configured.
  home.write(".config/quorPager/config", "right_click = echo right >> '" + marker.string() + "'\n");
  Program pager("quorPager", pager_options(home));
  auto tile = shown_tile(x, pager);
  ASSERT_TRUE(tile) << pager.stderr_text();
  ASSERT_TRUE(shows_buttons(x, *tile, 4));
  click_button(x, *tile, 4, 2, 3);
  EXPECT_TRUE(wait_until([&] { return std::filesystem::exists(marker); }));
  EXPECT_EQ(current_desktop(x), 0u);

  // Middle click without a file: written from the running settings first.
  std::filesystem::remove(home.path() / ".config/quorPager/config");
  click_button(x, *tile, 4, 0, 2);
  const std::string path = (home.path() / ".config/quorPager/config").string();
  EXPECT_TRUE(pager.wait_for_stderr("quorPager: wrote default config to " + path +
                                    "\nquorPager: config reloaded\n"));
  EXPECT_NE(home.read(".config/quorPager/config").find("\nright_click = echo right"),
            std::string::npos);

  // SIGHUP with a new highlight colour: the current button turns blue.
  home.write(".config/quorPager/config", "highlight_color = 0, 0, 255\n");
  pager.signal(SIGHUP);
  EXPECT_TRUE(pager.wait_for_stderr("quorPager: config reloaded (SIGHUP)\n"));
  const ButtonRect first = tile_layout(4, 96)[0];
  EXPECT_TRUE(x.wait_capture(
      *tile, [&](const Image& i) { return i.pixel(first.x + 3, first.y + 2) == 0x000066; }));
}

TEST(PagerFluxbox, QuietSaysNothing) {
  XClient x;
  fluxbox_desktops(x, 4);
  Home home;
  Program pager("quorPager", pager_options(home, {"--quiet"}));
  auto tile = x.find_window("quorpager", kDefaultTimeout, true);
  ASSERT_TRUE(tile);
  ASSERT_TRUE(shows_buttons(x, *tile, 4));
  click_button(x, *tile, 4, 0, 2);
  pager.signal(SIGHUP);
  EXPECT_TRUE(wait_until([&] { return home.exists(".config/quorPager/config"); }));
  x.send_delete(*tile);
  EXPECT_EQ(pager.wait_exit(), kOk);
  EXPECT_EQ(pager.stderr_text(), "");
}

// ---------------------------------------------------------------------------
// A bare X server: the test is the window manager.

// Another client of the bare server: writes the root properties and sees
// the requests sent to the root with the substructure masks.
class RootClient {
 public:
  explicit RootClient(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) throw std::runtime_error("no connection to " + display);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t mask[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, mask);
    count_ = atom("_NET_NUMBER_OF_DESKTOPS");
    current_ = atom("_NET_CURRENT_DESKTOP");
    xcb_delete_property(c_, root_, count_);
    xcb_delete_property(c_, root_, current_);
    xcb_aux_sync();
  }
  ~RootClient() { xcb_disconnect(c_); }

  void set(xcb_atom_t property, std::uint32_t value, xcb_atom_t type = XCB_ATOM_CARDINAL) {
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, root_, property, type, 32, 1, &value);
    xcb_aux_sync();
  }
  void set_count(std::uint32_t n) { set(count_, n); }
  void set_current(std::uint32_t n) { set(current_, n); }
  xcb_atom_t count_atom() const { return count_; }

  // The desktops asked for since the last call.
  std::vector<std::uint32_t> switch_requests() {
    xcb_aux_sync();
    std::vector<std::uint32_t> out;
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_CLIENT_MESSAGE) {
        const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (m->type == current_ && m->format == 32 && m->window == root_) {
          out.push_back(m->data.data32[0]);
          EXPECT_EQ(m->data.data32[1], 0u);
        }
      }
      std::free(e);
    }
    return out;
  }

 private:
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(r);
    return a;
  }
  void xcb_aux_sync() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_atom_t count_ = 0;
  xcb_atom_t current_ = 0;
};

XServer& bare_server() {
  static XServer server;
  return server;
}

std::uint64_t rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  return 0;
}

TEST(PagerBare, SwitchRequestOnlyForAnotherDesktop) {
  XServer& server = bare_server();
  RootClient root(server.display());
  root.set_count(4);
  root.set_current(0);
  XClient x(server.display());
  Home home;
  Program pager("quorPager", pager_options(home, {}, server.display()));
  auto tile = shown_tile(x, pager);
  ASSERT_TRUE(tile) << pager.stderr_text();
  ASSERT_TRUE(shows_buttons(x, *tile, 4));
  EXPECT_TRUE(root.switch_requests().empty());

  // The current desktop's button sends nothing; another's sends its index,
  // and the tile waits for the property.
  click_button(x, *tile, 4, 0);
  click_button(x, *tile, 4, 2);
  std::vector<std::uint32_t> seen;
  EXPECT_TRUE(wait_until([&] {
    for (auto d : root.switch_requests()) seen.push_back(d);
    return !seen.empty();
  }));
  EXPECT_EQ(seen, std::vector<std::uint32_t>{2});
  EXPECT_TRUE(highlighted(x, *tile, 4, 0));
  root.set_current(2);
  EXPECT_TRUE(highlighted(x, *tile, 4, 2));

  // A current index past the end: nothing highlighted, and every button
  // sends, the first included.
  root.set_current(9);
  EXPECT_TRUE(highlighted(x, *tile, 4, 9));
  click_button(x, *tile, 4, 0);
  EXPECT_TRUE(wait_until([&] { return root.switch_requests() == std::vector<std::uint32_t>{0}; }));
  EXPECT_TRUE(pager.running());
}

TEST(PagerBare, CountsNoWindowManagerWrites) {
  XServer& server = bare_server();
  RootClient root(server.display());
  XClient x(server.display());
  Home home;
  // No window manager: one desktop, current.
  Program pager("quorPager", pager_options(home, {}, server.display()));
  auto tile = shown_tile(x, pager);
  ASSERT_TRUE(tile) << pager.stderr_text();
  EXPECT_NE(pager.stderr_text().find("running (96x96, 1 desktops, current: 1)"), std::string::npos);
  EXPECT_EQ(expected_windows(1, 96), (std::vector<Geometry>{{8, 8, 80, 80}}));
  ASSERT_TRUE(shows_buttons(x, *tile, 1));
  EXPECT_TRUE(highlighted(x, *tile, 1, 0));
  click_button(x, *tile, 1, 0);
  EXPECT_TRUE(root.switch_requests().empty());

  // No desktops: no buttons, nothing inside the frame.
  root.set_count(0);
  ASSERT_TRUE(wait_until([&] { return button_windows(x, *tile).empty(); }));
  EXPECT_TRUE(x.wait_capture(*tile, [](const Image& i) {
    for (int y = 4; y < 92; ++y)
      for (int xx = 4; xx < 92; ++xx)
        if (i.pixel(xx, y) != 0) return false;
    return true;
  }));

  // A count of another type counts as one desktop.
  root.set(root.count_atom(), 6, XCB_ATOM_INTEGER);
  EXPECT_TRUE(shows_buttons(x, *tile, 1));

  // Any count a client can write: the program stays alive and small, with
  // no button windows (none would have a pixel).
  const std::uint64_t rss_before = rss_kib(pager.pid());
  root.set_count(0xffffffff);
  ASSERT_TRUE(wait_until([&] { return button_windows(x, *tile).empty(); }));
  root.set_current(0xfffffffe);
  std::this_thread::sleep_for(1200ms);  // two polls of the absurd count
  EXPECT_TRUE(pager.running());
  EXPECT_LT(rss_kib(pager.pid()), rss_before + 16 * 1024);
  root.set_count(5);
  EXPECT_TRUE(shows_buttons(x, *tile, 5));
  x.send_delete(*tile);
  EXPECT_EQ(pager.wait_exit(), kOk);
}

}  // namespace
}  // namespace quor::test
