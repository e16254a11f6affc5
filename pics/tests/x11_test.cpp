// quorPics started as a user starts it, under Fluxbox, on pictures written
// by convert into a folder whose name has a space: the tile's properties and
// place in the slit, the first picture and the right-click order, the timed
// advance and its restart by a click, the viewer opened with the exact path
// (a stand-in feh on PATH records its arguments), a picture that does not
// decode, a folder that fills later, the reloads and the ways it ends.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/process.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kBlue = 0x0000ff;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;

XServer& fluxbox_server() {
  return x_server({.fluxbox = true});
}

// A 40 x 30 picture of one colour ("red", "#00ff00"...) written by convert.
void convert_picture(const fs::path& path, const std::string& colour) {
  auto made = run_capture({"convert", "-size", "40x30", "xc:" + colour, path.string()});
  ASSERT_TRUE(made && made->succeeded()) << path << (made ? made->err : made.error().message);
}

// A folder "my pics" in the home with a.png red, b.png green, c.png blue.
fs::path three_pictures(Home& home) {
  const fs::path dir = home.path() / "my pics";
  fs::create_directories(dir);
  convert_picture(dir / "a.png", "red");
  convert_picture(dir / "b.png", "#00ff00");
  convert_picture(dir / "c.png", "blue");
  return dir;
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorpics", kDefaultTimeout, true);
}

// Waits until the tile's centre shows `colour`.
bool shows(XClient& x, xcb_window_t tile, std::uint32_t colour,
           std::chrono::milliseconds timeout = kDefaultTimeout) {
  return x
      .wait_capture(
          tile, [&](const Image& i) { return i.pixel(i.width / 2, i.height / 2) == colour; },
          timeout)
      .has_value();
}

// A stand-in feh in home/bin that writes its arguments, each followed by a
// NUL byte, to home/feh.args.
void stand_in_feh(Home& home) {
  home.write("bin/feh",
             "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > \"$HOME/feh.args.tmp\"\n"
             "/bin/mv \"$HOME/feh.args.tmp\" \"$HOME/feh.args\"\n",
             fs::perms(0755));
}

TEST(PicsDock, PropertiesSlitFirstPictureAndRightClickOrder) {
  fluxbox_server();
  Home home;
  const fs::path dir = three_pictures(home);
  Program pics("quorPics", {.args = {"--directory", dir.string(), "--size", "64", "--dock", "3"},
                            .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << pics.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorpics");
  EXPECT_EQ(wm_class->class_name, "quorPics");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorPics");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(x.wait_in_slit(*tile));
  EXPECT_EQ(x.geometry(*tile)->width, 64);

  // 40 x 30 fitted into 60 x 60 is 60 x 45 at 2, 9: black above and below.
  auto first = x.wait_capture(*tile, [](const Image& i) { return i.pixel(32, 32) == kRed; });
  ASSERT_TRUE(first) << pics.stderr_text();
  EXPECT_EQ(first->pixel(0, 0), kFrameCorner);
  EXPECT_EQ(first->pixel(32, 9), kRed);
  EXPECT_EQ(first->pixel(32, 8), 0u);
  EXPECT_EQ(first->pixel(32, 53), kRed);
  EXPECT_EQ(first->pixel(32, 54), 0u);
  EXPECT_EQ(pics.stderr_text(), "quorPics: running (64x64)\nquorPics: found 3 images\n");

  for (const std::uint32_t colour : {kGreen, kBlue, kRed, kGreen}) {
    x.click(*tile, 3);
    EXPECT_TRUE(shows(x, *tile, colour)) << std::hex << colour;
  }
  x.send_delete(*tile);
  EXPECT_EQ(pics.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_TRUE(pics.stderr_text().ends_with("quorPics: exiting\n"));
}

TEST(PicsDock, TimedAdvanceCountsFromTheLastChangeARightClickIncluded) {
  fluxbox_server();
  Home home;
  const fs::path dir = three_pictures(home);
  const auto started = Clock::now();
  Program pics("quorPics", {.args = {"--directory", dir.string(), "--interval", "3", "--quiet"},
                            .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << pics.stderr_text();
  ASSERT_TRUE(shows(x, *tile, kRed)) << pics.stderr_text();
  // No earlier than the interval after start-up, whatever the load.
  ASSERT_TRUE(shows(x, *tile, kGreen, 20s));
  EXPECT_GE(Clock::now() - started, 3s);

  const auto clicked = Clock::now();
  x.click(*tile, 3);
  ASSERT_TRUE(shows(x, *tile, kBlue));
  ASSERT_TRUE(shows(x, *tile, kRed, 20s));
  EXPECT_GE(Clock::now() - clicked, 3s) << "the click restarted the timer";
  EXPECT_EQ(pics.stderr_text(), "");
}

TEST(PicsDock, LeftClickOpensTheViewerWithTheExactPath) {
  fluxbox_server();
  Home home;
  stand_in_feh(home);
  const fs::path dir = home.path() / "holiday 'pics'";
  fs::create_directories(dir);
  const fs::path picture = dir / "it's \"a\" $HOME;`x` &.png";
  convert_picture(picture, "red");
  // Starts quorPics with `args`, left-clicks the red picture and waits for
  // `written` to appear in the home.
  const auto left_click = [&](std::vector<std::string> args, const std::string& written) {
    args.insert(args.begin(), {"--directory", dir.string()});
    Program pics("quorPics", {.args = args, .path_prepend = {home.path() / "bin"}, .home = &home});
    XClient x;
    auto tile = find_tile(x);
    if (!tile || !shows(x, *tile, kRed)) return false;
    x.click(*tile, 1);
    const bool done = wait_until([&] { return home.exists(written); });
    EXPECT_TRUE(pics.running()) << pics.stderr_text();
    return done;
  };
  const std::string nul(1, '\0');
  ASSERT_TRUE(left_click({}, "feh.args"));
  EXPECT_EQ(home.read("feh.args"), picture.string() + nul);
  fs::remove(home.path() / "feh.args");

  // The viewer setting is shell words: its options come before the path.
  ASSERT_TRUE(left_click({"--viewer", "feh -F"}, "feh.args"));
  EXPECT_EQ(home.read("feh.args"), "-F" + nul + picture.string() + nul);
  fs::remove(home.path() / "feh.args");

  // A left_click command replaces the viewer.
  home.write(".config/quorPics/config", "left_click = touch left-clicked\n");
  ASSERT_TRUE(left_click({}, "left-clicked"));
  EXPECT_FALSE(home.exists("feh.args"));
}

TEST(PicsDock, APictureThatDoesNotDecodeGivesItsLineAndABlackTile) {
  fluxbox_server();
  Home home;
  const fs::path dir = home.path() / "pics";
  fs::create_directories(dir);
  convert_picture(dir / "a.png", "red");
  fs::rename(dir / "a.png", dir / "a.jpg");  // PNG bytes under a JPEG name
  convert_picture(dir / "b.png", "#00ff00");
  Program pics("quorPics", {.args = {"--directory", dir.string()}, .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << pics.stderr_text();
  auto black = x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; });
  ASSERT_TRUE(black) << pics.stderr_text();
  EXPECT_EQ(black->pixel(48, 48), 0u);
  EXPECT_EQ(black->count(0), 88u * 88u) << "black everywhere inside the frame";
  EXPECT_NE(pics.stderr_text().find("quorPics: cannot load '" + (dir / "a.jpg").string() + "': "),
            std::string::npos)
      << pics.stderr_text();
  x.click(*tile, 3);
  EXPECT_TRUE(shows(x, *tile, kGreen));
}

TEST(PicsDock, AFolderEmptyAtStartIsShownOnceItFills) {
  fluxbox_server();
  Home home;
  stand_in_feh(home);
  const fs::path dir = home.path() / "later";
  Program pics("quorPics", {.args = {"--directory", dir.string(), "--quiet"},
                            .path_prepend = {home.path() / "bin"},
                            .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << pics.stderr_text();
  ASSERT_TRUE(pics.wait_for_stderr("quorPics: no images found in directory\n"));
  EXPECT_EQ(pics.stderr_text(), "quorPics: cannot read directory '" + dir.string() +
                                    "': No such file or directory\n"
                                    "quorPics: no images found in directory\n");
  ASSERT_TRUE(shows(x, *tile, 0));
  x.click(*tile, 1);  // nothing to open
  fs::create_directories(dir);
  convert_picture(dir / "p.png", "blue");
  x.click(*tile, 3);
  EXPECT_TRUE(shows(x, *tile, kBlue)) << pics.stderr_text();
  EXPECT_FALSE(home.exists("feh.args"));
}

TEST(PicsDock, ReloadsWriteAMissingFileFromTheRunningSettings) {
  fluxbox_server();
  Home home;
  const fs::path dir = three_pictures(home);
  Program pics("quorPics", {.args = {"--directory", dir.string(), "--quiet"}, .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << pics.stderr_text();
  ASSERT_TRUE(shows(x, *tile, kRed));

  // Quiet hides the reload line but not the written one.
  const std::string path = (home.path() / ".config/quorPics/config").string();
  pics.signal(SIGHUP);
  ASSERT_TRUE(pics.wait_for_stderr("quorPics: wrote default config to " + path + "\n"));
  const std::string written = home.read(".config/quorPics/config");
  EXPECT_NE(written.find("\ndirectory = " + dir.string() + "\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\nquiet = true\n"), std::string::npos) << written;

  // The file now says not quiet, but the command line still does.
  home.write(".config/quorPics/config", "quiet = false\ninterval = 1\n");
  pics.signal(SIGHUP);
  // The new interval acts at once; the picture moves on by itself.
  EXPECT_TRUE(shows(x, *tile, kGreen, 20s)) << pics.stderr_text();
  EXPECT_EQ(pics.stderr_text(), "quorPics: wrote default config to " + path + "\n");
}

TEST(PicsDock, MiddleClickReloadsAndDestroyEndsSilently) {
  fluxbox_server();
  Home home;
  const fs::path dir = three_pictures(home);
  home.write(".config/quorPics/config", "directory = " + dir.string() + "\n");
  Program pics("quorPics", {.home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << pics.stderr_text();
  ASSERT_TRUE(shows(x, *tile, kRed));
  x.click(*tile, 2);
  ASSERT_TRUE(pics.wait_for_stderr("quorPics: config reloaded\n")) << pics.stderr_text();
  EXPECT_EQ(pics.stderr_text().find("wrote default config"), std::string::npos);
  EXPECT_TRUE(shows(x, *tile, kRed)) << "a reload does not move the picture";
  xcb_destroy_window(x.connection(), *tile);
  x.sync();
  EXPECT_EQ(pics.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(pics.stderr_text().find("exiting"), std::string::npos);
}

}  // namespace
}  // namespace quor::test
