// quorMoon started as a user starts it, under Fluxbox, seen from another
// client: the tile's properties and place in the slit, the disc lit by the
// phase of a fixed clock (QUOR_MOON_NOW), the text bands, the popup with and
// without data.json, reloads, and the command-line paths that end early.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "moon/popup.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// Instants of the phase clock, seconds since the Unix epoch.
constexpr const char* kNewMoon = "947182440";       // fraction 0
// 637861 seconds after kNewMoon, a quarter of the 2551443-second month rounded to a whole second.
constexpr const char* kFirstQuarter = "947820301";  // fraction 0.25
// 1275721 seconds after kNewMoon, half of the month.
constexpr const char* kFullMoon = "948458161";      // fraction 0.5

// The font every instance here draws with, so the popup's width is known.
const std::string kFont = kTestFontPath;

// Each test that opens a window calls this before it starts quorMoon or connects a client, because
// neither Program nor XClient is handed a server.
XServer& fluxbox_server() {
  return x_server({.fluxbox = true, .width = 1600, .height = 1280});
}

ProgramOptions moon_options(const char* now, std::vector<std::string> args = {},
                            Home* home = nullptr) {
  // The font goes in front of the caller's arguments, so a test lists only the options it is
  // about. The fixed clock makes the drawn phase independent of the day the test runs.
  args.insert(args.begin(), {"--font", kFont});
  return {.args = std::move(args), .env = {{"QUOR_MOON_NOW", now}}, .home = home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quormoon", kDefaultTimeout, true);
}

// The tile once its first face has been sent (the bevel's corner is drawn).
std::optional<Image> drawn_face(XClient& x, xcb_window_t tile) {
  // The window exists before its first frame is drawn, so a capture taken at once could be empty.
  // The predicate is tried on captures until the corner has the bevel's grey, 30 in each channel.
  return x.wait_capture(tile, [](const Image& i) { return i.pixel(0, 0) == 0x1e1e1e; });
}

// Sum of the three channels, 0 to 765, so that two spots of the disc can be compared whatever the
// tint of the texture. The top byte of the pixel is ignored.
int brightness(std::uint32_t rgb) {
  return ((rgb >> 16) & 0xff) + ((rgb >> 8) & 0xff) + (rgb & 0xff);
}

// Pixels of the band whose colour `hue` accepts, and the columns they span.
struct Ink {
  int count = 0;
  // The starting values lie outside any image, so the first matching pixel sets both ends. If
  // nothing matches, right - left is far below zero and a check for a minimum width fails.
  int left = 1 << 30;
  int right = -1;
};
template <typename Hue>
Ink ink(const Image& image, int y0, int y1, Hue hue) {
  Ink found;
  // Rows run from y0 up to but not including y1, and four columns on each side are left out to
  // stay clear of the frame. The rows are not clipped, so callers must keep them inside the image.
  for (int y = y0; y < y1; ++y) {
    for (int x = 4; x < image.width - 4; ++x) {
      if (!hue(image.pixel(x, y))) continue;
      ++found.count;
      found.left = std::min(found.left, x);
      found.right = std::max(found.right, x);
    }
  }
  return found;
}
// A shade of pure green: the default colour blended over black.
Ink green_ink(const Image& image, int y0, int y1) {
  // Red and blue must be zero and green must not be. The softened edges of letters count, as does
  // the dim colour 0x00c800, while black and the greys of the frame do not.
  return ink(image, y0, y1, [](std::uint32_t p) { return (p & 0xff00ff) == 0 && (p & 0x00ff00); });
}
// A shade of magenta.
Ink magenta_ink(const Image& image, int y0, int y1) {
  // Needs red and blue both present and no green, so no pixel can count as green ink and magenta
  // ink at once.
  return ink(image, y0, y1,
             [](std::uint32_t p) { return (p & 0x00ff00) == 0 && (p & 0xff0000) && (p & 0xff); });
}

TEST(MoonDock, PropertiesSlitAndStartMessages) {
  fluxbox_server();
  Program moon("quorMoon", moon_options(kFullMoon, {"--dock", "3", "--southern"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << moon.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quormoon");
  EXPECT_EQ(wm_class->class_name, "quorMoon");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorMoon");
  // The number given to --dock must arrive unchanged as the single value of the slit property.
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(x.wait_in_slit(*tile));
  // The 57 pixels are the diameter of the disc in a 96-pixel tile, twice its radius of 28.5.
  EXPECT_TRUE(moon.wait_for_stderr("quorMoon: running (96x96, moon 57px, southern)"))
      << moon.stderr_text();
  EXPECT_NE(moon.stderr_text().find("quorMoon: using font " + kFont), std::string::npos);
}

TEST(MoonDock, DiscFollowsThePhase) {
  fluxbox_server();
  struct Shot {
    const char* now;
    std::vector<std::string> args;
    std::uint32_t centre = 0, left = 0, right = 0;
  };
  // Disc of a 96-pixel tile: centre (48, 32), radius 28.5.
  Shot shots[] = {
      {kFullMoon, {}}, {kNewMoon, {}}, {kFirstQuarter, {}}, {kFirstQuarter, {"--southern"}}};
  // Each instance is captured first and the comparisons come after the loop, because they set one
  // phase against another.
  for (Shot& shot : shots) {
    SCOPED_TRACE(std::string(shot.now) + (shot.args.empty() ? "" : " southern"));
    Program moon("quorMoon", moon_options(shot.now, shot.args));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << moon.stderr_text();
    auto face = drawn_face(x, *tile);
    ASSERT_TRUE(face) << moon.stderr_text();
    shot.centre = face->pixel(48, 32);
    // 18 columns to either side of the centre is well inside the radius of 28.5, so both samples
    // lie on the disc and away from its edge.
    shot.left = face->pixel(48 - 18, 32);
    shot.right = face->pixel(48 + 18, 32);
    // Stopped before the next instance starts, so that the search for the tile by name cannot find
    // the old one.
    moon.stop();
  }
  const Shot& full = shots[0];
  const Shot& fresh = shots[1];
  const Shot& quarter = shots[2];
  const Shot& south = shots[3];
  // Comparing ratios instead of exact colours leaves room for the texture, which makes lit pixels
  // differ in brightness.
  EXPECT_GT(brightness(full.centre), 4 * brightness(fresh.centre));
  EXPECT_GT(brightness(fresh.centre), 0) << "the dark side keeps a little of the texture";
  // In the north the first quarter is lit on the right. With --southern the same instant must
  // light the left side instead.
  EXPECT_GT(brightness(quarter.right), 4 * brightness(quarter.left));
  EXPECT_GT(brightness(south.left), 4 * brightness(south.right));
}

TEST(MoonDock, NameAndPercentageBands) {
  fluxbox_server();
  struct Case {
    std::vector<std::string> args;
    int size;
    // The limits tell the two forms of the name apart: the short one spans at most 40 columns on
    // the small tile, the long one at least 60 on the large tile.
    int min_name_width;  // long "Full Moon" or short "Full"
    int max_name_width;
  };
  // Bands of the 96 tile: 64..79 and 79..94; of the 128 tile: 86..106 and
  // 106..126.
  const Case cases[] = {{{}, 96, 10, 40}, {{"--size", "128"}, 128, 60, 112}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    Program moon("quorMoon", moon_options(kFullMoon, c.args));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << moon.stderr_text();
    auto face = drawn_face(x, *tile);
    ASSERT_TRUE(face) << moon.stderr_text();
    // The name band starts at top and the percentage band follows directly below with the same
    // height: 64 + 15 = 79 on the small tile, 86 + 20 = 106 on the large one.
    const int top = c.size == 96 ? 64 : 86;
    const int band = c.size == 96 ? 15 : 20;
    const Ink name = green_ink(*face, top, top + band);
    const Ink percent = green_ink(*face, top + band, top + 2 * band);
    EXPECT_GT(percent.count, 20) << "100%";
    // An empty band gives a large negative width, so this check also fails when no name is drawn
    // at all.
    EXPECT_GE(name.right - name.left, c.min_name_width);
    EXPECT_LE(name.right - name.left, c.max_name_width);
    moon.stop();
  }
}

// The popup carries the same WM_NAME as the tile, so it is recognised by being transient for the
// tile. Requiring it to be viewable keeps a popup that has been closed from being taken for an
// open one.
std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == "quorMoon" &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}

// Every field the popup shows has a value. The record's illumination of 91.4 is independent of the
// clock, which the tests using this text set to full moon.
constexpr const char* kDataJson = R"({
  "fetched_at": "2026-12-17T19:00:00Z",
  "location": {"latitude": 52.5, "longitude": 13.4},
  "moon": {
    "phase_name": "Waxing Gibbous",
    "illumination": 91.4,
    "rise": "13:02",
    "set": "03:41",
    "transit": "20:11",
    "next_new": "2027 Jan 07 20:24",
    "next_full": "2026 Dec 24 10:28"
  },
  "sun": {},
  "weather": {}
})";

TEST(MoonPopup, ShowsDataJsonOrTheNoDataLine) {
  fluxbox_server();
  // Computed with the shared test font, the one the program is started with, so the width of the
  // real window can be compared exactly.
  const std::uint32_t width = moon::moon_popup_width(test_font());
  for (const bool with_data : {true, false}) {
    SCOPED_TRACE(with_data ? "with data.json" : "without data.json");
    Home home;
    // This is the default place, read when neither the option nor the setting names a file. In the
    // other round the home directory has no data file.
    if (with_data) home.write(".local/share/quorData/data.json", kDataJson);
    Program moon("quorMoon", moon_options(kFullMoon, {}, &home));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << moon.stderr_text();
    ASSERT_TRUE(x.wait_in_slit(*tile));
    ASSERT_TRUE(drawn_face(x, *tile));

    x.click(*tile, 1);
    auto popup = find_popup(x, *tile);
    ASSERT_TRUE(popup) << moon.stderr_text();
    const auto geometry = x.geometry(*popup);
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->width, static_cast<int>(width));
    EXPECT_EQ(geometry->height, 356);
    auto shown = x.wait_capture(*popup, [](const Image& i) { return i.pixel(0, 0) == 0x1e1e1e; });
    ASSERT_TRUE(shown);
    if (with_data) {
      // Tops of the seven text lines. The gaps after the second and the fifth set the groups
      // apart, and the separator at row 217 lies in the later one.
      for (const int top : {16, 52, 98, 134, 170, 232, 268}) {
        SCOPED_TRACE(top);
        EXPECT_GT(green_ink(*shown, top, top + 34).count, 30);
      }
      // The separator has the dim colour, 0x00c8 being green 200, and runs from 6 pixels inside
      // the left edge to 6 pixels inside the right one.
      EXPECT_EQ(shown->pixel(6, 217), 0x00c800u);
      EXPECT_EQ(shown->pixel(static_cast<int>(width) - 7, 217), 0x00c800u);
    } else {
      EXPECT_GT(shown->count(0x00c800), 0u) << "quorData not running, dim";
      // Full green is the main colour, so a single pixel of it would mean that a data line was
      // drawn.
      EXPECT_EQ(shown->count(0x00ff00), 0u);
      // Row 352 is four above the bottom of the 356-pixel popup, which keeps the frame out. Below
      // the first line nothing may be drawn without data.
      EXPECT_EQ(green_ink(*shown, 52, 352).count, 0);
    }

    // Closed by a second left click on the tile, and by Escape.
    x.click(*tile, 1);
    EXPECT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
    x.click(*tile, 1);
    // The popup is opened again here because the click before has just closed it; Escape needs an
    // open popup to act on.
    ASSERT_TRUE(find_popup(x, *tile));
    // The keyboard grab follows the window becoming viewable by a moment; a
    // key pressed before it goes elsewhere, and a person presses again.
    bool closed = false;
    // Each attempt waits up to two seconds before the key is pressed again, so a key sent too
    // early costs one round and not the test.
    for (int attempt = 0; attempt < 5 && !closed; ++attempt) {
      ASSERT_TRUE(x.key(*tile, kKeyEscape));
      closed = wait_until([&] { return !x.viewable(*popup); }, 2s);
    }
    EXPECT_TRUE(closed);
    moon.stop();
  }
}

TEST(MoonPopup, DataFileFromTheOptionThenTheSetting) {
  fluxbox_server();
  struct Case {
    const char* what;
    const char* config;
    std::vector<std::string> args;
    bool data_shown;
  };
  // The first row shows that ~ in the setting stands for the home directory. In the second the
  // setting names a file that is never written, so data can appear only if the option is used in
  // its place.
  const Case cases[] = {
      {"setting", "data_file = ~/sky.json\n", {}, true},
      {"option over setting", "data_file = ~/none.json\n", {"--data-file", "sky.json"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Home home;
    home.write("sky.json", kDataJson);
    home.write(".local/share/quorData/data.json", kDataJson);
    home.write(".config/quorMoon/config", c.config);
    Program moon("quorMoon", moon_options(kFullMoon, c.args, &home));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << moon.stderr_text();
    ASSERT_TRUE(drawn_face(x, *tile));
    x.click(*tile, 1);
    auto popup = find_popup(x, *tile);
    ASSERT_TRUE(popup) << moon.stderr_text();
    auto shown = x.wait_capture(*popup, [](const Image& i) { return i.pixel(0, 0) == 0x1e1e1e; });
    ASSERT_TRUE(shown);
    // The data lines are in the main colour, the no-data line dim.
    EXPECT_EQ(green_ink(*shown, 232, 300).count > 0, c.data_shown);
    moon.stop();
  }
}

TEST(MoonReload, SighupWritesTheMissingFileAndAppliesTheNewOne) {
  fluxbox_server();
  Home home;
  Program moon("quorMoon", moon_options(kFirstQuarter, {}, &home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << moon.stderr_text();
  auto face = drawn_face(x, *tile);
  ASSERT_TRUE(face);
  // Columns 30 and 66 are 18 to either side of the centre at 48. The tile must start lit on the
  // right, or the mirroring checked later would prove nothing.
  ASSERT_GT(brightness(face->pixel(66, 32)), 4 * brightness(face->pixel(30, 32)));

  // The home directory has no config file yet, so this first reload has to create one with the
  // defaults.
  moon.signal(SIGHUP);
  ASSERT_TRUE(moon.wait_for_stderr("quorMoon: config reloaded (SIGHUP)")) << moon.stderr_text();
  const std::string config = ".config/quorMoon/config";
  EXPECT_NE(moon.stderr_text().find("quorMoon: wrote default config to " +
                                    (home.path() / config).string()),
            std::string::npos)
      << moon.stderr_text();
  ASSERT_TRUE(home.exists(config));
  EXPECT_NE(home.read(config).find("# quorMoon configuration\n"), std::string::npos);

  // The reloaded settings mirror the lit side; the size in the file does
  // not resize the tile.
  home.write(config, "southern = true\nsize = 64\n");
  moon.signal(SIGHUP);
  // Waits for the mirrored disc itself, since the new face is drawn some time after the signal has
  // been sent.
  auto mirrored = x.wait_capture(*tile, [](const Image& i) {
    return brightness(i.pixel(30, 32)) > 4 * brightness(i.pixel(66, 32));
  });
  EXPECT_TRUE(mirrored) << moon.stderr_text();
  // Checked only after the mirrored face has appeared, when the new file is known to have been
  // applied: its size of 64 must have had no effect on the window.
  EXPECT_EQ(x.geometry(*tile)->width, 96);

  // A middle click reloads too, with its own message.
  x.click(*tile, 2);
  // The newline right after "reloaded" matters: the earlier message goes on with " (SIGHUP)", so
  // it cannot satisfy this wait.
  EXPECT_TRUE(moon.wait_for_stderr("quorMoon: config reloaded\n")) << moon.stderr_text();

  // Closing the tile through the window manager's delete message is an orderly end, with exit code
  // 0 and a last line on stderr.
  x.send_delete(*tile);
  const auto status = moon.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(moon.stderr_text().find("quorMoon: exiting"), std::string::npos);
}

TEST(MoonReload, QuietHidesTheWrittenLineOnly) {
  fluxbox_server();
  Home home;
  Program moon("quorMoon", moon_options(kFirstQuarter, {"--quiet"}, &home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << moon.stderr_text();
  ASSERT_TRUE(drawn_face(x, *tile));
  moon.signal(SIGHUP);
  const std::string config = ".config/quorMoon/config";
  // With --quiet no message tells when the reload has happened, so the appearance of the file is
  // the sign to wait for.
  ASSERT_TRUE(wait_until([&] { return home.exists(config); })) << moon.stderr_text();
  x.send_delete(*tile);
  const auto status = moon.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  // Checked after the exit, so it covers the whole run: neither the start, the reload, the written
  // file nor the exit may leave a line.
  EXPECT_EQ(moon.stderr_text(), "");
}

TEST(MoonReload, LongOrShortNameKeepsTheStartUpSize) {
  fluxbox_server();
  Home home;
  home.write(".config/quorMoon/config", "size = 128\n");
  Program moon("quorMoon", moon_options(kFullMoon, {}, &home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << moon.stderr_text();
  auto face = drawn_face(x, *tile);
  ASSERT_TRUE(face);
  // Rows 86 to 106 are the name band of the 128-pixel tile. The columns the name spans here are
  // the reference for the face after the reload.
  const Ink before = green_ink(*face, 86, 106);
  ASSERT_GT(before.count, 0);
  // The new colour marks the new face: the wait below looks for magenta, which the old green face
  // cannot contain. The size of 64 is there to tempt the program into the short name.
  home.write(".config/quorMoon/config", "size = 64\ncolor = 255, 0, 255\n");
  moon.signal(SIGHUP);
  auto after =
      x.wait_capture(*tile, [](const Image& i) { return magenta_ink(i, 86, 106).count > 0; });
  ASSERT_TRUE(after) << moon.stderr_text();
  const Ink name = magenta_ink(*after, 86, 106);
  EXPECT_EQ(name.left, before.left) << "still \"Full Moon\", not \"Full\"";
  EXPECT_EQ(name.right, before.right);
}

// A pidof that notes each run in $HOME/pidof.log and finds nothing.
void write_pidof(Home& home) {
  home.write("bin/pidof", "#!/bin/sh\necho \"$@\" >> \"$HOME/pidof.log\"\nexit 1\n",
             std::filesystem::perms::owner_all);
}

TEST(MoonStart, QuorDataCheckIsSkippedWhenQuiet) {
  fluxbox_server();
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    Home home;
    write_pidof(home);
    ProgramOptions options = moon_options(
        kFullMoon, quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{}, &home);
    options.path_prepend = {home.path() / "bin"};
    Program moon("quorMoon", options);
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << moon.stderr_text();
    ASSERT_TRUE(drawn_face(x, *tile));
    if (quiet) {
      EXPECT_FALSE(home.exists("pidof.log"));
      EXPECT_EQ(moon.stderr_text(), "");
    } else {
      // The hint comes once pidof has answered, which may be after the
      // first frame.
      EXPECT_TRUE(moon.wait_for_stderr(
          "quorMoon: quorData not running -- start quorData for rise/set times\n"))
          << moon.stderr_text();
      // The exact content shows a single run with quorData as its only argument, since each run
      // appends one line.
      EXPECT_EQ(home.read("pidof.log"), "quorData\n");
    }
    moon.stop();
  }
}

TEST(MoonCommandLine, EndsBeforeTheWindow) {
  Home home;
  home.write("bin/kstars", "#!/bin/sh\n", std::filesystem::perms::owner_all);
  home.write("bin/celestia", "#!/bin/sh\n", std::filesystem::perms::owner_all);
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err_has;
  };
  // Help wins although other options come first. In the second row -x is passed over and --bogus
  // is the one reported, with exit code 1. In the third, --southern is applied before the file is
  // written.
  const Case cases[] = {
      {{"--size", "64", "--help"}, 0, "Usage: quorMoon [OPTIONS]\n"},
      {{"-x", "--bogus"}, 1, unknown_option_text("quorMoon", "--bogus")},
      {{"--write-config", "--southern"}, 0, "Config written to "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const RunResult result =
        run("quorMoon", {.args = c.args, .path_prepend = {home.path() / "bin"}, .home = &home});
    EXPECT_EQ(result.status.code, c.code);
    EXPECT_NE(result.err.find(c.err_has), std::string::npos) << result.err;
    // Help and results go to stderr like the errors, so stdout stays empty in every case.
    EXPECT_EQ(result.out, "");
  }
  const std::string written = home.read(".config/quorMoon/config");
  // The newline in front makes sure that the line is active; a commented "# southern" line would
  // not match.
  EXPECT_NE(written.find("\nsouthern = true\n"), std::string::npos);
  // Detected programs are listed as suggestions only. The command itself stays commented out, so
  // the default action of the middle click remains.
  EXPECT_NE(written.find("# Middle click command (default: reload config)\n"
                         "# Astronomy programs detected on this system:\n"
                         "#   kstars\n"
                         "#   celestia\n"
                         "# middle_click =\n"),
            std::string::npos)
      << written;
}

}  // namespace
}  // namespace quor::test
