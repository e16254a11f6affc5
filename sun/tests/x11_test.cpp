// quorSun started as a user starts it, under Fluxbox, seen from another
// client: the tile's properties and place in the slit, the drawn sun and the
// separator at the classic sizes, the popup, data.json arriving and
// changing, the two kinds of reload, click commands and the quiet rules.
#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "sun/face.hpp"
#include "sun/popup.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMain = 0x00ff00;
constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;
// The reader looks every 5 s; under a loaded ASan run allow a few looks.
constexpr auto kDataTimeout = 30s;

const std::string kFont = kTestFontPath;

XServer& fluxbox_server() {
  return x_server({.fluxbox = true, .width = 1600, .height = 1280});
}

std::string data_json(const char* rise, const char* set, const char* twilight = "06:20") {
  return fmt::format(
      R"({{"fetched_at": "2026-12-17T19:00:00Z", "location": {{"latitude": 52.5, "longitude": 13.4}},
  "sun": {{"rise": "{}", "set": "{}", "transit": "12:07", "civil_twilight_begin": "{}",
          "civil_twilight_end": "17:53"}}, "moon": {{}}, "weather": {{}}}})",
      rise, set, twilight);
}

// A pidof that finds nothing and notes each run, so that a quorData started
// by another test cannot change what these see.
void write_pidof(Home& home) {
  home.write("bin/pidof", "#!/bin/sh\necho \"$@\" >> \"$HOME/pidof.log\"\nexit 1\n",
             std::filesystem::perms::owner_all);
}

ProgramOptions sun_options(Home& home, std::vector<std::string> args = {}) {
  write_pidof(home);
  args.insert(args.begin(), {"--font", kFont});
  return {.args = std::move(args), .path_prepend = {home.path() / "bin"}, .home = &home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorsun", kDefaultTimeout, true);
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == "quorSun" &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}

// The tile once a frame with the sun (or without it) has been sent.
std::optional<Image> face_with_sun(XClient& x, xcb_window_t tile, std::uint32_t size,
                                   std::uint32_t colour = kMain,
                                   std::chrono::milliseconds timeout = kDefaultTimeout) {
  const auto g = sun::sun_face_geometry(size);
  return x.wait_capture(
      tile,
      [&](const Image& i) {
        return i.pixel(0, 0) == kFrameCorner && i.pixel(g.disc_x, g.disc_y) == colour;
      },
      timeout);
}
std::optional<Image> face_without_sun(XClient& x, xcb_window_t tile, std::uint32_t size) {
  const auto g = sun::sun_face_geometry(size);
  return x.wait_capture(tile, [&](const Image& i) {
    return i.pixel(0, 0) == kFrameCorner && i.pixel(g.disc_x, g.disc_y) == 0 && i.count(kDim) > 0;
  });
}

int rows_with_ink(const Image& image, int y0, int y1) {
  int rows = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = 5; x < image.width - 5; ++x) {
      if (image.pixel(x, y) != 0) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

bool same_rows(const Image& a, const Image& b, int y0, int y1) {
  for (int y = y0; y < y1; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

TEST(SunDock, PropertiesSlitAndPixelsAtTheClassicSizes) {
  fluxbox_server();
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    Home home;
    home.write(".local/share/quorData/data.json", data_json("06:55", "17:18"));
    Program sun("quorSun", sun_options(home, {"--size", std::to_string(size), "--dock", "3"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << sun.stderr_text();
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorsun");
    EXPECT_EQ(wm_class->class_name, "quorSun");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorSun");
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
    EXPECT_TRUE(x.wait_in_slit(*tile));
    EXPECT_EQ(x.geometry(*tile)->width, static_cast<int>(size));

    auto face = face_with_sun(x, *tile, size);
    ASSERT_TRUE(face) << sun.stderr_text();
    const auto g = sun::sun_face_geometry(size);
    const int tip = std::max(4, static_cast<int>(std::ceil(g.ray_centre_y - g.ray_end)));
    EXPECT_EQ(face->pixel(g.disc_x, tip), kMain) << "the up ray's tip";
    EXPECT_EQ(face->pixel(g.disc_x, static_cast<int>(std::lround(g.ray_centre_y + g.ray_end - 1))),
              kMain)
        << "the down ray";
    for (int xx = g.separator_x0; xx <= g.separator_x1; ++xx)
      EXPECT_EQ(face->pixel(xx, g.separator_y), kDim) << xx;
    if (g.separator_x0 > 4) {
      EXPECT_EQ(face->pixel(g.separator_x0 - 1, g.separator_y), 0u);
    }
    // Both time lines carry ink above and below the separator.
    const int below_rays = static_cast<int>(g.ray_centre_y + g.ray_end) + 2;
    EXPECT_GE(rows_with_ink(*face, below_rays, g.separator_y), 4);
    EXPECT_GE(rows_with_ink(*face, g.separator_y + 1, static_cast<int>(size) - 4), 4);

    EXPECT_TRUE(sun.wait_for_stderr(fmt::format("quorSun: running ({}x{})", size, size)));
    EXPECT_NE(sun.stderr_text().find("quorSun: using font " + kFont + "\n"), std::string::npos);
    EXPECT_NE(
        sun.stderr_text().find("quorSun: quorData not running -- start quorData for sun data\n"),
        std::string::npos);
    EXPECT_EQ(home.read("pidof.log"), "quorData\n");
    sun.stop();
  }
}

// quorSun started in the slit with the classic data: its tile once the sun
// shows.
std::optional<xcb_window_t> started_with_data(Home& home, std::optional<Program>& sun) {
  fluxbox_server();
  XClient x;
  home.write(".local/share/quorData/data.json", data_json("06:55", "17:18"));
  sun.emplace("quorSun", sun_options(home));
  auto tile = find_tile(x);
  if (!tile || !x.wait_in_slit(*tile) || !face_with_sun(x, *tile, 96)) {
    ADD_FAILURE() << sun->stderr_text();
    return std::nullopt;
  }
  return tile;
}

TEST(SunPopup, SizeLinesAndClosing) {
  Home home;
  std::optional<Program> running;
  auto tile = started_with_data(home, running);
  ASSERT_TRUE(tile);
  Program& sun = *running;
  XClient x;

  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << sun.stderr_text();
  const int width = static_cast<int>(sun::sun_popup_width(test_font()));
  const auto geometry = x.geometry(*popup);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, width);
  EXPECT_EQ(geometry->height, 284);
  auto shown = x.wait_capture(*popup, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; });
  ASSERT_TRUE(shown);
  for (const int top : {16, 52, 88, 149, 185, 221}) {
    SCOPED_TRACE(top);
    EXPECT_GT(rows_with_ink(*shown, top, top + 30), 10);
  }
  EXPECT_EQ(rows_with_ink(*shown, 250, 280), 0);
  EXPECT_EQ(shown->pixel(6, 134), kDim);
  EXPECT_EQ(shown->pixel(width - 7, 134), kDim);

  // Closed by a click inside it, by a second click on the tile, by Escape.
  x.click(*popup, 1);
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
  x.click(*tile, 1);
  ASSERT_TRUE(find_popup(x, *tile));
  x.click(*tile, 1);
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
  x.click(*tile, 1);
  ASSERT_TRUE(find_popup(x, *tile));
  // The keyboard grab follows the window becoming viewable by a moment; a
  // key pressed before it goes elsewhere, and a person presses again.
  bool closed = false;
  for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
    ASSERT_TRUE(x.key(*tile, kKeyEscape));
    closed = wait_until([&] { return !x.viewable(*popup); }, 2s);
  }
  EXPECT_TRUE(closed);
}

TEST(SunRecord, TileAndOpenPopupFollowTheFile) {
  fluxbox_server();
  Home home;
  Program sun("quorSun", sun_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << sun.stderr_text();
  // No data.json yet: NO DATA, and the popup says so too.
  ASSERT_TRUE(face_without_sun(x, *tile, 96)) << sun.stderr_text();
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << sun.stderr_text();
  auto empty = x.wait_capture(*popup, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; });
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->count(kMain), 0u);

  // quorData writes the file: the tile and the open popup take it.
  home.write(".local/share/quorData/data.json", data_json("06:55", "17:18"));
  ASSERT_TRUE(face_with_sun(x, *tile, 96, kMain, kDataTimeout)) << sun.stderr_text();
  auto first = x.wait_capture(
      *popup, [](const Image& i) { return rows_with_ink(i, 221, 250) > 10; }, kDataTimeout);
  ASSERT_TRUE(first);

  // Rise gone in a later file (with other twilight times): both redrawn.
  home.write(".local/share/quorData/data.json",
             R"({"sun": {"set": "17:18", "transit": "12:07", "civil_twilight_begin": "05:01",
                         "civil_twilight_end": "17:53"}})");
  auto second = x.wait_capture(
      *popup, [&](const Image& i) { return !same_rows(i, *first, 16, 46); }, kDataTimeout);
  ASSERT_TRUE(second) << "rise line redrawn";
  EXPECT_FALSE(same_rows(*second, *first, 149, 179)) << "twilight line redrawn with it";
  EXPECT_TRUE(same_rows(*second, *first, 52, 82)) << "set line unchanged";
}

TEST(SunRecord, FileFromTheOptionThenTheSetting) {
  fluxbox_server();
  struct Case {
    const char* what;
    const char* config;
    std::vector<std::string> args;
    bool sun_shown;
  };
  const Case cases[] = {
      {"setting", "data_file = ~/sky.json\n", {}, true},
      {"option over the setting", "data_file = ~/sky.json\n", {"--data-file", "none.json"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    home.write("sky.json", data_json("06:55", "17:18"));
    home.write(".config/quorSun/config", c.config);
    Program sun("quorSun", sun_options(home, c.args));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << sun.stderr_text();
    if (c.sun_shown) {
      EXPECT_TRUE(face_with_sun(x, *tile, 96)) << sun.stderr_text();
    } else {
      EXPECT_TRUE(face_without_sun(x, *tile, 96)) << sun.stderr_text();
    }
    sun.stop();
  }
}

// Idle, the tile sleeps from one look at data.json to the next (every
// 5 s): over 6 s a couple of wake-ups, where a loop that woke every 500 ms
// tick would make a dozen.
TEST(SunIdle, SleepsBetweenTheLooksAtTheDataFile) {
  Home home;
  std::optional<Program> running;
  ASSERT_TRUE(started_with_data(home, running));
  Program& sun = *running;
  std::this_thread::sleep_for(1s);  // the window manager's first events
  const std::uint64_t before = sun.wakeups();
  std::this_thread::sleep_for(6s);
  EXPECT_LE(sun.wakeups() - before, 5u);
  EXPECT_TRUE(sun.running()) << sun.stderr_text();
}

TEST(SunReload, MiddleClickWritesTheMissingFileSighupNever) {
  fluxbox_server();
  Home home;
  home.write(".local/share/quorData/data.json", data_json("06:55", "17:18"));
  Program sun("quorSun", sun_options(home, {"--label", "Varla"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << sun.stderr_text();
  ASSERT_TRUE(face_with_sun(x, *tile, 96));
  const std::string config = ".config/quorSun/config";

  sun.signal(SIGHUP);
  ASSERT_TRUE(sun.wait_for_stderr("quorSun: config reloaded (SIGHUP)\n")) << sun.stderr_text();
  EXPECT_FALSE(home.exists(config));

  x.click(*tile, 2);
  ASSERT_TRUE(sun.wait_for_stderr("quorSun: config reloaded\n")) << sun.stderr_text();
  const std::string path = (home.path() / config).string();
  EXPECT_NE(sun.stderr_text().find("quorSun: wrote default config to " + path +
                                   "\nquorSun: config reloaded\n"),
            std::string::npos)
      << sun.stderr_text();
  ASSERT_TRUE(home.exists(config));
  EXPECT_NE(home.read(config).find("\nlabel = Varla\n"), std::string::npos)
      << "the running settings, overrides included";

  // A new colour shows at once; a new size does not resize the tile.
  home.write(config, "color = 255, 0, 255\nsize = 64\n");
  sun.signal(SIGHUP);
  EXPECT_TRUE(face_with_sun(x, *tile, 96, 0xff00ff)) << sun.stderr_text();
  EXPECT_EQ(x.geometry(*tile)->width, 96);

  x.send_delete(*tile);
  EXPECT_EQ(sun.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_NE(sun.stderr_text().find("quorSun: exiting\n"), std::string::npos);
}

TEST(SunClicks, CommandsReplaceTheDefaultsOtherButtonsDoNothing) {
  fluxbox_server();
  Home home;
  home.write(".config/quorSun/config", "middle_click = touch \"$HOME/middle\"\n");
  Program sun("quorSun", sun_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << sun.stderr_text();
  ASSERT_TRUE(face_without_sun(x, *tile, 96));
  for (const int button : {3, 4, 5}) x.click(*tile, button);
  x.click(*tile, 2);
  EXPECT_TRUE(wait_until([&] { return home.exists("middle"); })) << sun.stderr_text();
  EXPECT_TRUE(sun.running());
  EXPECT_EQ(sun.stderr_text().find("reloaded"), std::string::npos);
}

TEST(SunQuiet, NothingButFatalErrors) {
  fluxbox_server();
  Home home;
  Program sun("quorSun", sun_options(home, {"--quiet"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << sun.stderr_text();
  ASSERT_TRUE(face_without_sun(x, *tile, 96));
  // The middle click still writes the missing file, silently.
  x.click(*tile, 2);
  EXPECT_TRUE(wait_until([&] { return home.exists(".config/quorSun/config"); }));
  sun.signal(SIGHUP);
  x.send_delete(*tile);
  EXPECT_EQ(sun.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(sun.stderr_text(), "");
  EXPECT_EQ(home.read("pidof.log"), "quorData\n") << "the check runs, silently";
}

TEST(SunQuiet, BackgroundParentSaysNothing) {
  fluxbox_server();
  Home home;
  home.write(".local/share/quorData/data.json", data_json("06:55", "17:18"));
  Program parent("quorSun", sun_options(home, {"--background", "--quiet", "--size", "64"}));
  EXPECT_EQ(parent.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile);
  EXPECT_TRUE(face_with_sun(x, *tile, 64));
  // The child left the parent's process group: end it as a window manager
  // would.
  x.send_delete(*tile);
  EXPECT_TRUE(x.wait_gone(*tile));
  EXPECT_EQ(parent.stderr_text(), "");
}

}  // namespace
}  // namespace quor::test
