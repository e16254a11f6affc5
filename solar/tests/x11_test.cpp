// quorSolarSystem started as a user starts it, seen from another client.
// Without a window manager, on screens of several heights: the tile's
// pixels at the run's instant, the popup's size and exact place beside the
// tile, its content and the two close requests. Under Fluxbox: the popup
// opens beside the slit and every way of closing it works. Then the
// reloads, the quiet rules and the ends of the program.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "solar/distances.hpp"
#include "solar/orbit_view.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"

namespace quor::test {
namespace {

using namespace solar;

constexpr std::uint32_t kDim = 0x00c800;
constexpr ExitStatus kOk{.code = 0, .signal = 0};

std::uint32_t rgb_of(std::uint32_t packed) {
  return std::uint32_t{red_of(packed)} << 16 | std::uint32_t{green_of(packed)} << 8 |
         blue_of(packed);
}

ProgramOptions solar_options(Home& home, std::vector<std::string> args = {},
                             std::string display = "") {
  args.insert(args.begin(), {"--font", kTestFontPath});
  return {.args = std::move(args), .display = std::move(display), .home = &home};
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == "quorSolarSystem" &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}

std::uint32_t sample_width() {
  return static_cast<std::uint32_t>(text_width(test_font(), kMeasuringSample, kPopupTextPx));
}

void move_window(XClient& x, xcb_window_t w, int left, int top) {
  const std::uint32_t values[] = {static_cast<std::uint32_t>(left),
                                  static_cast<std::uint32_t>(top)};
  xcb_configure_window(x.connection(), w, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  x.sync();
}

TEST(SolarDock, TileShowsThePlanetsOfTheRunsInstant) {
  XServer server({.width = 1280, .height = 1024});
  XClient x(server.display());
  Home home;
  Program solar("quorSolarSystem", solar_options(home, {"--dock", "2"}, server.display()));
  auto tile = x.find_window("quorsolarsystem", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << solar.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorsolarsystem");
  EXPECT_EQ(wm_class->class_name, "quorSolarSystem");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{2});
  EXPECT_EQ(x.geometry(*tile)->width, 96);

  auto shown = x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == 0x1e1e1e; });
  ASSERT_TRUE(shown) << solar.stderr_text();
  // The planets move far less than a pixel while the test looks: the tile
  // is what the tile drawing gives for now, but for a rim value or two.
  const SolarSnapshot now = compute_snapshot();
  PixelBuffer expected(96, 96, true);
  draw_solar_tile(expected, now, Palette{});
  int wrong = 0;
  for (int y = 0; y < 96; ++y)
    for (int xx = 0; xx < 96; ++xx)
      wrong += shown->pixel(xx, y) != rgb_of(expected.pixel_at(xx, y));
  EXPECT_LE(wrong, 3);
  EXPECT_EQ(shown->pixel(48, 48), rgb_of(kSunColor.packed()));
  // The outer planets' dots, each under its centre.
  for (std::size_t i = 4; i < kPlanetCount; ++i) {
    const Point at = dot_centre(now.planets[i], 48, 48, 96);
    EXPECT_EQ(shown->pixel(static_cast<int>(at.x), static_cast<int>(at.y)),
              rgb_of(now.planets[i].color.packed()))
        << now.planets[i].name;
  }
}

TEST(SolarDock, PopupSizeAndPlaceOnScreensOfSeveralHeights) {
  struct Case {
    int height;
    std::uint16_t diagram;
  };
  // The 1-pixel border counts: 768 gives 691 - 324 - 2, and on 500 the
  // diagram gives way so that the popup ends on the screen.
  const Case cases[] = {{1080, 600}, {768, 365}, {500, 174}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.height);
    XServer server({.width = 1920, .height = c.height});
    XClient x(server.display());
    Home home;
    Program solar("quorSolarSystem", solar_options(home, {}, server.display()));
    auto tile = x.find_window("quorsolarsystem", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << solar.stderr_text();
    const int width = static_cast<int>(std::max<std::uint32_t>(sample_width(), c.diagram)) + 24;
    const int height = c.diagram + 324;
    const int h9 = static_cast<int>(0.9f * static_cast<float>(c.height));

    // The tile at the top left: the popup right of it, tops level (its
    // 1-pixel border outside the given place).
    x.click(*tile, 1);
    auto popup = find_popup(x, *tile);
    ASSERT_TRUE(popup) << solar.stderr_text();
    auto at = x.geometry(*popup);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->width, width);
    EXPECT_EQ(at->height, height);
    EXPECT_EQ(at->x, 96 + 4 + 1);
    EXPECT_EQ(at->y, 0 + 1);
    EXPECT_EQ(x.cardinals(*popup, "_NET_WM_WINDOW_TYPE"),
              std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
    EXPECT_EQ(x.cardinals(*popup, "WM_PROTOCOLS"),
              std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});
    // The rule under the diagram and a row of each planet's colour.
    auto content = x.wait_capture(*popup, [&](const Image& i) {
      return i.pixel(12, c.diagram + 16) == kDim && i.pixel(width - 13, c.diagram + 16) == kDim;
    });
    ASSERT_TRUE(content);
    EXPECT_EQ(content->pixel(11, c.diagram + 16), 0u);
    EXPECT_EQ(content->pixel(width / 2, c.diagram / 2 + 12), rgb_of(kSunColor.packed()));
    EXPECT_GT(content->count(rgb_of(planet_table[7].color.packed())), 20u);

    // Its close request closes only the popup.
    x.send_delete(*popup);
    EXPECT_TRUE(x.wait_gone(*popup));
    EXPECT_TRUE(solar.running());

    // Near the right edge and lower down: on the left, 4 pixels away, its
    // bottom within the top 90 % of the screen.
    move_window(x, *tile, 1920 - 96, 300);
    x.click(*tile, 1);
    popup = find_popup(x, *tile);
    ASSERT_TRUE(popup) << solar.stderr_text();
    at = x.geometry(*popup);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x, 1920 - 96 - (width + 2) - 4 + 1);
    EXPECT_EQ(at->y, std::max(0, std::min(300, h9 - (height + 2))) + 1);
    // A second left click on the tile closes it.
    x.click(*tile, 1);
    EXPECT_TRUE(x.wait_gone(*popup));

    // The close request of the tile ends the program.
    x.send_delete(*tile);
    EXPECT_EQ(solar.wait_exit(), kOk);
    EXPECT_TRUE(
        solar.stderr_text().ends_with("quorSolarSystem: running (96x96)\n"
                                      "quorSolarSystem: exiting\n"))
        << solar.stderr_text();
  }
}

TEST(SolarDock, PopupBesideTheSlitAndItsClosingPaths) {
  x_server({.fluxbox = true});
  Home home;
  Program solar("quorSolarSystem", solar_options(home));
  XClient x;
  auto tile = x.find_window("quorsolarsystem", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << solar.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  // Fluxbox may still be arranging its slit: click once the tile stays put.
  std::optional<Geometry> tile_at;
  ASSERT_TRUE(wait_until(
      [&] {
        const auto now = x.geometry(*tile);
        const bool settled = now && tile_at && now->x == tile_at->x && now->y == tile_at->y;
        tile_at = now;
        return settled;
      },
      kDefaultTimeout, std::chrono::milliseconds(100)));

  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << solar.stderr_text();
  const auto at = x.geometry(*popup);
  ASSERT_TRUE(at);
  // The slit is at the right edge: the dialog opens on the tile's left.
  EXPECT_LE(at->x + at->width, tile_at->x - 3);
  EXPECT_LE(at->y + at->height, 1024);
  x.click(*popup, 1);
  EXPECT_TRUE(x.wait_gone(*popup));

  expect_popup_closing_paths(x, *tile, [&] { return find_popup(x, *tile); });
  EXPECT_TRUE(solar.running());
}

TEST(SolarDock, ReloadsAndQuietRules) {
  XServer server;
  XClient x(server.display());
  Home home;
  const std::string path = (home.path() / ".config/quorSolarSystem/config").string();
  {
    // The middle click writes the missing file from the running settings
    // (the --size given at start-up is a live line), then reloads.
    Program solar("quorSolarSystem", solar_options(home, {"--size", "128"}, server.display()));
    auto tile = x.find_window("quorsolarsystem", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << solar.stderr_text();
    ASSERT_TRUE(solar.wait_for_stderr("quorSolarSystem: running (128x128)\n"));
    x.click(*tile, 2);
    ASSERT_TRUE(solar.wait_for_stderr("quorSolarSystem: config reloaded\n")) << solar.stderr_text();
    EXPECT_NE(solar.stderr_text().find("quorSolarSystem: wrote default config to " + path + "\n"),
              std::string::npos);
    EXPECT_NE(home.read(".config/quorSolarSystem/config").find("\nsize = 128\n"),
              std::string::npos);

    // A new size and dim colour by SIGHUP: the colour at once, the size
    // not. Earth's ring straight below the Sun turns blue.
    home.write(".config/quorSolarSystem/config", "size = 64\ndim_color = 0, 0, 255\n");
    solar.signal(SIGHUP);
    ASSERT_TRUE(solar.wait_for_stderr("quorSolarSystem: config reloaded (SIGHUP)\n"));
    const int ring_y = 64 + static_cast<int>(ring_radius(planet_table[kEarth].a, 128));
    EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) {
      const std::uint32_t p = i.pixel(63, ring_y);
      return (p & 0xff) > 0 && (p & 0xffff00) == 0;
    }));
    EXPECT_EQ(x.geometry(*tile)->width, 128);

    x.send_delete(*tile);
    EXPECT_EQ(solar.wait_exit(), kOk);
  }

  // Quiet: "wrote default config" and "exiting" show, nothing else; a
  // SIGHUP reload does not write a missing file.
  std::filesystem::remove(path);
  Program solar("quorSolarSystem", solar_options(home, {"--quiet"}, server.display()));
  auto tile = x.find_window("quorsolarsystem", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << solar.stderr_text();
  // Once the click is answered the loop runs, and SIGHUP is taken.
  x.click(*tile, 2);
  ASSERT_TRUE(wait_until([&] { return home.exists(".config/quorSolarSystem/config"); }));
  std::filesystem::remove(path);
  solar.signal(SIGHUP);
  x.send_delete(*tile);
  EXPECT_EQ(solar.wait_exit(), kOk);
  EXPECT_FALSE(home.exists(".config/quorSolarSystem/config"));
  EXPECT_EQ(solar.stderr_text(),
            "quorSolarSystem: wrote default config to " + path + "\nquorSolarSystem: exiting\n");
}

TEST(SolarDock, ClickCommandsAndTheEnds) {
  XServer server;
  XClient x(server.display());
  Home home;
  // A left-click command replaces the popup; the right one runs too.
  home.write(".config/quorSolarSystem/config",
             "left_click = touch left-clicked\nright_click = touch right-clicked\n");
  Program solar("quorSolarSystem", solar_options(home, {"--interval", "1"}, server.display()));
  auto tile = x.find_window("quorsolarsystem", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << solar.stderr_text();
  x.click(*tile, 1);
  x.click(*tile, 3);
  EXPECT_TRUE(
      wait_until([&] { return home.exists("left-clicked") && home.exists("right-clicked"); }));
  EXPECT_FALSE(x.find_window_if(
      [&](xcb_window_t w) {
        return w != *tile && x.string_property(w, "WM_NAME") == "quorSolarSystem";
      },
      std::chrono::milliseconds(300)));

  // The tile destroyed by someone else: status 0, no message.
  ASSERT_TRUE(solar.wait_for_stderr("quorSolarSystem: running (96x96)\n"));
  xcb_destroy_window(x.connection(), *tile);
  x.sync();
  EXPECT_EQ(solar.wait_exit(), kOk);
  EXPECT_EQ(solar.stderr_text().find("exiting"), std::string::npos);
}

}  // namespace
}  // namespace quor::test
