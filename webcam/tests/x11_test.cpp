// quorWebCam started as a user starts it, under Fluxbox, on snapshots
// written by convert the way a capture script writes them (a temporary
// file renamed over the snapshot) and aged with touch -d: the tile's
// properties and place in the slit, NO SIGNAL until the snapshot comes,
// the picture fresh and then dimmed and badged, a rewrite within one second,
// the viewer and the player each given exactly one argument (stand-ins on
// PATH record them), a FIFO in the snapshot's place, the reloads and the
// ways it ends.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/process.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::uint32_t kFrameCorner = 0x1e1e1e;

XServer& fluxbox_server() {
  return x_server({.fluxbox = true});
}

void age_file(const fs::path& path, std::time_t mtime) {
  auto touched = run_capture({"touch", "-d", "@" + std::to_string(mtime), path.string()});
  ASSERT_TRUE(touched && touched->succeeded()) << path;
}

// A snapshot of one colour written as the capture contract says: a
// temporary file in the same folder renamed over it. With `mtime` (seconds
// since the epoch) the temporary file is given that time first.
void write_snapshot(const fs::path& path, const std::string& colour,
                    std::optional<std::time_t> mtime = std::nullopt) {
  fs::create_directories(path.parent_path());
  const fs::path tmp = path.parent_path() / ".snapshot.tmp";
  auto made = run_capture({"convert", "-size", "640x480", "xc:" + colour, "jpeg:" + tmp.string()});
  ASSERT_TRUE(made && made->succeeded()) << (made ? made->err : made.error().message);
  if (mtime) age_file(tmp, *mtime);
  fs::rename(tmp, path);
}

// The time the process has spent on a CPU, in nanoseconds.
std::uint64_t cpu_ns(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/schedstat");
  std::uint64_t ns = 0;
  in >> ns;
  return ns;
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorwebcam", kDefaultTimeout, true);
}

// Channels within a few steps of each other and of `level` (JPEG may move
// a flat colour by one or two).
bool grey_near(std::uint32_t rgb, int level) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>((rgb >> shift) & 0xff) - level) > 3) return false;
  return true;
}

// Text ink of a tint in rows y0..y1 inside the bevel: red (the signal and
// badge) or green (the default label colour) clearly above the others.
bool band_has_tint(const Image& image, int y0, int y1, int channel) {
  for (int y = y0; y <= y1; ++y)
    for (int x = 4; x < image.width - 4; ++x) {
      const std::uint32_t p = image.pixel(x, y);
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      if (channel == 0 && r > g + 40 && r > b + 40) return true;
      if (channel == 1 && g > r + 40 && g > b + 40) return true;
    }
  return false;
}
constexpr int kRed = 0;
constexpr int kGreen = 1;

bool centre_grey(XClient& x, xcb_window_t tile, int level,
                 std::chrono::milliseconds timeout = kDefaultTimeout) {
  return x
      .wait_capture(
          tile, [&](const Image& i) { return grey_near(i.pixel(i.width / 2, 20), level); }, timeout)
      .has_value();
}

// Stand-ins for the first viewer and player looked for: each writes its
// arguments, each followed by a NUL byte, to home/<name>.args.
void stand_ins(Home& home) {
  for (const char* name : {"feh", "mpv"})
    home.write(std::string("bin/") + name,
               std::string("#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > \"$HOME/") + name +
                   ".args.tmp\"\n/bin/mv \"$HOME/" + name + ".args.tmp\" \"$HOME/" + name +
                   ".args\"\n",
               fs::perms(0755));
}

TEST(WebCamDock, NoSignalUntilTheCameraSnapshotComes) {
  fluxbox_server();
  Home home;
  const fs::path snapshot = home.path() / ".local/share/quorWebCam/porch-latest.jpg";
  Program webcam("quorWebCam",
                 {.args = {"--camera", "porch", "--interval", "1", "--dock", "3"}, .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << webcam.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorwebcam");
  EXPECT_EQ(wm_class->class_name, "quorWebCam");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorWebCam");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(x.wait_in_slit(*tile));

  // NO SIGNAL in red across the middle, the camera's name in green below.
  auto placeholder = x.wait_capture(*tile, [](const Image& i) {
    return i.pixel(0, 0) == kFrameCorner && band_has_tint(i, 33, 62, kRed);
  });
  ASSERT_TRUE(placeholder) << webcam.stderr_text();
  EXPECT_TRUE(band_has_tint(*placeholder, 80, 91, kGreen));
  EXPECT_FALSE(band_has_tint(*placeholder, 4, 30, kRed));
  const std::string config = (home.path() / ".config/quorWebCam/porch.config").string();
  ASSERT_TRUE(webcam.wait_for_stderr("waiting for frame"));
  const std::string said = webcam.stderr_text();
  EXPECT_TRUE(said.starts_with("quorWebCam: warning: config file " + config +
                               " not found, using defaults\nquorWebCam: using font "))
      << said;
  EXPECT_TRUE(said.ends_with("\nquorWebCam: running (96x96), watching " + snapshot.string() +
                             "\nquorWebCam: waiting for frame at " + snapshot.string() + "\n"))
      << said;

  // The snapshot arrives: white, fresh, at full brightness, no badge.
  write_snapshot(snapshot, "white");
  ASSERT_TRUE(centre_grey(x, *tile, 255)) << webcam.stderr_text();
  auto shown = x.capture(*tile);
  ASSERT_TRUE(shown);
  EXPECT_FALSE(band_has_tint(*shown, 4, 70, kRed));
  EXPECT_TRUE(band_has_tint(*shown, 82, 91, kGreen)) << "the label below the picture";

  x.send_delete(*tile);
  EXPECT_EQ(webcam.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_TRUE(webcam.stderr_text().ends_with("quorWebCam: exiting\n"));
}

TEST(WebCamDock, AnOldSnapshotIsDimmedAndBadged) {
  fluxbox_server();
  Home home;
  const fs::path snapshot = home.path() / "cams one/front-latest.jpg";
  write_snapshot(snapshot, "white");
  Program webcam("quorWebCam", {.args = {"--image", snapshot.string(), "--interval", "1",
                                         "--stale-after", "600", "--quiet"},
                                .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << webcam.stderr_text();
  ASSERT_TRUE(centre_grey(x, *tile, 255)) << webcam.stderr_text();

  // Twenty minutes old: every channel x 0.45, the red badge in the middle.
  age_file(snapshot, std::time(nullptr) - 1200);
  auto stale = x.wait_capture(*tile, [](const Image& i) {
    return grey_near(i.pixel(i.width / 2, 20), 114) && band_has_tint(i, 34, 52, kRed);
  });
  ASSERT_TRUE(stale) << webcam.stderr_text();
  EXPECT_TRUE(band_has_tint(*stale, 80, 91, kGreen)) << "the label: front";
  EXPECT_FALSE(band_has_tint(*stale, 16, 30, kRed));
  // Badged, it wakes for its looks (every second here) and a look at the
  // badge's age every 5 s: a few wake-ups over 3 s and next to no CPU,
  // never a busy loop (which would take the whole 3 s).
  std::this_thread::sleep_for(1s);  // the window manager's first events
  const std::uint64_t woken = webcam.wakeups();
  const std::uint64_t ran = cpu_ns(webcam.pid());
  std::this_thread::sleep_for(3s);
  EXPECT_LE(webcam.wakeups() - woken, 8u);
  EXPECT_LT(cpu_ns(webcam.pid()) - ran, 500'000'000u);

  // A time ahead of the clock counts as fresh.
  age_file(snapshot, std::time(nullptr) + 3600);
  EXPECT_TRUE(centre_grey(x, *tile, 255)) << webcam.stderr_text();
  EXPECT_EQ(webcam.stderr_text(), "");
}

// A FIFO where the snapshot should be, from the start or renamed over a
// good snapshot while the tile runs, has no writer: it is refused, not
// waited on, so the tile is painted (NO SIGNAL), says why at each look,
// answers SIGHUP, shows the next good snapshot and closes when asked.
TEST(WebCamDock, AFifoSnapshotNeverHoldsTheTile) {
  fluxbox_server();
  Home home;
  const fs::path snapshot = home.path() / "cam.jpg";
  ASSERT_EQ(::mkfifo(snapshot.c_str(), 0600), 0);
  Program webcam("quorWebCam",
                 {.args = {"--image", snapshot.string(), "--interval", "1"}, .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << webcam.stderr_text();
  const auto no_signal = [](const Image& i) {
    return i.pixel(0, 0) == kFrameCorner && band_has_tint(i, 33, 62, kRed);
  };
  ASSERT_TRUE(x.wait_capture(*tile, no_signal)) << webcam.stderr_text();
  const std::string refused =
      "quorWebCam: cannot load '" + snapshot.string() + "': not a regular file\n";
  ASSERT_TRUE(webcam.wait_for_stderr(refused)) << webcam.stderr_text();
  webcam.signal(SIGHUP);
  ASSERT_TRUE(webcam.wait_for_stderr("quorWebCam: config reloaded (SIGHUP)\n"));

  write_snapshot(snapshot, "white");  // renamed over the FIFO
  ASSERT_TRUE(centre_grey(x, *tile, 255)) << webcam.stderr_text();

  const auto times_refused = [&] {
    const std::string said = webcam.stderr_text();
    std::size_t n = 0;
    for (auto at = said.find(refused); at != std::string::npos; at = said.find(refused, at + 1))
      ++n;
    return n;
  };
  const std::size_t before = times_refused();
  const fs::path fifo = home.path() / "fifo.tmp";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::rename(fifo, snapshot);
  ASSERT_TRUE(x.wait_capture(*tile, no_signal)) << webcam.stderr_text();
  ASSERT_TRUE(wait_until([&] { return times_refused() > before; })) << webcam.stderr_text();

  x.send_delete(*tile);
  EXPECT_EQ(webcam.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
}

TEST(WebCamDock, ARewriteWithinOneSecondIsShown) {
  fluxbox_server();
  Home home;
  // fc-match fails here: the font comes from the fixed list.
  home.write("bin/fc-match", "#!/bin/sh\nexit 1\n", fs::perms(0755));
  const fs::path snapshot = home.path() / "cam.jpg";
  const std::time_t second = std::time(nullptr) - 10;
  write_snapshot(snapshot, "white", second);
  Program webcam("quorWebCam", {.args = {"--image", snapshot.string(), "--interval", "1"},
                                .path_prepend = {home.path() / "bin"},
                                .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << webcam.stderr_text();
  ASSERT_TRUE(centre_grey(x, *tile, 255)) << webcam.stderr_text();
  EXPECT_TRUE(webcam.stderr_text().starts_with(
      "quorWebCam: using font /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf\n"))
      << webcam.stderr_text();

  // The same whole second, another picture.
  write_snapshot(snapshot, "gray50", second);
  EXPECT_TRUE(centre_grey(x, *tile, 127)) << webcam.stderr_text();

  // A snapshot that does not decode: NO SIGNAL, the line at each look.
  write_snapshot(snapshot, "white");
  ASSERT_TRUE(centre_grey(x, *tile, 255));
  home.write("cam.jpg.tmp", "not a jpeg");
  fs::rename(home.path() / "cam.jpg.tmp", snapshot);
  const std::string line = "quorWebCam: cannot load '" + snapshot.string() + "': ";
  ASSERT_TRUE(x.wait_capture(*tile, [](const Image& i) { return band_has_tint(i, 33, 62, kRed); }))
      << webcam.stderr_text();
  ASSERT_TRUE(wait_until([&] {
    const std::string s = webcam.stderr_text();
    const auto first = s.find(line);
    return first != std::string::npos && s.find(line, first + 1) != std::string::npos;
  })) << webcam.stderr_text();

  // Destroyed: ends at once, without a word.
  xcb_destroy_window(x.connection(), *tile);
  x.sync();
  EXPECT_EQ(webcam.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(webcam.stderr_text().find("exiting"), std::string::npos);
}

TEST(WebCamDock, ViewerAndPlayerGetExactlyOneArgument) {
  fluxbox_server();
  Home home;
  stand_ins(home);
  const fs::path snapshot = home.path() / "cam 'x'" / "it's \"a\" $HOME;`x` &-latest.jpg";
  write_snapshot(snapshot, "white");
  const std::string url = "rtsp://cam/a b;$(touch pwned)'\"`touch pwned2`";
  const std::string nul(1, '\0');
  {
    // An empty viewer counts as unset: feh is found.
    Program webcam("quorWebCam",
                   {.args = {"--image", snapshot.string(), "--url", url, "--viewer", "", "--quiet"},
                    .path_prepend = {home.path() / "bin"},
                    .home = &home});
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << webcam.stderr_text();
    ASSERT_TRUE(centre_grey(x, *tile, 255));
    x.click(*tile, 1);
    ASSERT_TRUE(wait_until([&] { return home.exists("feh.args"); })) << webcam.stderr_text();
    EXPECT_EQ(home.read("feh.args"), snapshot.string() + nul);
    x.click(*tile, 3);
    ASSERT_TRUE(wait_until([&] { return home.exists("mpv.args"); })) << webcam.stderr_text();
    EXPECT_EQ(home.read("mpv.args"), url + nul);
    EXPECT_FALSE(home.exists("pwned"));
    EXPECT_FALSE(home.exists("pwned2"));
    EXPECT_TRUE(webcam.running());
  }
  fs::remove(home.path() / "mpv.args");
  {
    // No stream address: the line, and no player; a player's options come
    // before the snapshot path when it is the viewer.
    Program webcam("quorWebCam", {.args = {"--image", snapshot.string(), "--viewer", "mpv -f"},
                                  .path_prepend = {home.path() / "bin"},
                                  .home = &home});
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << webcam.stderr_text();
    ASSERT_TRUE(centre_grey(x, *tile, 255));
    x.click(*tile, 3);
    ASSERT_TRUE(webcam.wait_for_stderr("quorWebCam: no stream url configured (set url = ...)\n"));
    x.click(*tile, 1);
    ASSERT_TRUE(wait_until([&] { return home.exists("mpv.args"); })) << webcam.stderr_text();
    EXPECT_EQ(home.read("mpv.args"), "-f" + nul + snapshot.string() + nul);
  }
}

TEST(WebCamDock, ThreeSighupsInOneSleepGiveOneReload) {
  fluxbox_server();
  Home home;
  const fs::path snapshot = home.path() / "cam.jpg";
  write_snapshot(snapshot, "white");
  Program webcam("quorWebCam", {.args = {"--image", snapshot.string()}, .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << webcam.stderr_text();
  ASSERT_TRUE(centre_grey(x, *tile, 255));

  // The settings now make every snapshot stale; three signals arrive while
  // the program is held still.
  home.write(".config/quorWebCam/config", "stale_after = 0\n");
  webcam.signal(SIGSTOP);
  for (int i = 0; i < 3; ++i) webcam.signal(SIGHUP);
  webcam.signal(SIGCONT);
  ASSERT_TRUE(webcam.wait_for_stderr("quorWebCam: config reloaded (SIGHUP)\n"));
  EXPECT_TRUE(centre_grey(x, *tile, 114)) << "stale_after took effect at once";
  // A middle click reloads too; by then any second SIGHUP reload would
  // have come.
  x.click(*tile, 2);
  ASSERT_TRUE(webcam.wait_for_stderr("quorWebCam: config reloaded\n"));
  const std::string said = webcam.stderr_text();
  const std::string reload = "config reloaded (SIGHUP)";
  EXPECT_EQ(said.find(reload), said.rfind(reload)) << said;

  // A reload writes no missing file.
  fs::remove(home.path() / ".config/quorWebCam/config");
  webcam.signal(SIGHUP);
  ASSERT_TRUE(wait_until([&] {
    const std::string s = webcam.stderr_text();
    return s.find(reload) != s.rfind(reload);
  }));
  EXPECT_FALSE(home.exists(".config/quorWebCam/config"));
  EXPECT_TRUE(centre_grey(x, *tile, 255));
}

TEST(WebCamDock, BackgroundFindsTheFontFirstAndQuietSaysNothing) {
  fluxbox_server();
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    Home home;
    const fs::path snapshot = home.path() / "cam.jpg";
    write_snapshot(snapshot, "white");
    std::vector<std::string> args = {"--bg", "--image", snapshot.string()};
    if (quiet) args.push_back("--quiet");
    Program parent("quorWebCam", {.args = args, .home = &home});
    EXPECT_EQ(parent.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
    // The font was found in the foreground, before the fork.
    if (!quiet) {
      EXPECT_TRUE(parent.stderr_text().starts_with("quorWebCam: using font "))
          << parent.stderr_text();
    }
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << parent.stderr_text();
    EXPECT_TRUE(centre_grey(x, *tile, 255));
    // The child left the parent's process group: end it as a window manager
    // would. Its output goes where the parent's went.
    x.send_delete(*tile);
    EXPECT_TRUE(x.wait_gone(*tile));
    if (quiet) {
      EXPECT_EQ(parent.stderr_text(), "");
    } else {
      ASSERT_TRUE(
          wait_until([&] { return parent.stderr_text().ends_with("quorWebCam: exiting\n"); }));
      // The parent's line and the child's may come in either order.
      EXPECT_NE(parent.stderr_text().find("quorWebCam: backgrounded (pid "), std::string::npos)
          << parent.stderr_text();
      EXPECT_NE(parent.stderr_text().find("\nquorWebCam: running (96x96), watching "),
                std::string::npos);
    }
  }
}

}  // namespace
}  // namespace quor::test
