// quorSystemInfo started as a user starts it, seen from another client:
// the tile's properties, its place in the slit and its pixels; the popup
// beside the tile (type, owner, border, size, place on one and two
// monitors, the window manager's name, every way of closing it); the two
// reloads, the quiet rules and the two ways the program ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "runtime/x11.hpp"
#include "sysinfo/face.hpp"
#include "sysinfo/facts.hpp"
#include "sysinfo/info_popup.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using sysinfo::PopupLine;

constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;
// A whole run on a loaded machine takes several round trips through two
// servers.
constexpr auto kPatience = 3 * kDefaultTimeout;

XServer& fluxbox_server() {
  return x_server({.fluxbox = true});
}

// A long interval: nothing is read again while the test looks.
ProgramOptions sysinfo_options(Home& home, std::vector<std::string> args = {},
                               std::string display = {}) {
  args.insert(args.begin(), {"--font", kTestFontPath, "--interval", "3600"});
  return {.args = std::move(args), .display = std::move(display), .home = &home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorsysteminfo", kPatience, true);
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if(
      [&](xcb_window_t w) {
        return w != tile && x.string_property(w, "WM_NAME") == "quorSystemInfo" &&
               x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} &&
               x.viewable(w);
      },
      kPatience);
}

std::uint32_t rgb_of(std::uint32_t packed) {
  return std::uint32_t{red_of(packed)} << 16 | std::uint32_t{green_of(packed)} << 8 |
         blue_of(packed);
}

// Rows y0..y1 of the popup as our own drawing of `lines` at its width
// gives them; the number of pixels that differ.
int rows_differ(const Image& popup, const std::vector<PopupLine>& lines, int y0, int y1,
                const sysinfo::SysInfoConfig& config = {}) {
  PixelBuffer expected(static_cast<std::uint32_t>(popup.width),
                       static_cast<std::uint32_t>(popup.height), true);
  sysinfo::draw_info_popup(expected, test_font(), lines, config);
  int wrong = 0;
  for (int y = y0; y <= y1; ++y)
    for (int x = 0; x < popup.width; ++x)
      wrong += popup.pixel(x, y) != rgb_of(expected.pixel_at(x, y));
  return wrong;
}

// The first four lines (host, kernel, window manager, desktop) as drawn for
// this machine with the given names.
std::vector<PopupLine> head_lines(const std::string& wm, const std::string& desktop) {
  const auto facts = sysinfo::new_system_facts("/", {});
  using K = PopupLine::Kind;
  return {{K::text, facts.hostname, ""},
          {K::pair, "Kernel:", facts.kernel},
          {K::pair, "WM:", wm},
          {K::pair, "Desktop:", desktop}};
}
// Rows of the "WM:" and "Desktop:" lines.
constexpr int kWmRowTop = 12 + 2 * 24;
constexpr int kDesktopRowEnd = 12 + 4 * 24 - 1;

TEST(SysInfoDock, PropertiesSlitAndPixels) {
  fluxbox_server();
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    Home home;
    Program si("quorSystemInfo",
               sysinfo_options(home, {"--size", std::to_string(size), "--dock", "3"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << si.stderr_text();
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorsysteminfo");
    EXPECT_EQ(wm_class->class_name, "quorSystemInfo");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorSystemInfo");
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
    EXPECT_TRUE(x.wait_in_slit(*tile));
    EXPECT_EQ(x.geometry(*tile)->width, static_cast<int>(size));

    // The RAM and disk bars' outlines where the layout puts them, and the
    // bevel round them.
    const float u = static_cast<float>(size) / 128.0f;
    const auto& l = sysinfo::face_layout(false);
    const int x0 = static_cast<int>(8 * u);
    auto face = x.wait_capture(*tile, [&](const Image& i) {
      return i.pixel(0, 0) == kFrameCorner &&
             i.pixel(x0, static_cast<int>(l.ram_bar_y0 * u)) == kDim;
    });
    ASSERT_TRUE(face) << si.stderr_text();
    for (const float y : {l.ram_bar_y0, l.ram_bar_y1, l.disk_bar_y0[0], l.disk_bar_y1[0]}) {
      EXPECT_EQ(face->pixel(x0, static_cast<int>(y * u)), kDim) << y;
      EXPECT_EQ(face->pixel(static_cast<int>(size) / 2, static_cast<int>(y * u)), kDim) << y;
    }
    EXPECT_EQ(face->pixel(x0, static_cast<int>(l.ram_bar_y0 * u) - 1), 0u);
  }
}

TEST(SysInfoDock, PopupBesideTheTileAndItsClosingPaths) {
  fluxbox_server();
  Home home;
  Program si("quorSystemInfo", sysinfo_options(home, {}, {}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << si.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  const auto tile_at = x.geometry(*tile);
  ASSERT_TRUE(tile_at);

  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << si.stderr_text();
  EXPECT_EQ(x.cardinals(*popup, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
  EXPECT_EQ(x.cardinals(*popup, "WM_PROTOCOLS"),
            std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});
  const auto at = x.geometry(*popup);
  ASSERT_TRUE(at);
  // Host, kernel, WM, desktop, uptime, RAM, swap when this machine has
  // some, the one mount "/", the count and ten processes; three rules.
  sysinfo::SystemFacts facts;
  sysinfo::refresh_facts(facts, sysinfo::SysInfoConfig{}, "/");
  const int rows = 4 + 2 + (facts.swap_total_kib != 0 ? 1 : 0) + 1 + 1 + 10;
  EXPECT_EQ(at->height, 24 * rows + 8 * 3 + 24);
  EXPECT_GE(at->width, 240);
  // The slit is at the right edge: the popup opens left of the tile, and its
  // inside ends no lower than the screen's bottom (geometry() is the inside
  // corner of the 1-pixel border).
  EXPECT_LE(at->x + at->width, tile_at->x - 3);
  EXPECT_LE(at->y - 1 + at->height, 1024);

  // Fluxbox's name, read from its check window; no desktop variable.
  auto shown = x.wait_capture(*popup, [&](const Image& i) {
    return rows_differ(i, head_lines("Fluxbox", "\u2014"), kWmRowTop, kDesktopRowEnd) == 0;
  });
  EXPECT_TRUE(shown) << si.stderr_text();

  x.click(*popup, 1);
  EXPECT_TRUE(x.wait_gone(*popup));
  expect_popup_closing_paths(x, *tile, [&] { return find_popup(x, *tile); });
  EXPECT_TRUE(si.running());
}

// A second RANDR monitor, made with xrandr. The test servers run with
// -noreset, so the monitor outlives the xrandr client.
void xrandr(const std::string& display, std::vector<std::string> args) {
  const RunResult result = run("/usr/bin/xrandr", {.args = std::move(args), .display = display});
  ASSERT_EQ(result.status.code, 0) << result.err;
}

// Sets _NET_SUPPORTING_WM_CHECK on the root to a window of ours whose
// _NET_WM_NAME is empty and whose WM_NAME is "mywm".
xcb_window_t pretend_window_manager(XClient& x) {
  const xcb_window_t check = xcb_generate_id(x.connection());
  xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, check, x.root(), -10, -10, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, check, x.atom("_NET_WM_NAME"),
                      x.atom("UTF8_STRING"), 8, 0, "");
  xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, check, XCB_ATOM_WM_NAME,
                      XCB_ATOM_STRING, 8, 4, "mywm");
  xcb_change_property(x.connection(), XCB_PROP_MODE_REPLACE, x.root(),
                      x.atom("_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW, 32, 1, &check);
  x.sync();
  return check;
}

TEST(SysInfoBare, BorderPlacementMonitorsAndNames) {
  // No window manager: windows stay where their programs put them, and the
  // name is "Unknown" until a check window says otherwise.
  XServer server({.fluxbox = false, .width = 1280, .height = 1024});
  XClient x(server.display());
  {
    Home home;
    Program si("quorSystemInfo", sysinfo_options(home, {"--theme", "zenburn"}, server.display()));
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << si.stderr_text();
    ASSERT_TRUE(si.wait_for_stderr("quorSystemInfo: running", kPatience));
    x.click(*tile, 1);
    auto popup = find_popup(x, *tile);
    ASSERT_TRUE(popup) << si.stderr_text();
    auto at = x.geometry(*popup);
    ASSERT_TRUE(at);
    // Right of the tile at (0, 0), 4 pixels apart; geometry() is the inside
    // corner of the 1-pixel border, drawn in the dim colour.
    EXPECT_EQ(at->x - 1, 96 + 4);
    EXPECT_EQ(at->y - 1, 0);
    auto around = x.capture_screen({at->x - 1, at->y, 1, 1});
    ASSERT_TRUE(around);
    EXPECT_EQ(around->pixel(0, 0), 0xb49e7du);  // zenburn's dim colour
    sysinfo::SysInfoConfig zenburn;
    zenburn.color = kZenburnColor;
    zenburn.dim_color = kZenburnDimColor;
    zenburn.palette = resolve_palette(zenburn);
    auto image = x.wait_capture(*popup, [&](const Image& i) {
      return rows_differ(i, head_lines("Unknown", "\u2014"), kWmRowTop, kWmRowTop + 23, zenburn) ==
             0;
    });
    EXPECT_TRUE(image) << si.stderr_text();
    x.click(*popup, 1);
    EXPECT_TRUE(x.wait_gone(*popup));

    // Two monitors side by side: the popup follows the one holding the
    // tile's centre; pushed up at the bottom, kept right of the monitor's
    // left edge.
    xrandr(server.display(), {"--setmonitor", "QUOR_LEFT", "640/160x1024/256+0+0", "none"});
    xrandr(server.display(), {"--setmonitor", "QUOR_RIGHT", "640/160x1024/256+640+0", "none"});
    struct Case {
      const char* name;
      int tile_x, tile_y;
      int expected_x;  // -1: left of the tile
    };
    const Case cases[] = {
        {"right monitor, straddling the border: right of the tile", 600, 900, 700},
        {"left monitor at its right edge: left of the tile", 560, 0, -1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const std::uint32_t to[] = {static_cast<std::uint32_t>(c.tile_x),
                                  static_cast<std::uint32_t>(c.tile_y)};
      xcb_configure_window(x.connection(), *tile, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
      x.sync();
      x.click(*tile, 1);
      popup = find_popup(x, *tile);
      ASSERT_TRUE(popup) << si.stderr_text();
      at = x.geometry(*popup);
      ASSERT_TRUE(at);
      const int outer_x = at->x - 1;
      const int outer_y = at->y - 1;
      const int outer_w = at->width + 2;
      if (c.expected_x >= 0) {
        EXPECT_EQ(outer_x, c.expected_x);
      } else {
        EXPECT_EQ(outer_x, c.tile_x - outer_w - 4);
        EXPECT_LE(outer_x + outer_w, 640);
      }
      // The border's bottom row too ends on the screen.
      if (c.tile_y + at->height + 2 > 1024) {
        EXPECT_EQ(outer_y, 1024 - (at->height + 2));
      } else {
        EXPECT_EQ(outer_y, c.tile_y);
      }
      x.click(*tile, 1);
      ASSERT_TRUE(x.wait_gone(*popup));
    }
    xrandr(server.display(), {"--delmonitor", "QUOR_LEFT"});
    xrandr(server.display(), {"--delmonitor", "QUOR_RIGHT"});

    // A window manager that comes up after the program: the next opening
    // of the popup names it. A check window with an empty _NET_WM_NAME
    // gives its WM_NAME.
    pretend_window_manager(x);
    x.click(*tile, 1);
    popup = find_popup(x, *tile);
    ASSERT_TRUE(popup) << si.stderr_text();
    EXPECT_TRUE(x.wait_capture(*popup, [&](const Image& i) {
      return rows_differ(i, head_lines("mywm", "\u2014"), kWmRowTop, kWmRowTop + 23, zenburn) == 0;
    })) << si.stderr_text();
    x.click(*popup, 1);
    EXPECT_TRUE(x.wait_gone(*popup));
  }

  // Started with the window manager up: its name at once; the desktop from
  // the environment.
  Home home;
  ProgramOptions options = sysinfo_options(home, {}, server.display());
  options.env = {{"XDG_CURRENT_DESKTOP", " "}, {"DESKTOP_SESSION", "KDE:plasma"}};
  Program si("quorSystemInfo", options);
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << si.stderr_text();
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << si.stderr_text();
  EXPECT_TRUE(x.wait_capture(*popup, [&](const Image& i) {
    return rows_differ(i, head_lines("mywm", "KDE"), kWmRowTop, kDesktopRowEnd) == 0;
  }));
}

// A tile mount path of 40 KB: the label is cut to the row at once, and the
// program goes on answering signals and clicks.
TEST(SysInfoDock, AHugeMountPathIsCutAndTheTileAnswers) {
  fluxbox_server();
  Home home;
  std::string path = "/mnt";
  while (path.size() < 40 * 1024) path += "/deep";
  home.write(".config/quorSystemInfo/config", "tile_disk = " + path + "\n");
  Program si("quorSystemInfo", sysinfo_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << si.stderr_text();
  // Ink in the label's place on the mount row, left of the "--".
  const float u = 96.0f / 128.0f;
  const auto& l = sysinfo::face_layout(false);
  const int top = static_cast<int>(l.disk_y[0] * u);
  const int bottom = static_cast<int>(l.disk_bar_y0[0] * u) - 1;
  auto face = x.wait_capture(
      *tile,
      [&](const Image& i) {
        for (int y = top; y < bottom; ++y)
          for (int col = 8; col < 40; ++col)
            if (i.pixel(col, y) != 0) return true;
        return false;
      },
      kPatience);
  EXPECT_TRUE(face) << si.stderr_text();
  si.signal(SIGHUP);
  EXPECT_TRUE(si.wait_for_stderr("quorSystemInfo: config reloaded (SIGHUP)\n", kPatience));
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << si.stderr_text();
  x.click(*popup, 1);
  EXPECT_TRUE(x.wait_gone(*popup));
}

TEST(SysInfoDock, SighupLoadsTheMiddleClickWritesAndQuietRules) {
  fluxbox_server();
  Home home;
  const std::string path = (home.path() / ".config/quorSystemInfo/config").string();
  {
    Program si("quorSystemInfo", sysinfo_options(home, {"--size", "64"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << si.stderr_text();
    ASSERT_TRUE(si.wait_for_stderr("quorSystemInfo: running (64x64)\n", kPatience));
    EXPECT_NE(si.stderr_text().find(std::string("quorSystemInfo: using font ") + kTestFontPath),
              std::string::npos);

    // SIGHUP loads without writing.
    si.signal(SIGHUP);
    ASSERT_TRUE(si.wait_for_stderr("quorSystemInfo: config reloaded (SIGHUP)\n", kPatience));
    EXPECT_FALSE(home.exists(".config/quorSystemInfo/config"));

    // The middle click writes the running settings, then loads them.
    x.click(*tile, 2);
    ASSERT_TRUE(si.wait_for_stderr("quorSystemInfo: config reloaded\n", kPatience))
        << si.stderr_text();
    EXPECT_NE(si.stderr_text().find("quorSystemInfo: wrote default config to " + path + "\n"),
              std::string::npos);
    const std::string written = home.read(".config/quorSystemInfo/config");
    EXPECT_NE(written.find("\nsize = 64\n"), std::string::npos);
    EXPECT_NE(written.find("\ninterval = 3600\n"), std::string::npos);

    // A new dim colour by SIGHUP: the bars' outlines turn; the size stays.
    home.write(".config/quorSystemInfo/config", "dim_color = 0, 0, 255\nsize = 128\n");
    si.signal(SIGHUP);
    const int bar_y = static_cast<int>(58 * 0.5f);
    EXPECT_TRUE(x.wait_capture(
        *tile, [&](const Image& i) { return i.pixel(4, bar_y) == 0x0000ff; }, kPatience));
    EXPECT_EQ(x.geometry(*tile)->width, 64);

    x.send_delete(*tile);
    EXPECT_EQ(si.wait_exit(kPatience), (ExitStatus{.code = 0, .signal = 0}));
    EXPECT_TRUE(si.stderr_text().ends_with("quorSystemInfo: exiting\n"));
  }

  // Quiet: the middle click's lines and "exiting" are hidden too; a failed
  // write is still told.
  std::filesystem::remove(path);
  std::filesystem::remove(home.path() / ".config/quorSystemInfo");
  home.write(".config/quorSystemInfo", "a file where the directory goes");
  Program si("quorSystemInfo", sysinfo_options(home, {"--quiet"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << si.stderr_text();
  x.click(*tile, 2);
  ASSERT_TRUE(si.wait_for_stderr("quorSystemInfo: failed to write config: ", kPatience));
  si.signal(SIGHUP);
  x.send_delete(*tile);
  EXPECT_EQ(si.wait_exit(kPatience), (ExitStatus{.code = 0, .signal = 0}));
  const std::string err = si.stderr_text();
  EXPECT_TRUE(err.starts_with("quorSystemInfo: failed to write config: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(SysInfoDock, BackgroundAndADestroyedTile) {
  fluxbox_server();
  Home home;
  Program parent("quorSystemInfo", sysinfo_options(home, {"--bg"}));
  EXPECT_EQ(parent.wait_exit(kPatience), (ExitStatus{.code = 0, .signal = 0}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << parent.stderr_text();
  // The parent's line and the child's may come in either order.
  EXPECT_NE(parent.stderr_text().find("quorSystemInfo: backgrounded (pid "), std::string::npos)
      << parent.stderr_text();
  ASSERT_TRUE(wait_until([&] {
    return parent.stderr_text().find("quorSystemInfo: running (96x96)\n") != std::string::npos;
  }));
  // Destroyed: the program ends silently.
  xcb_destroy_window(x.connection(), *tile);
  x.sync();
  EXPECT_TRUE(wait_until([&] { return !x.exists(*tile); }));
  const std::string before = parent.stderr_text();
  EXPECT_FALSE(wait_until([&] { return parent.stderr_text() != before; }, 1s));
  EXPECT_EQ(parent.stderr_text().find("exiting"), std::string::npos);
}

}  // namespace
}  // namespace quor::test
