// quorClipDock and the real quorClip under Fluxbox on a private Xvfb, seen
// from another client: the tile in the slit, its pixels online and offline,
// the history popup and its clicks, context cycling, copies made elsewhere,
// and starting the daemon itself. xclip is the application that copies and
// pastes; the daemon's socket tells what the dock asked for.
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip/src/client/connection.hpp"
#include "clip/src/client/exchange.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clipdock {
namespace {

using namespace std::chrono_literals;
using quor::test::ExitStatus;
using quor::test::Geometry;
using quor::test::Home;
using quor::test::Image;
using quor::test::Program;
using quor::test::ProgramOptions;
using quor::test::wait_until;
using quor::test::XClient;

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kDimGreen = 0x00c800;
constexpr std::uint32_t kOffline = 0xdc4646;
constexpr std::uint32_t kFrameDark = 0x282828;

// The icon's top-left board corner and the separator's left end on a
// 96-pixel tile.
constexpr int kIconX = 39, kIconY = 7;
constexpr int kSeparatorX = 6, kSeparatorY = 33;

class ClipDockX : public ::testing::Test {
 protected:
  void SetUp() override { quor::test::x_server({.fluxbox = true}); }

  void TearDown() override {
    // A daemon the dock started lives in a session of its own, outside the
    // process group the harness stops.
    if (!daemon_) (void)request(clip::request::Quit{});
  }

  std::string socket() const { return (home_.runtime_dir() / "quorClip.sock").string(); }

  std::optional<clip::Response> request(const clip::Request& r) {
    auto connection = clip::connect_daemon(socket());
    if (!connection) return std::nullopt;
    (void)clip::set_receive_timeout(*connection, 5s);
    auto reply = clip::exchange_request(*connection, r);
    if (!reply) return std::nullopt;
    return *reply;
  }

  void start_daemon() {
    daemon_ = std::make_unique<Program>("quorClip", ProgramOptions{.home = &home_});
    ASSERT_TRUE(wait_until([&] { return request(clip::request::Current{}).has_value(); }))
        << daemon_->stderr_text();
  }

  // The dock with the test font; its tile once it sits in the slit.
  xcb_window_t start_dock(std::vector<std::string> args = {}) {
    args.insert(args.end(), {"--font", kFont});
    dock_ = std::make_unique<Program>("quorClipDock",
                                      ProgramOptions{.args = std::move(args), .home = &home_});
    auto tile = x_.find_window("quorclipdock", quor::test::kDefaultTimeout, true);
    if (!tile) {
      ADD_FAILURE() << "no tile: " << dock_->stderr_text();
      return XCB_WINDOW_NONE;
    }
    EXPECT_TRUE(x_.wait_in_slit(*tile));
    return *tile;
  }

  void push(const std::string& context, const std::string& value) {
    auto r = request(clip::request::Push{.context = context, .value = value});
    ASSERT_TRUE(r && r->ok);
  }

  std::string current() {
    auto r = request(clip::request::Current{});
    return r && r->active ? *r->active : "";
  }

  std::vector<clip::ItemSummary> items(const std::string& context) {
    auto r = request(clip::request::List{.context = context, .limit = std::nullopt});
    return r && r->items ? *r->items : std::vector<clip::ItemSummary>{};
  }

  // What another application pastes.
  std::string pasted() {
    return quor::test::run("/usr/bin/xclip", {.args = {"-o", "-selection", "clipboard"}}).out;
  }

  // Another application copies: xclip owns CLIPBOARD until someone else
  // takes it.
  void copy(const std::string& text) {
    copiers_.push_back(std::make_unique<Program>(
        "/usr/bin/xclip",
        ProgramOptions{.args = {"-quiet", "-selection", "clipboard", "-i"}, .stdin_text = text}));
  }

  std::optional<xcb_window_t> find_popup(xcb_window_t tile) {
    return x_.find_window_if([&](xcb_window_t w) {
      return w != tile && x_.string_property(w, "WM_NAME") == "quorClipDock" &&
             x_.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} &&
             x_.viewable(w);
    });
  }

  // The window manager gives a new popup the focus; keys go to it then.
  bool focused(xcb_window_t window) {
    return wait_until([&] {
      std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> reply{
          xcb_get_input_focus_reply(x_.connection(), xcb_get_input_focus(x_.connection()), nullptr),
          &free};
      return reply && reply->focus == window;
    });
  }

  bool shows(xcb_window_t tile, int x, int y, std::uint32_t rgb) {
    return x_.wait_capture(tile, [&](const Image& i) { return i.pixel(x, y) == rgb; }).has_value();
  }

  Home home_;
  XClient x_;
  std::unique_ptr<Program> daemon_;
  std::unique_ptr<Program> dock_;
  std::vector<std::unique_ptr<Program>> copiers_;
};

TEST_F(ClipDockX, TileInTheSlit) {
  start_daemon();
  const xcb_window_t tile = start_dock({"--dock", "3"});
  ASSERT_NE(tile, XCB_WINDOW_NONE);

  const auto wm_class = x_.wm_class(tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorclipdock");
  EXPECT_EQ(wm_class->class_name, "quorClipDock");
  EXPECT_EQ(x_.string_property(tile, "WM_NAME"), "quorClipDock");
  EXPECT_EQ(x_.cardinals(tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  const auto hints = x_.cardinals(tile, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 9u);
  EXPECT_EQ(std::vector<std::uint32_t>(hints.begin() + 5, hints.begin() + 9),
            (std::vector<std::uint32_t>{96, 96, 96, 96}));

  // Online, three contexts with the first active.
  auto image = x_.wait_capture(tile, [](const Image& i) {
    return i.pixel(kIconX, kIconY) == kGreen && i.pixel(30, 87) == kGreen;
  });
  ASSERT_TRUE(image) << dock_->stderr_text();
  EXPECT_EQ(image->pixel(0, 0), kFrameDark);
  EXPECT_EQ(image->pixel(kSeparatorX, kSeparatorY), kDimGreen);
  EXPECT_EQ(image->pixel(42, 85), kDimGreen);  // outlined, not filled
  EXPECT_EQ(image->pixel(42, 87), 0u);
  EXPECT_EQ(image->pixel(54, 85), kDimGreen);
  EXPECT_EQ(dock_->stderr_text(), fmt::format("quorClipDock: running (96x96)\n"));

  // The window manager's close request ends it quietly.
  x_.send_delete(tile);
  EXPECT_EQ(dock_->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(dock_->stderr_text(), "quorClipDock: running (96x96)\n");
}

TEST_F(ClipDockX, OfflineUntilTheDaemonComes) {
  home_.write(".config/quorClipDock/config", "auto_start_daemon = false\n");
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);
  ASSERT_TRUE(shows(tile, kIconX, kIconY, kOffline)) << dock_->stderr_text();
  EXPECT_EQ(dock_->stderr_text().find("starting"), std::string::npos);

  // The subscription thread keeps trying and finds it.
  start_daemon();
  EXPECT_TRUE(shows(tile, kIconX, kIconY, kGreen));
}

// The subscription thread refreshes only when it reaches the daemon, so
// the tile learns that the daemon went away from a middle click.
TEST_F(ClipDockX, MiddleClickRefreshes) {
  home_.write(".config/quorClipDock/config", "auto_start_daemon = false\n");
  start_daemon();
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);
  ASSERT_TRUE(shows(tile, kIconX, kIconY, kGreen));
  ASSERT_TRUE(request(clip::request::Quit{}));
  ASSERT_TRUE(daemon_->wait_exit());
  x_.click(tile, 2);
  EXPECT_TRUE(shows(tile, kIconX, kIconY, kOffline));
}

TEST_F(ClipDockX, PopupListsPastesAndClears) {
  start_daemon();
  for (const char* value : {"oldest", "middle", "newest"}) push("scratch", value);
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);

  x_.click(tile, 1);
  auto popup = find_popup(tile);
  ASSERT_TRUE(popup) << dock_->stderr_text();

  // A utility window with a minimum size, closed through WM_DELETE_WINDOW.
  EXPECT_EQ(x_.cardinals(*popup, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{x_.atom("_NET_WM_WINDOW_TYPE_UTILITY")});
  const auto hints = x_.cardinals(*popup, "WM_NORMAL_HINTS");
  ASSERT_GE(hints.size(), 7u);
  EXPECT_TRUE(hints[0] & 16u);
  EXPECT_EQ(hints[5], 280u);
  EXPECT_EQ(hints[6], 76u);
  EXPECT_EQ(x_.cardinals(*popup, "WM_PROTOCOLS"),
            std::vector<std::uint32_t>{x_.atom("WM_DELETE_WINDOW")});
  EXPECT_FALSE(x_.wm_class(*popup));

  // Three rows; beside the tile, which sits at the screen's right edge.
  const auto at = x_.geometry(*popup);
  const auto tile_at = x_.geometry(tile);
  ASSERT_TRUE(at && tile_at);
  EXPECT_EQ(at->height, 52 + 3 * 24);
  EXPECT_GE(at->width, 280);
  EXPECT_LE(at->x + at->width, tile_at->x);
  auto image = x_.wait_capture(*popup, [](const Image& i) { return i.count(kGreen) > 0; });
  ASSERT_TRUE(image);

  // The second row is the middle item: the daemon now owns CLIPBOARD with it.
  x_.click(*popup, 40, 42 + 24 + 12, 1);
  EXPECT_TRUE(x_.wait_gone(*popup));
  EXPECT_TRUE(wait_until([&] { return pasted() == "middle"; })) << pasted();

  // "[clear]" wipes the context and leaves the popup open.
  x_.click(tile, 1);
  popup = find_popup(tile);
  ASSERT_TRUE(popup);
  const auto size = x_.geometry(*popup);
  x_.click(*popup, size->width - 30, 22, 1);
  EXPECT_TRUE(wait_until([&] { return items("scratch").empty(); }));
  EXPECT_TRUE(x_.viewable(*popup));
  EXPECT_TRUE(dock_->running());

  // Empty now: a click anywhere closes it, "[clear]"'s place included.
  x_.click(*popup, size->width - 30, 22, 1);
  EXPECT_TRUE(x_.wait_gone(*popup));
}

TEST_F(ClipDockX, TheWheelScrollsWithinTheHistory) {
  home_.write(".config/quorClipDock/config", "popup_items = 3\n");
  start_daemon();
  for (int i = 0; i < 8; ++i) push("scratch", fmt::format("item {}", i));
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);

  x_.click(tile, 1);
  auto popup = find_popup(tile);
  ASSERT_TRUE(popup);
  EXPECT_EQ(x_.geometry(*popup)->height, 52 + 3 * 24);
  // Past the last page the wheel does nothing more: the first row shows the
  // sixth newest item.
  for (int i = 0; i < 9; ++i) x_.click(*popup, 40, 60, 5);
  x_.click(*popup, 40, 42 + 12, 1);
  EXPECT_TRUE(x_.wait_gone(*popup));
  EXPECT_TRUE(wait_until([&] { return pasted() == "item 2"; })) << pasted();

  // Above the first row it does nothing either.
  x_.click(tile, 1);
  popup = find_popup(tile);
  ASSERT_TRUE(popup);
  x_.click(*popup, 40, 60, 5);
  for (int i = 0; i < 3; ++i) x_.click(*popup, 40, 60, 4);
  x_.click(*popup, 40, 42 + 12, 1);
  EXPECT_TRUE(wait_until([&] { return pasted() == "item 7"; })) << pasted();
}

TEST_F(ClipDockX, EscapeFocusLossAndCloseRequestClose) {
  start_daemon();
  push("scratch", "one");
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);

  x_.click(tile, 1);
  auto popup = find_popup(tile);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(focused(*popup));
  ASSERT_TRUE(x_.key(*popup, quor::test::kKeyEscape));
  EXPECT_TRUE(x_.wait_gone(*popup));

  x_.click(tile, 1);
  popup = find_popup(tile);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(focused(*popup));
  x_.focus(x_.root());
  EXPECT_TRUE(x_.wait_gone(*popup));

  // Sent to the popup, the window manager's close request closes only it.
  x_.click(tile, 1);
  popup = find_popup(tile);
  ASSERT_TRUE(popup);
  x_.send_delete(*popup);
  EXPECT_TRUE(x_.wait_gone(*popup));
  EXPECT_TRUE(dock_->running());

  // A second left click on the tile closes an open popup.
  x_.click(tile, 1);
  popup = find_popup(tile);
  ASSERT_TRUE(popup);
  x_.click(tile, 1);
  EXPECT_TRUE(x_.wait_gone(*popup));
}

TEST_F(ClipDockX, RightClickCyclesTheContexts) {
  start_daemon();
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);
  ASSERT_TRUE(shows(tile, 30, 87, kGreen));

  x_.click(tile, 3);
  EXPECT_TRUE(wait_until([&] { return current() == "regular"; }));
  EXPECT_TRUE(shows(tile, 42, 87, kGreen));
  x_.click(tile, 3);
  EXPECT_TRUE(wait_until([&] { return current() == "secret"; }));
  x_.click(tile, 3);
  EXPECT_TRUE(wait_until([&] { return current() == "scratch"; }));
  EXPECT_TRUE(shows(tile, 30, 87, kGreen));
}

TEST_F(ClipDockX, CopiesElsewhereReachTheTileAndTheOpenPopup) {
  start_daemon();
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);
  auto before =
      x_.wait_capture(tile, [](const Image& i) { return i.pixel(kIconX, kIconY) == kGreen; });
  ASSERT_TRUE(before);

  // "0 items" becomes "1 items" with no click: the daemon's event.
  copy("copied elsewhere");
  const auto count_line = [](const Image& i) {
    std::vector<std::uint32_t> rows;
    for (int y = 63; y < 77; ++y)
      for (int x = 4; x < 92; ++x) rows.push_back(i.pixel(x, y));
    return rows;
  };
  EXPECT_TRUE(
      x_.wait_capture(tile, [&](const Image& i) { return count_line(i) != count_line(*before); }));
  EXPECT_EQ(items("scratch").size(), 1u);

  // With the popup open a new copy takes the first row (the popup keeps
  // the size it opened with).
  x_.click(tile, 1);
  auto popup = find_popup(tile);
  ASSERT_TRUE(popup);
  const auto first_row = [](const Image& i) {
    std::vector<std::uint32_t> row;
    for (int y = 42; y < 66; ++y)
      for (int x = 10; x < i.width - 20; ++x) row.push_back(i.pixel(x, y));
    return row;
  };
  auto shown = x_.wait_capture(*popup, [&](const Image& i) { return i.count(kGreen) > 0; });
  ASSERT_TRUE(shown);
  copy("second copy");
  EXPECT_TRUE(
      x_.wait_capture(*popup, [&](const Image& i) { return first_row(i) != first_row(*shown); }));
  EXPECT_EQ(items("scratch").size(), 2u);
}

TEST_F(ClipDockX, SighupReloadsTheColours) {
  start_daemon();
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);
  ASSERT_TRUE(shows(tile, kIconX, kIconY, kGreen));
  home_.write(".config/quorClipDock/config", "color = 255, 0, 255\nsize = 64\n");
  dock_->signal(SIGHUP);
  ASSERT_TRUE(dock_->wait_for_stderr("quorClipDock: config reloaded (SIGHUP)\n"));
  EXPECT_TRUE(shows(tile, kIconX, kIconY, 0xff00ff));
  // The tile keeps its start-up size.
  EXPECT_EQ(x_.geometry(tile)->width, 96);
}

// Without a window manager the popup stays where the dock puts it, with its
// one-pixel border in the dim colour.
TEST(ClipDockPlainX, PopupBesideTheTileWithItsBorder) {
  quor::test::XServer server;
  Home home;
  const std::string socket = (home.runtime_dir() / "quorClip.sock").string();
  Program daemon("quorClip", {.display = server.display(), .home = &home});
  ASSERT_TRUE(wait_until([&] { return clip::connect_daemon(socket).has_value(); }))
      << daemon.stderr_text();
  Program dock("quorClipDock", {.args = {"--font", kFont, "--theme", "zenburn"},
                                .display = server.display(),
                                .home = &home});
  XClient x(server.display());
  const auto tile = x.find_window("quorclipdock", quor::test::kDefaultTimeout, true);
  ASSERT_TRUE(tile) << dock.stderr_text();
  ASSERT_EQ(x.geometry(*tile), (Geometry{0, 0, 96, 96}));

  x.click(*tile, 1);
  const auto popup = x.find_window_if([&](xcb_window_t w) {
    return w != *tile && x.string_property(w, "WM_NAME") == "quorClipDock" && x.viewable(w);
  });
  ASSERT_TRUE(popup);
  const auto at = x.geometry(*popup);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x, 96 + 4 + 1);  // the border lies outside the window
  EXPECT_EQ(at->y, 1);
  EXPECT_EQ(at->height, 76);  // one row for an empty history
  // The zenburn dim colour, red first as the screen shows it.
  auto border = x.capture_screen({at->x - 1, at->y + 10, 1, 1});
  ASSERT_TRUE(border);
  EXPECT_EQ(border->pixel(0, 0), 0xb49e7du);
}

TEST_F(ClipDockX, StartsTheDaemonBesideIt) {
  const xcb_window_t tile = start_dock();
  ASSERT_NE(tile, XCB_WINDOW_NONE);
  EXPECT_TRUE(dock_->wait_for_stderr(fmt::format("quorClipDock: daemon not running, starting {}\n",
                                                 quor::test::bin_path("quorClip").string())));
  EXPECT_TRUE(shows(tile, kIconX, kIconY, kGreen)) << dock_->stderr_text();
  EXPECT_EQ(current(), "scratch");
}

}  // namespace
}  // namespace quor::clipdock
