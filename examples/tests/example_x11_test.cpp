// quorExample started as a user starts it, under Fluxbox (or a bare server
// where window placement must not be disturbed), seen from another client.
#include <gtest/gtest.h>
#include <signal.h>
#include <xcb/randr.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kRed = 0xff0000;

// This binary's server: Fluxbox, and room in the slit for a 1024-pixel tile.
XServer& fluxbox_server() {
  return x_server({.fluxbox = true, .width = 1600, .height = 1280});
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorexample", kDefaultTimeout, true);
}

// The popup has no WM_CLASS; it is the viewable window named like the
// program and transient for the tile.
std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile,
                                       std::chrono::milliseconds timeout = kDefaultTimeout) {
  return x.find_window_if(
      [&](xcb_window_t w) {
        return w != tile && x.string_property(w, "WM_NAME") == "quorExample" &&
               x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} &&
               x.viewable(w);
      },
      timeout);
}

// True when another client holds the keyboard grab: ours is refused.
bool keyboard_grabbed_elsewhere(XClient& x) {
  auto* reply =
      xcb_grab_keyboard_reply(x.connection(),
                              xcb_grab_keyboard(x.connection(), 0, x.root(), XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr);
  const bool refused = reply && reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED;
  if (reply && reply->status == XCB_GRAB_STATUS_SUCCESS) {
    xcb_ungrab_keyboard(x.connection(), XCB_CURRENT_TIME);
    x.sync();
  }
  free(reply);
  return refused;
}

xcb_window_t input_focus(XClient& x) {
  auto* reply =
      xcb_get_input_focus_reply(x.connection(), xcb_get_input_focus(x.connection()), nullptr);
  const xcb_window_t focus = reply ? reply->focus : xcb_window_t{XCB_WINDOW_NONE};
  free(reply);
  return focus;
}

// Colours of the four bevel rings, outermost first.
struct Rings {
  std::uint32_t top_left[4];
  std::uint32_t bottom_right[4];
};
constexpr Rings kDefaultRings{{0x1e1e1e, 0x262626, 0x2e2e2e, 0x373737},
                              {0xa0a0a0, 0x929292, 0x858585, 0x787878}};
constexpr Rings kZenburnRings{{0x23201c, 0x2b2722, 0x332f29, 0x3c3730},
                              {0xa0917d, 0x968874, 0x8c7f6c, 0x827664}};

TEST(ExampleDock, WindowPropertiesWithAndWithoutDockNumber) {
  fluxbox_server();
  struct Case {
    std::vector<std::string> args;
    std::uint32_t size;
    std::vector<std::uint32_t> slit;
  };
  const Case cases[] = {{{}, 96, {}}, {{"--dock", "3", "--size", "64"}, 64, {3}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? "plain" : "--dock 3");
    Program example("quorExample", {.args = c.args});
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << example.stderr_text();
    EXPECT_TRUE(x.wait_in_slit(*tile));

    auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorexample");
    EXPECT_EQ(wm_class->class_name, "quorExample");
    EXPECT_EQ(x.property(*tile, "WM_CLASS")->bytes.size(),
              std::string("quorexample").size() + 1 + std::string("quorExample").size() + 1);
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorExample");
    EXPECT_EQ(x.cardinals(*tile, "WM_HINTS"),
              (std::vector<std::uint32_t>{0x43, 1, 0, 0, 0, 0, 0, 0, *tile}));
    auto hints = x.property(*tile, "WM_NORMAL_HINTS");
    ASSERT_TRUE(hints);
    EXPECT_EQ(x.atom_name(hints->type), "WM_SIZE_HINTS");
    std::vector<std::uint32_t> expected_hints(18, 0);
    expected_hints[0] = 0x30;
    expected_hints[5] = expected_hints[6] = expected_hints[7] = expected_hints[8] = c.size;
    EXPECT_EQ(hints->values(), expected_hints);
    EXPECT_EQ(x.cardinals(*tile, "WM_PROTOCOLS"),
              std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), c.slit);
    if (!c.slit.empty()) {
      EXPECT_EQ(x.atom_name(x.property(*tile, "_OSTREL_SLIT")->type), "CARDINAL");
    }

    // The click-taking child is inset 4 pixels on every side.
    const auto children = x.children(*tile);
    ASSERT_EQ(children.size(), 1u);
    const auto tile_at = x.geometry(*tile);
    const auto child_at = x.geometry(children[0]);
    ASSERT_TRUE(tile_at && child_at);
    EXPECT_EQ(child_at->x - tile_at->x, 4);
    EXPECT_EQ(child_at->y - tile_at->y, 4);
    EXPECT_EQ(child_at->width, static_cast<int>(c.size) - 8);
    EXPECT_EQ(child_at->height, static_cast<int>(c.size) - 8);
  }
}

TEST(ExampleDock, BevelRingsAndTextReadBackFromTheServer) {
  fluxbox_server();
  struct Case {
    int size;
    const char* theme;
    const Rings& rings;
    std::uint32_t ink;  // --theme zenburn brings its own text colour
  };
  constexpr std::uint32_t kZenburnInk = 0xdcc199;
  const Case cases[] = {
      {64, "default", kDefaultRings, kRed},        {96, "default", kDefaultRings, kRed},
      {1024, "default", kDefaultRings, kRed},      {64, "zenburn", kZenburnRings, kZenburnInk},
      {96, "Zenburn", kZenburnRings, kZenburnInk}, {1024, "ZENBURN", kZenburnRings, kZenburnInk}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " " << c.theme);
    Home home;
    home.write(".config/quorExample/config", "color = 255, 0, 0\n");
    Program example("quorExample", {.args = {"--size", std::to_string(c.size), "--theme", c.theme},
                                    .home = &home});
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << example.stderr_text();
    std::optional<Image> image;
    // The first frame follows the map by up to one tick.
    ASSERT_TRUE(wait_until([&] {
      auto shot = x.capture(*tile);
      if (!shot || shot->pixel(0, 0) != c.rings.top_left[0]) return false;
      image = std::move(*shot);
      return true;
    })) << example.stderr_text();
    const int last = c.size - 1;
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(image->pixel(i, i), c.rings.top_left[i]);
      EXPECT_EQ(image->pixel(i, c.size / 2), c.rings.top_left[i]);
      EXPECT_EQ(image->pixel(c.size / 2, i), c.rings.top_left[i]);
      EXPECT_EQ(image->pixel(last - i, last - i), c.rings.bottom_right[i]);
      EXPECT_EQ(image->pixel(last - i, i), c.rings.bottom_right[i]);
      EXPECT_EQ(image->pixel(i, last - i), c.rings.bottom_right[i]);
    }
    // The title leaves ink of exactly its colour in its box (the upper part
    // of the tile), and nowhere else.
    const float s = static_cast<float>(c.size) / 128.0f;
    int inside = 0, outside = 0;
    for (int y = 0; y < c.size; ++y) {
      for (int xx = 0; xx < c.size; ++xx) {
        if (image->pixel(xx, y) != c.ink) continue;
        (y >= static_cast<int>(12 * s) && y < static_cast<int>(54 * s) ? inside : outside)++;
      }
    }
    EXPECT_GT(inside, 5 * c.size / 64);
    EXPECT_EQ(outside, 0);
  }
}

TEST(ExampleDock, ClicksRunCommandsOrDefaultsAndTheFrameTakesNone) {
  fluxbox_server();
  Home home;
  home.write(".config/quorExample/config", "middle_click = echo middle >> \"$HOME/clicks\"\n");
  Program example("quorExample", {.home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << example.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  // The frame is outside the input child: this click reaches nobody.
  x.click(*tile, 1, 1, 2);
  x.click(*tile, 2);
  ASSERT_TRUE(wait_until([&] { return home.exists("clicks"); }));
  ASSERT_TRUE(wait_until([&] { return home.read("clicks") == "middle\n"; })) << home.read("clicks");
  // No command for button 3: the default action counts it and redraws.
  auto before = x.capture(*tile);
  ASSERT_TRUE(before);
  x.click(*tile, 3);
  EXPECT_TRUE(wait_until([&] {
    auto now = x.capture(*tile);
    return now && now->pixels != before->pixels;
  }));
  // The wheel does nothing and the program keeps running.
  x.click(*tile, 4);
  x.click(*tile, 5);
  EXPECT_TRUE(example.running());
}

TEST(ExampleDock, PopupOpensAndClosesUnderFluxbox) {
  fluxbox_server();
  Program example("quorExample");
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << example.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));

  auto open_popup = [&]() -> std::optional<xcb_window_t> {
    x.click(*tile, 1);
    return find_popup(x, *tile);
  };
  auto closed = [&](xcb_window_t popup) { return wait_until([&] { return !x.viewable(popup); }); };

  auto popup = open_popup();
  ASSERT_TRUE(popup) << example.stderr_text();
  EXPECT_EQ(x.cardinals(*popup, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
  EXPECT_EQ(x.cardinals(*popup, "WM_PROTOCOLS"),
            std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});
  // Fixed size, and a position of the program's choosing (PPosition): the
  // window manager must not place it by its own rules.
  const auto hints = x.property(*popup, "WM_NORMAL_HINTS")->values();
  ASSERT_EQ(hints.size(), 18u);
  EXPECT_EQ(hints[0], 0x234u);
  EXPECT_EQ(hints[17], 1u);  // NorthWestGravity: the place is the frame's corner
  EXPECT_EQ(std::vector<std::uint32_t>(hints.begin() + 5, hints.begin() + 9),
            (std::vector<std::uint32_t>{300, 120, 300, 120}));
  // Beside the tile in the slit (bottom right of the screen): the frame,
  // title bar and borders included, centred on it but pulled inside the
  // right edge, above it with a 4-pixel gap.
  const auto tile_at = x.geometry(*tile);
  ASSERT_TRUE(tile_at);
  const auto extents = x.cardinals(*popup, "_NET_FRAME_EXTENTS");
  ASSERT_EQ(extents.size(), 4u);
  const int outer_w = 300 + static_cast<int>(extents[0] + extents[1]);
  const int outer_h = 120 + static_cast<int>(extents[2] + extents[3]);
  const int screen_width = static_cast<int>(x.screen()->width_in_pixels);
  const int want_x =
      std::min(tile_at->x + (tile_at->width - outer_w) / 2, screen_width - outer_w - 2);
  const int want_y = tile_at->y - outer_h - 4;
  std::optional<Geometry> frame;
  EXPECT_TRUE(wait_until([&] {
    frame = x.frame_rect(*popup);
    return frame && frame->x == want_x && frame->y == want_y;
  })) << (frame ? frame->x : -1)
      << "," << (frame ? frame->y : -1);
  EXPECT_TRUE(wait_until([&] {
    auto pixels = x.capture(*popup);
    return pixels && pixels->count(0x00ff00) > 0;  // the popup's first line
  }));

  // The popup holds the keyboard: a grab by anyone else is refused. (Taken
  // before the window manager had mapped it, the grab would have failed.)
  EXPECT_TRUE(wait_until([&] { return keyboard_grabbed_elsewhere(x); })) << example.stderr_text();

  // Escape closes it wherever the pointer is.
  ASSERT_TRUE(x.key(*tile, kKeyEscape));
  EXPECT_TRUE(closed(*popup));

  // A second left click on the tile closes it.
  ASSERT_TRUE(open_popup());
  x.click(*tile, 1);
  EXPECT_TRUE(closed(*popup));

  // Any click inside it closes it.
  ASSERT_TRUE(open_popup());
  x.click(*popup, 10, 10, 3);
  EXPECT_TRUE(closed(*popup));

  // Focus moving elsewhere closes it (once the popup has taken it).
  popup = open_popup();
  ASSERT_TRUE(popup);
  ASSERT_TRUE(wait_until([&] { return input_focus(x) == *popup; }));
  x.focus(x.root());
  EXPECT_TRUE(closed(*popup));

  // The window manager's close request closes only the popup.
  ASSERT_TRUE(open_popup());
  x.send_delete(*popup);
  EXPECT_TRUE(closed(*popup));
  EXPECT_TRUE(example.running());
}

// A second RANDR monitor, made and removed with xrandr. The test servers
// run with -noreset, so the monitor outlives the xrandr client.
void xrandr(const std::string& display, std::vector<std::string> args) {
  const RunResult result = run("/usr/bin/xrandr", {.args = std::move(args), .display = display});
  ASSERT_EQ(result.status.code, 0) << result.err;
}

TEST(ExamplePopup, PlacedOnTheMonitorThatHoldsTheTile) {
  // No window manager: windows stay where their programs put them.
  XServer server({.fluxbox = false, .width = 1280, .height = 1024});
  XClient x(server.display());
  Program example("quorExample", {.display = server.display()});
  // This test starts a server of its own next to the binary's Fluxbox one
  // and makes four round trips through xrandr and the program: under a
  // fully loaded machine (ASan, every test at once) the default wait is
  // too tight, and a slow answer must not read as a wrong one.
  constexpr auto kPatience = 3 * kDefaultTimeout;
  auto tile = x.find_window("quorexample", kPatience, true);
  ASSERT_TRUE(tile) << example.stderr_text();
  // The popup exists once the program announced its window; move the tile
  // only then, so every case starts from a program in its loop.
  ASSERT_TRUE(example.wait_for_stderr("quorExample: running", kPatience)) << example.stderr_text();

  struct Case {
    const char* name;
    int tile_x, tile_y;
    bool second_monitor;
    int expected_x, expected_y;  // outer corner of the 300 x 120 popup
  };
  // The second monitor: 180 x 174 at (1100, 850), bottom right of the screen.
  // The border counts: the popup is 302 x 122 on the screen.
  const Case cases[] = {
      {"small monitor: its left edge, below the tile, pulled up from its bottom", 1184, 928, true,
       1100, 900},
      {"same place, whole screen: right edge pull-back, above", 1184, 928, false, 976, 802},
      {"top left corner: below, clamped left", 0, 0, true, 0, 100},
      {"left monitor, middle: centred above", 500, 500, true, 397, 374},
  };
  bool have_monitor = false;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.second_monitor && !have_monitor) {
      xrandr(server.display(), {"--setmonitor", "QUOR_SMALL", "180/45x174/43+1100+850", "none"});
    } else if (!c.second_monitor && have_monitor) {
      xrandr(server.display(), {"--delmonitor", "QUOR_SMALL"});
    }
    have_monitor = c.second_monitor;
    const std::uint32_t to[] = {static_cast<std::uint32_t>(c.tile_x),
                                static_cast<std::uint32_t>(c.tile_y)};
    xcb_configure_window(x.connection(), *tile, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
    x.sync();
    x.click(*tile, 1);
    auto popup = find_popup(x, *tile, kPatience);
    ASSERT_TRUE(popup) << example.stderr_text();
    auto at = x.geometry(*popup);
    ASSERT_TRUE(at);
    // geometry() is the inside corner; the border is 1 pixel.
    EXPECT_EQ(at->x - 1, c.expected_x);
    EXPECT_EQ(at->y - 1, c.expected_y);
    EXPECT_EQ(at->width, 300);
    EXPECT_EQ(at->height, 120);
    // In the first case the popup fits nowhere on the small monitor and
    // covers the tile, so this click lands in the popup; either way it
    // closes.
    x.click(*tile, 1);
    ASSERT_TRUE(wait_until([&] { return !x.viewable(*popup); }, kPatience));
  }
}

TEST(ExampleDock, SighupReloadsAndRedraws) {
  fluxbox_server();
  Home home;
  home.write(".config/quorExample/config", "color = 255, 0, 0\n");
  Program example("quorExample", {.home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << example.stderr_text();
  ASSERT_TRUE(wait_until([&] {
    auto shot = x.capture(*tile);
    return shot && shot->count(kRed) > 0;
  }));
  home.write(".config/quorExample/config", "color = 0, 0, 255\n");
  example.signal(SIGHUP);
  ASSERT_TRUE(example.wait_for_stderr("quorExample: config reloaded (SIGHUP)"));
  EXPECT_TRUE(wait_until([&] {
    auto shot = x.capture(*tile);
    return shot && shot->count(0x0000ff) > 0 && shot->count(kRed) == 0;
  }));
}

TEST(ExampleDock, SighupWithoutAFileWritesTheRunningSettings) {
  fluxbox_server();
  Home home;
  Program example("quorExample", {.args = {"--size", "64"}, .home = &home});
  XClient x;
  ASSERT_TRUE(find_tile(x)) << example.stderr_text();
  example.signal(SIGHUP);
  ASSERT_TRUE(example.wait_for_stderr("quorExample: config reloaded (SIGHUP)"))
      << example.stderr_text();
  EXPECT_NE(example.stderr_text().find("quorExample: wrote default config to "), std::string::npos);
  ASSERT_TRUE(home.exists(".config/quorExample/config"));
  EXPECT_NE(home.read(".config/quorExample/config").find("size = 64"), std::string::npos);
}

TEST(ExampleDock, ClosingAndDestroyingEndWithStatusZero) {
  fluxbox_server();
  {
    Program example("quorExample");
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << example.stderr_text();
    x.send_delete(*tile);
    const auto status = example.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{.code = 0, .signal = 0}));
    EXPECT_NE(example.stderr_text().find("quorExample: exiting"), std::string::npos);
  }
  {
    Program example("quorExample");
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << example.stderr_text();
    xcb_destroy_window(x.connection(), *tile);
    x.sync();
    const auto status = example.wait_exit();
    ASSERT_TRUE(status);
    EXPECT_EQ(*status, (ExitStatus{.code = 0, .signal = 0}));
    EXPECT_EQ(example.stderr_text().find("exiting"), std::string::npos);
  }
}

TEST(ExampleDock, WrongTypeClientMessageDoesNotClose) {
  fluxbox_server();
  Program example("quorExample");
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << example.stderr_text();
  xcb_client_message_event_t fake{};
  fake.response_type = XCB_CLIENT_MESSAGE;
  fake.format = 32;
  fake.window = *tile;
  fake.type = x.atom("_NET_WM_PING");
  fake.data.data32[0] = x.atom("WM_DELETE_WINDOW");
  xcb_send_event(x.connection(), 0, *tile, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&fake));
  x.sync();
  // Proof that the message was handled: a later click still is.
  auto before = x.capture(*tile);
  ASSERT_TRUE(before);
  x.click(*tile, 3);
  EXPECT_TRUE(wait_until([&] {
    auto now = x.capture(*tile);
    return now && now->pixels != before->pixels;
  }));
  EXPECT_TRUE(example.running());
}

}  // namespace
}  // namespace quor::test

namespace quor::test {
namespace {

// The font search as a user meets it: which file is announced, or the fatal
// line. fc-match is a stand-in on PATH; the fixed list is the system's.
TEST(ExampleFont, DiscoveryPathsAndTheirMessages) {
  fluxbox_server();
  Home home;
  const std::string real = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  const auto copy = home.write("fonts/Copy.ttf", "");
  std::filesystem::copy_file(real, copy, std::filesystem::copy_options::overwrite_existing);
  const auto junk = home.write("fonts/junk.ttf", "not a font");
  const auto big = home.write("fonts/big.ttf", "");
  std::filesystem::resize_file(big, 10485761);
  const auto stand_in = home.path() / "bin";
  auto fc_match = [&](const std::string& body) {
    home.write("bin/fc-match", "#!/bin/sh\n" + body + "\n", std::filesystem::perms::owner_all);
  };

  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string fc_match;
    std::string expected;  // a line of standard error
    int status;            // -1: keeps running
  };
  const Case cases[] = {
      {"fc-match answer",
       {},
       "echo " + copy.string(),
       "quorExample: using font " + copy.string(),
       -1},
      {"fc-match failing: the fixed list", {}, "exit 1", "quorExample: using font " + real, -1},
      {"--font wins",
       {"--font", copy.string()},
       "exit 1",
       "quorExample: using font " + copy.string(),
       -1},
      {"missing --font",
       {"--font", "/nonexistent.ttf"},
       "echo " + copy.string(),
       "Error: \"Cannot read font '/nonexistent.ttf': No such file or directory\"",
       1},
      {"too large --font",
       {"--font", big.string()},
       "exit 1",
       "Error: \"Cannot read font '" + big.string() +
           "': Font file too large (10485761 bytes, max 10485760 bytes)\"",
       1},
      {"unparsable", {"--font", junk.string()}, "exit 1", "Error: \"Failed to parse font: ", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fc_match(c.fc_match);
    ProgramOptions options{.args = c.args, .path_prepend = {stand_in}, .home = &home};
    if (c.status < 0) {
      Program example("quorExample", options);
      EXPECT_TRUE(example.wait_for_stderr(c.expected)) << example.stderr_text();
    } else {
      const RunResult result = run("quorExample", options);
      EXPECT_EQ(result.status.code, c.status);
      EXPECT_NE(result.err.find(c.expected), std::string::npos) << result.err;
    }
  }
  // quiet hides the announcement (made before the window exists).
  fc_match("exit 1");
  XClient x;
  ASSERT_TRUE(wait_until([&] { return x.find_windows("quorexample").empty(); }));
  Program quiet("quorExample", {.args = {"--quiet"}, .path_prepend = {stand_in}, .home = &home});
  ASSERT_TRUE(find_tile(x));
  EXPECT_EQ(quiet.stderr_text().find("using font"), std::string::npos) << quiet.stderr_text();
}

}  // namespace
}  // namespace quor::test
