// quorLauncher started as a user starts it, under Fluxbox: the tile's
// properties and place in the slit, icons made by convert in each cell, a
// click in each cell running its command (and none in a gutter), the middle
// and right commands, keyboard focus with the frame, the selection and
// activation, a focus grab that keeps the frame, the reloads, a 16-bit
// server, and discovery in the system folders through fixtures bind-mounted
// over them in a private mount namespace.
#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "runtime/process.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kRed = 0xff0000;
constexpr std::uint32_t kGreen = 0x00ff00;
constexpr std::uint32_t kBlue = 0x0000ff;
constexpr std::uint32_t kYellow = 0xffff00;
constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;

// Cell centres of four buttons at 96 pixels, and a point in the gutter.
constexpr std::pair<int, int> kCentres[] = {{24, 24}, {71, 24}, {24, 71}, {71, 71}};
constexpr std::pair<int, int> kGutter = {48, 30};

// A picture of one colour written by convert.
std::string convert_icon(const fs::path& path, const std::string& colour, int size = 48) {
  fs::create_directories(path.parent_path());
  const std::string geometry = std::to_string(size) + "x" + std::to_string(size);
  auto made = run_capture({"convert", "-size", geometry, "xc:" + colour, path.string()});
  EXPECT_TRUE(made && made->succeeded()) << path << (made ? made->err : made.error().message);
  return path.string();
}

// A home, quorLauncher started in it, and its tile.
struct Running {
  XServer& server = x_server({.fluxbox = true});
  Home home;
  std::unique_ptr<Program> program;
  XClient x;
  xcb_window_t tile = 0;

  Running() = default;
  // With `config` as the settings file (none when empty).
  Running(const std::string& config, std::vector<std::string> args) {
    if (!config.empty()) home.write(".config/quorLauncher/config", config);
    start("quorLauncher", {.args = std::move(args)});
  }
  void start(const std::string& binary, ProgramOptions options) {
    options.home = &home;
    program = std::make_unique<Program>(binary, std::move(options));
    if (auto w = x.find_window("quorlauncher", kDefaultTimeout, true)) tile = *w;
  }
  bool shows(int px, int py, std::uint32_t colour) {
    return x.wait_capture(tile, [&](const Image& i) { return i.pixel(px, py) == colour; })
        .has_value();
  }
  // Waits until the home's file reads `text`.
  bool file_reads(const std::string& name, const std::string& text) {
    return wait_until([&] { return home.read(name) == text; });
  }
};

TEST(LauncherDock, PropertiesSlitAndOneIconPerCell) {
  x_server({.fluxbox = true});
  Home home;
  std::string config;
  const char* colours[] = {"red", "#00ff00", "blue", "yellow"};
  for (int n = 1; n <= 4; ++n) {
    const auto icon = convert_icon(home.path() / "icons" / ("i" + std::to_string(n) + ".png"),
                                   colours[n - 1], n * 20);
    config +=
        "command" + std::to_string(n) + " = true\nicon" + std::to_string(n) + " = " + icon + "\n";
  }
  home.write(".config/quorLauncher/config", config);
  Program launcher("quorLauncher", {.args = {"--dock", "3", "extra-word"}, .home = &home});
  XClient x;
  auto tile = x.find_window("quorlauncher", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << launcher.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorlauncher");
  EXPECT_EQ(wm_class->class_name, "quorLauncher");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorLauncher");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(x.wait_in_slit(*tile));
  EXPECT_EQ(x.geometry(*tile)->width, 96);

  const std::uint32_t expected[] = {kRed, kGreen, kBlue, kYellow};
  auto shown = x.wait_capture(*tile, [&](const Image& i) {
    for (int k = 0; k < 4; ++k)
      if (i.pixel(kCentres[k].first, kCentres[k].second) != expected[k]) return false;
    return true;
  });
  ASSERT_TRUE(shown) << launcher.stderr_text();
  EXPECT_EQ(shown->pixel(0, 0), kFrameCorner);
  // Fitted to 36 pixels whatever their size: 6 to 41 in the first cell.
  EXPECT_EQ(shown->pixel(6, 24), kRed);
  EXPECT_EQ(shown->pixel(5, 24), 0u);
  EXPECT_EQ(shown->pixel(41, 24), kRed);
  EXPECT_EQ(shown->pixel(42, 24), 0u);
  std::string said;
  for (int n = 1; n <= 4; ++n)
    said += "quorLauncher: button " + std::to_string(n) + ": true -> " +
            (home.path() / "icons" / ("i" + std::to_string(n) + ".png")).string() + "\n";
  EXPECT_EQ(launcher.stderr_text(), said + "quorLauncher: running (96x96)\n");

  x.send_delete(*tile);
  EXPECT_EQ(launcher.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_TRUE(launcher.stderr_text().ends_with("quorLauncher: exiting\n"));
}

TEST(LauncherDock, EachCellRunsItsCommandsAndAGutterNone) {
  Running l(
      "command1 = echo 1 >> clicks\n"
      "command2 = echo 2 >> clicks\n"
      "command3 = echo 3 >> clicks\n"
      "command4 = echo \"q \\\"x\\\" $((1+1)); y\" > quoted & echo 4 >> clicks\n"
      "middle1 = echo m1 >> clicks\n"
      "right3 = echo r3 >> clicks\n"
      "middle_click = echo mc >> clicks\n",
      {"--quiet"});
  ASSERT_TRUE(l.tile) << l.program->stderr_text();
  ASSERT_TRUE(l.shows(24, 24 - 16, kDim)) << l.program->stderr_text();  // the placeholder's top

  std::string expected;
  for (int k = 0; k < 4; ++k) {
    l.x.click(l.tile, kCentres[k].first, kCentres[k].second, 1);
    expected += std::to_string(k + 1) + "\n";
    ASSERT_TRUE(l.file_reads("clicks", expected)) << l.home.read("clicks");
  }
  // The command reached the inner shell whole, as typed.
  EXPECT_TRUE(l.file_reads("quoted", "q \"x\" 2; y\n")) << l.home.read("quoted");

  // Left in the gutter and right on a button without right2: nothing; the
  // commands after them show that they were handled.
  l.x.click(l.tile, kGutter.first, kGutter.second, 1);
  l.x.click(l.tile, kCentres[1].first, kCentres[1].second, 3);
  l.x.click(l.tile, kCentres[0].first, kCentres[0].second, 2);
  ASSERT_TRUE(l.file_reads("clicks", expected += "m1\n")) << l.home.read("clicks");
  l.x.click(l.tile, kCentres[2].first, kCentres[2].second, 3);
  ASSERT_TRUE(l.file_reads("clicks", expected += "r3\n")) << l.home.read("clicks");
  // A middle click on a button without middleN, and one in the gutter.
  l.x.click(l.tile, kCentres[3].first, kCentres[3].second, 2);
  ASSERT_TRUE(l.file_reads("clicks", expected += "mc\n")) << l.home.read("clicks");
  l.x.click(l.tile, kGutter.first, kGutter.second, 2);
  ASSERT_TRUE(l.file_reads("clicks", expected += "mc\n")) << l.home.read("clicks");

  // After the flash the button is unlit again.
  EXPECT_TRUE(l.shows(24, 24 - 16, kDim));
  EXPECT_EQ(l.program->stderr_text(), "");
}

TEST(LauncherDock, KeyboardFocusSelectionAndActivation) {
  Running l("command1 = echo 1 >> keys\ncommand3 = echo 3 >> keys\n", {});
  ASSERT_TRUE(l.tile) << l.program->stderr_text();
  // Two halves: button 3's window outline has its left column at x 55.
  ASSERT_TRUE(l.shows(55, 40, kDim)) << l.program->stderr_text();

  // Without the focus the keys reach the tile (the root has the focus and
  // the pointer is in the tile) but do nothing.
  l.x.focus(l.x.root());
  ASSERT_TRUE(l.x.key(l.tile, kKeyRight));
  ASSERT_TRUE(l.x.key(l.tile, kKeyReturn));

  l.x.focus(l.tile);
  ASSERT_TRUE(l.shows(4, 4, kGreen)) << "the focus frame";
  EXPECT_TRUE(l.shows(8, 40, kGreen)) << "button 1 selected";
  ASSERT_TRUE(l.x.key(l.tile, kKeyRight));
  ASSERT_TRUE(l.shows(55, 40, kGreen));
  EXPECT_TRUE(l.shows(8, 40, kDim));
  ASSERT_TRUE(l.x.key(l.tile, kKeyReturn));
  ASSERT_TRUE(l.file_reads("keys", "3\n")) << "Right then Return starts the second";

  // A keyboard grab takes the focus with mode Grab: the frame stays. A left
  // click while the grab lasts shows it, as its flash ends unlit (button 3
  // no longer highlighted) with the frame drawn.
  auto grab =
      xcb_grab_keyboard_reply(l.x.connection(),
                              xcb_grab_keyboard(l.x.connection(), 0, l.x.root(), XCB_CURRENT_TIME,
                                                XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              nullptr);
  ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
  free(grab);
  l.x.click(l.tile, 24, 48, 1);
  ASSERT_TRUE(l.file_reads("keys", "3\n1\n"));
  auto flashed = l.x.wait_capture(l.tile, [](const Image& i) { return i.pixel(55, 40) == kDim; });
  ASSERT_TRUE(flashed);
  EXPECT_EQ(flashed->pixel(4, 4), kGreen);
  xcb_ungrab_keyboard(l.x.connection(), XCB_CURRENT_TIME);
  l.x.sync();
  // After the grab the keys still act, from the kept selection (button 3).
  ASSERT_TRUE(l.x.key(l.tile, kKeyDown));  // wraps to button 1
  ASSERT_TRUE(l.x.key(l.tile, kKeyUp));    // and back to 3
  ASSERT_TRUE(l.x.key(l.tile, kKeyLeft));  // and 1
  ASSERT_TRUE(l.x.key(l.tile, ' '));
  ASSERT_TRUE(l.file_reads("keys", "3\n1\n1\n"));
  EXPECT_TRUE(l.shows(4, 4, kGreen));

  // Losing the focus for real takes the frame and the selection away.
  l.x.focus(l.x.root());
  EXPECT_TRUE(l.shows(4, 4, 0));
  EXPECT_TRUE(l.shows(8, 40, kDim));
  EXPECT_EQ(l.home.read("keys"), "3\n1\n1\n");
  EXPECT_TRUE(l.program->running());
}

TEST(LauncherDock, ReloadsWriteTheMissingFileAndFollowIt) {
  Running l("", {"--size", "64"});
  ASSERT_TRUE(l.tile) << l.program->stderr_text();
  ASSERT_TRUE(l.shows(0, 0, kFrameCorner));
  const std::string path = (l.home.path() / ".config/quorLauncher/config").string();

  // The default middle click: the settings in effect written, then reloaded.
  l.x.click(l.tile, 2);
  ASSERT_TRUE(l.program->wait_for_stderr("quorLauncher: config reloaded\n"));
  EXPECT_EQ(l.program->stderr_text(),
            "quorLauncher: running (64x64)\n"
            "quorLauncher: wrote default config to " +
                path + "\nquorLauncher: config reloaded\n");
  EXPECT_NE(l.home.read(".config/quorLauncher/config").find("\nsize = 64\n"), std::string::npos);

  // Two SIGHUPs while the program cannot run: one reload, one line. The new
  // button shows at the start-up size.
  l.home.write(".config/quorLauncher/config", "command1 = true\ncolor = 255, 0, 0\nsize = 128\n");
  l.program->signal(SIGSTOP);
  l.program->signal(SIGHUP);
  l.program->signal(SIGHUP);
  l.program->signal(SIGCONT);
  ASSERT_TRUE(l.program->wait_for_stderr("quorLauncher: config reloaded (SIGHUP)\n"));
  l.x.focus(l.tile);
  EXPECT_TRUE(l.shows(4, 4, kRed)) << "the reloaded colour, in the 64-pixel tile";
  EXPECT_EQ(l.x.geometry(l.tile)->width, 64);
  l.x.focus(l.x.root());
  ASSERT_TRUE(l.shows(4, 4, 0));
  const std::string said = l.program->stderr_text();
  EXPECT_EQ(said.find("(SIGHUP)"), said.rfind("(SIGHUP)")) << said;
  EXPECT_NE(said.find("quorLauncher: button 1: true -> placeholder\n"), std::string::npos);

  // quiet from the file hides the reload lines; a DestroyNotify ends silently.
  ASSERT_TRUE(l.shows(10, 30, kDim)) << "the placeholder's left side";
  l.home.write(".config/quorLauncher/config", "quiet = true\n");
  l.program->signal(SIGHUP);
  ASSERT_TRUE(l.shows(10, 30, 0));
  l.x.click(l.tile, 2);
  xcb_destroy_window(l.x.connection(), l.tile);
  l.x.sync();
  EXPECT_EQ(l.program->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(l.program->stderr_text(), said);
}

// A reload that changes `size`: the tile keeps its start-up size, the icon
// is scaled for the new one, and its line comes before "config reloaded".
TEST(LauncherDock, ReloadedIconsTakeTheReloadedSizeAndSpeakFirst) {
  Running l;
  const auto icon = convert_icon(l.home.path() / "icons/red.png", "red");
  const std::string button = "command1 = true\nicon1 = " + icon + "\n";
  l.home.write(".config/quorLauncher/config", button + "quiet = true\n");
  l.start("quorLauncher", {});
  ASSERT_TRUE(l.tile) << l.program->stderr_text();
  // At 96 one button's icon is 74 pixels, 11 to 84 across the cell's centre.
  ASSERT_TRUE(l.shows(11, 48, kRed)) << l.program->stderr_text();
  ASSERT_TRUE(l.shows(10, 48, 0));

  // At 64 it is 49 pixels, centred in the same 96-pixel cell: 24 to 72.
  l.home.write(".config/quorLauncher/config", button + "quiet = true\nsize = 64\n");
  l.program->signal(SIGHUP);
  EXPECT_TRUE(l.shows(11, 48, 0)) << l.program->stderr_text();
  EXPECT_TRUE(l.shows(24, 48, kRed));
  EXPECT_EQ(l.x.geometry(l.tile)->width, 96);

  // Without quiet the reload's lines read in the order the reload runs.
  l.home.write(".config/quorLauncher/config", button);
  l.x.click(l.tile, 2);
  ASSERT_TRUE(l.program->wait_for_stderr("quorLauncher: config reloaded\n"))
      << l.program->stderr_text();
  EXPECT_EQ(l.program->stderr_text(),
            "quorLauncher: button 1: true -> " + icon + "\nquorLauncher: config reloaded\n");
  EXPECT_TRUE(l.shows(11, 48, kRed));
}

TEST(LauncherDock, ASixteenBitServerFailsAfterTheIconLines) {
  XServer server({.xvfb_args = {"-screen", "0", "640x480x16"}});
  Home home;
  home.write(".config/quorLauncher/config", "command1 = app --x\nicon1 = /no/such.png\n");
  const auto r = run("quorLauncher", {.display = server.display(), .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(r.err,
            "quorLauncher: icon not found: /no/such.png\n"
            "quorLauncher: button 1: app -> placeholder\n"
            "Error: \"Unsupported pixel format: 16bpp at depth 16. Expected 32bpp.\"\n");
}

TEST(LauncherDock, DiscoveryInTheSystemAndUserFolders) {
  if (::geteuid() != 0) GTEST_SKIP() << "bind mounts need root";
  TempDir fixture;
  const fs::path hicolor = fixture.path() / "hicolor";
  const fs::path pixmaps = fixture.path() / "pixmaps";
  const fs::path apps = fixture.path() / "applications";
  // firefox at 128 and 48: a 45-pixel cell takes the 48.
  convert_icon(hicolor / "128x128/apps/firefox.png", "red", 128);
  convert_icon(hicolor / "48x48/apps/firefox.png", "blue");
  // gimp only as gimp-bin in the pixmaps: the second pass.
  convert_icon(pixmaps / "gimp-bin.png", "#00ff00");
  // myapp's entry in the user's folder names a themed icon.
  convert_icon(hicolor / "64x64/apps/org.example.App.png", "yellow");
  fs::create_directories(apps);
  Running l;
  l.home.write(".local/share/applications/myapp.desktop",
               "[Desktop Entry]\nName=My App\nIcon=org.example.App\nExec=myapp\n");
  l.home.write(".config/quorLauncher/config",
               "command1 = firefox --private\ncommand2 = /usr/bin/gimp %f\n"
               "command3 = myapp\ncommand4 = nothing-anywhere\n");
  const std::string mount =
      "mount --bind \"$1\" /usr/share/icons/hicolor && mount --bind \"$2\" /usr/share/pixmaps && "
      "mount --bind \"$3\" /usr/share/applications && shift 3 && exec \"$@\"";
  l.start("/usr/bin/unshare",
          {.args = {"--propagation", "private", "-m", "sh", "-c", mount, "sh", hicolor.string(),
                    pixmaps.string(), apps.string(), bin_path("quorLauncher").string()}});
  ASSERT_TRUE(l.tile) << l.program->stderr_text();
  const std::uint32_t expected[] = {kBlue, kGreen, kYellow};
  for (int k = 0; k < 3; ++k)
    EXPECT_TRUE(l.shows(kCentres[k].first, kCentres[k].second, expected[k]))
        << k << ": " << l.program->stderr_text();
  EXPECT_TRUE(l.shows(kCentres[3].first, kCentres[3].second - 16, kDim));
  EXPECT_NE(
      l.program->stderr_text().find("quorLauncher: button 4: nothing-anywhere -> placeholder\n"),
      std::string::npos);
}

}  // namespace
}  // namespace quor::test
