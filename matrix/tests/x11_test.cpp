// quorMatrix started as a user starts it, under Fluxbox: the tile and its
// properties, what the rain looks like through the server, the clicks, the
// reloads, the frame pacing, the ways it ends, and the font search with a
// stand-in fc-match on PATH.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "matrix/tests/kana_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using matrix::kKanaFontPath;
using matrix::kLatinFontPath;

// Runs the real quorMatrix binary as a child process and judges it from outside: by its stderr,
// exit status, window properties and captured pixels. Most tests start the X server, give the
// program its own Home, and wait for a stderr line or a window before acting, because the program
// runs concurrently with the test. rain_of and changes_within turn captures into verdicts on
// colour and frame rate. The font tests swap in a scripted fc-match and padded font files to steer
// the search.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

struct Rgb8 {
  int r, g, b;
};
// Reads a pixel as 0xRRGGBB: 0x23201c becomes 35, 32, 28.
Rgb8 split(std::uint32_t p) {
  return {static_cast<int>(p >> 16 & 0xff), static_cast<int>(p >> 8 & 0xff),
          static_cast<int>(p & 0xff)};
}

// Whether every pixel inside the bevel is black or the head or trail colour
// scaled by some brightness (a channel may lose one to truncation), and
// whether both colours show at all.
bool rain_of(const Image& image, Rgb8 head, Rgb8 trail) {
  // Recovers the brightness from the strongest channel of the colour, where rounding matters
  // least, and predicts the other channels from it. For head 180, 255, 180 and pixel 90, 128, 90
  // the factor is 128/255, which predicts 90 for red and blue, so the pixel fits. The colour needs
  // at least one channel above zero, since the strongest one is the divisor.
  const auto scaled_from = [](Rgb8 p, Rgb8 c) {
    const int top = std::max({c.r, c.g, c.b});
    const int shown = c.r == top ? p.r : c.g == top ? p.g : p.b;
    const float f = static_cast<float>(shown) / static_cast<float>(top);
    const auto near = [f](int got, int full) {
      return std::abs(got - static_cast<int>(f * static_cast<float>(full))) <= 1;
    };
    return near(p.r, c.r) && near(p.g, c.g) && near(p.b, c.b);
  };
  bool head_seen = false;
  bool trail_seen = false;
  // Four pixels are left out on each side because the bevel's shades would fit neither colour.
  for (int y = 4; y < image.height - 4; ++y)
    for (int x = 4; x < image.width - 4; ++x) {
      const Rgb8 p = split(image.pixel(x, y));
      if (p.r == 0 && p.g == 0 && p.b == 0) continue;
      const bool is_head = scaled_from(p, head);
      const bool is_trail = scaled_from(p, trail);
      if (!is_head && !is_trail) return false;
      // Very dark pixels can fit both colours within the tolerance, as 0, 1, 0 does for the
      // default head and trail. They are allowed but prove neither colour present.
      head_seen |= is_head && !is_trail;
      trail_seen |= is_trail && !is_head;
    }
  // An all-black tile gives false too, so a caller that waits on this keeps waiting until rain
  // shows.
  return head_seen && trail_seen;
}

// How often the tile changed while it was captured for `span`.
int changes_within(XClient& x, xcb_window_t tile, std::chrono::milliseconds span) {
  auto previous = x.capture(tile);
  int changes = 0;
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(15ms);
    auto now = x.capture(tile);
    // A failed capture ends the count with -1, a value no real count can have.
    if (!now || !previous) return -1;
    // Several frames drawn between two captures count as one change, so the result is a lower
    // bound on the frames drawn, limited by the 15 ms sleep plus the capture time.
    if (now->pixels != previous->pixels) ++changes;
    // Each capture is compared with the one just before it, not with the first.
    previous = std::move(now);
  }
  return changes;
}

// Naming the font on the command line keeps the tests independent of the fonts installed on the
// machine. The options only point at the Home, so it has to outlive their use.
ProgramOptions with_font(Home& home, std::vector<std::string> args) {
  args.insert(args.begin(), {"--font", kKanaFontPath});
  return {.args = std::move(args), .home = &home};
}

TEST(MatrixDock, TileInTheSlitWithFallingKana) {
  x_server({.fluxbox = true});
  Home home;
  Program matrix("quorMatrix", with_font(home, {"--dock", "2"}));
  XClient x;
  auto tile = x.find_window("quormatrix", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << matrix.stderr_text();
  EXPECT_EQ(x.wm_class(*tile)->class_name, "quorMatrix");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorMatrix");
  // The number given to --dock arrives unchanged as the slit property.
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{2});
  EXPECT_TRUE(x.wait_in_slit(*tile));
  EXPECT_TRUE(matrix.wait_for_stderr(std::string("quorMatrix: using font ") + kKanaFontPath +
                                     "\nquorMatrix: grid 8x8, cell 10x10, font size 9.0, 172 "
                                     "glyphs\nquorMatrix: running (96x96, speed 80ms, "
                                     "density 75%)\n"))
      << matrix.stderr_text();

  // The default frame, heads and trails in their colours, and a tile that
  // changes from frame to frame.
  auto first = x.wait_capture(*tile, [](const Image& i) {
    // The two opposite corners identify the frame, and rain_of then demands both colours inside
    // it. Early captures may still lack one of them, hence the wait.
    return i.pixel(0, 0) == 0x1e1e1e && i.pixel(95, 95) == 0xa0a0a0 &&
           rain_of(i, {180, 255, 180}, {0, 200, 0});
  });
  ASSERT_TRUE(first) << matrix.stderr_text();
  // The innermost corner pixel of the frame, just outside the area rain_of examines.
  EXPECT_EQ(first->pixel(3, 3), 0x373737);
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return i.pixels != first->pixels; }));

  // Exposing the tile draws nothing out of turn; the wheel does nothing.
  x.click(*tile, 4);
  x.click(*tile, 5);
  x.send_delete(*tile);
  EXPECT_EQ(matrix.wait_exit(), kOk);
  EXPECT_TRUE(matrix.stderr_text().ends_with("quorMatrix: exiting\n")) << matrix.stderr_text();
  // Running and closing alone must not create a config file.
  EXPECT_FALSE(home.exists(".config/quorMatrix/config"));
}

TEST(MatrixDock, MiddleClickWritesTheFileAndReloadsRecolour) {
  x_server({.fluxbox = true});
  Home home;
  Program matrix("quorMatrix", with_font(home, {"--size", "128"}));
  XClient x;
  auto tile = x.find_window("quormatrix", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << matrix.stderr_text();
  // Start-up has to be finished before the click, and this line also confirms that the size option
  // was taken.
  ASSERT_TRUE(matrix.wait_for_stderr("running (128x128, speed 80ms, density 75%)\n"));

  x.click(*tile, 2);
  const std::string path = (home.path() / ".config/quorMatrix/config").string();
  // With no file present, the default middle click first writes one and then reloads it, in that
  // order.
  EXPECT_TRUE(matrix.wait_for_stderr("quorMatrix: wrote default config to " + path +
                                     "\nquorMatrix: config reloaded\n"))
      << matrix.stderr_text();
  // Written with the command line in force.
  EXPECT_NE(home.read(".config/quorMatrix/config").find("\nsize = 128\n"), std::string::npos);

  const fs::path clicks = home.path() / "clicks";
  // Sets explicit colours together with a theme, so the colours must win while the bevel turns to
  // the theme's. Each click command appends its own letter to one log, which makes both the order
  // and any repeated run visible.
  home.write(".config/quorMatrix/config",
             "color = 255, 0, 0\ntrail_color = 0, 0, 255\ntheme = ZenBurn\ndensity = 100\n"
             "left_click = echo L >> '" +
                 clicks.string() + "'\nmiddle_click = echo M >> '" + clicks.string() +
                 "'\nright_click = echo R >> '" + clicks.string() + "'\n");
  matrix.signal(SIGHUP);
  EXPECT_TRUE(matrix.wait_for_stderr("quorMatrix: config reloaded (SIGHUP)\n"));
  EXPECT_TRUE(x.wait_capture(*tile, [](const Image& i) {
    // The new file names no size, so the far corner is still at 127.
    return i.pixel(0, 0) == 0x23201c && i.pixel(127, 127) == 0xa0917d &&
           rain_of(i, {255, 0, 0}, {0, 0, 255});
  })) << matrix.stderr_text();

  std::string want;
  for (const auto& [button, line] : {std::pair{1, "L\n"}, {2, "M\n"}, {3, "R\n"}}) {
    x.click(*tile, button);
    want += line;
    // Waits for each command's line before the next click; the commands run on their own time, and
    // without the wait their lines could land in another order.
    EXPECT_TRUE(wait_until([&] { return home.exists("clicks") && home.read("clicks") == want; }))
        << button;
  }
  // The set middle-click command replaced the reload.
  const std::string err = matrix.stderr_text();
  // The search starts at the SIGHUP message because the first middle click logged a reload before
  // it. The newline in the needle keeps the SIGHUP message itself from matching.
  EXPECT_EQ(err.find("config reloaded\n", err.find("(SIGHUP)")), std::string::npos) << err;
}

TEST(MatrixDock, QuietCloseAndDestroy) {
  x_server({.fluxbox = true});
  {
    // The block ends this program before the second one starts, so the later find_window cannot
    // pick up the first tile.
    Home home;
    Program matrix("quorMatrix", with_font(home, {"--quiet"}));
    XClient x;
    auto tile = x.find_window("quormatrix", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << matrix.stderr_text();
    x.send_delete(*tile);
    EXPECT_EQ(matrix.wait_exit(), kOk);
    // With --quiet even the closing message is left out.
    EXPECT_EQ(matrix.stderr_text(), "");
  }
  Home home;
  Program matrix("quorMatrix", with_font(home, {}));
  XClient x;
  auto tile = x.find_window("quormatrix", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << matrix.stderr_text();
  xcb_destroy_window(x.connection(), *tile);
  // Makes sure the destroy request has reached the server before the wait for the exit begins.
  x.sync();
  EXPECT_EQ(matrix.wait_exit(), kOk);
  // Losing the window also ends the program with status 0, but without the message that a close
  // request produces.
  EXPECT_EQ(matrix.stderr_text().find("exiting"), std::string::npos) << matrix.stderr_text();
}

// Frames follow `speed` as it was at start-up, whatever a reload says.
TEST(MatrixDock, FramePacing) {
  x_server({.fluxbox = true});
  // Separate homes let the slow program's file change later without touching the fast one.
  Home slow_home;
  slow_home.write(".config/quorMatrix/config", "speed = 1000\ndensity = 100\n");
  Program slow("quorMatrix", with_font(slow_home, {}));
  Home fast_home;
  Program fast("quorMatrix", with_font(fast_home, {"--speed", "10", "--density", "100"}));
  XClient x;
  ASSERT_TRUE(slow.wait_for_stderr("speed 1000ms")) << slow.stderr_text();
  ASSERT_TRUE(fast.wait_for_stderr("speed 10ms")) << fast.stderr_text();
  std::vector<xcb_window_t> tiles;
  ASSERT_TRUE(wait_until([&] {
    tiles = x.find_windows("quormatrix");
    // Counts only tiles already shown, since an unmapped window cannot be compared by its picture.
    std::erase_if(tiles, [&](xcb_window_t w) { return !x.viewable(w); });
    return tiles.size() == 2;
  }));
  // Which tile is which: the one that changes within a quarter second.
  const int first = changes_within(x, tiles[0], 250ms);
  const int second = changes_within(x, tiles[1], 250ms);
  // Both tiles have the same window name, so speed tells them apart: at 1000 ms per frame at most
  // one change should fall into 250 ms, while the 10 ms tile changes many times.
  const xcb_window_t fast_tile = first > second ? tiles[0] : tiles[1];
  const xcb_window_t slow_tile = first > second ? tiles[1] : tiles[0];

  // A window of 2500 ms at one frame per 1000 ms holds two or three frames, depending on where it
  // starts.
  EXPECT_LE(changes_within(x, slow_tile, 2500ms), 3);
  // The bound is far below the 150 frames due in this time, because sampling sees at most about
  // 100 of them and slow captures reduce that further.
  EXPECT_GE(changes_within(x, fast_tile, 1500ms), 8);

  slow_home.write(".config/quorMatrix/config", "speed = 10\ndensity = 100\n");
  slow.signal(SIGHUP);
  ASSERT_TRUE(slow.wait_for_stderr("config reloaded (SIGHUP)\n"));
  // Had the reload changed the interval to 10 ms, the count would go well past 3.
  EXPECT_LE(changes_within(x, slow_tile, 2500ms), 3);
}

// A stand-in fc-match on PATH that logs its queries and answers by shell
// case arms.
struct FcMatch {
  // Must stay declared before bin, whose initialiser uses it.
  TempDir dir;
  fs::path bin = dir.path() / "bin";

  // The answers are pasted into a shell case statement, so each must be a full arm such as "*)
  // echo /a.ttf;;". The script matches and logs its third argument, which ties it to the argument
  // order the program uses for fc-match.
  explicit FcMatch(const std::string& answers) {
    fs::create_directories(bin);
    dir.write("bin/fc-match",
              "#!/bin/sh\necho \"$3\" >> '" + (dir.path() / "log").string() + "'\ncase \"$3\" in " +
                  answers + " esac\n",
              fs::perms::owner_all);
  }
  // The log appears with the first call, so an empty string means fc-match was never run.
  std::string queries() const { return dir.exists("log") ? dir.read("log") : ""; }
};

// The kana font with zeros after it: it still parses, and weighs `size`.
fs::path padded_font(const TempDir& dir, const std::string& name, std::uintmax_t size) {
  const fs::path path = dir.path() / name;
  fs::copy_file(kKanaFontPath, path);
  // Growing a file this way fills it with zeros; a size below the font's own would cut the font
  // instead.
  fs::resize_file(path, size);
  return path;
}

TEST(MatrixFont, SearchOrderAndSizeLimit) {
  x_server({.fluxbox = true});
  TempDir fonts;
  const std::string big = padded_font(fonts, "big.ttf", 20000000).string();
  // One byte over the limit of 33554432, while the 20000000 bytes of the other file stay under it.
  const std::string huge = padded_font(fonts, "huge.ttf", 33554433).string();
  const std::string missing = (fonts.path() / "missing.ttf").string();
  struct Case {
    const char* name;
    std::string answers;
    std::string used, queries;
  };
  // The expected queries show where the search stops: a usable first answer means one query, a
  // file that is too large or missing leads to the second. When that gives no output either, the
  // fixed list supplies the font, and the message then names no query.
  const Case cases[] = {
      {"the Japanese monospace", "monospace:lang=ja) echo " + std::string(kKanaFontPath) + ";;",
       std::string(kKanaFontPath) + " (query: monospace:lang=ja)", "monospace:lang=ja\n"},
      {"a large CJK file is read", "monospace:lang=ja) echo " + big + ";;",
       big + " (query: monospace:lang=ja)", "monospace:lang=ja\n"},
      {"over the limit: the next query",
       "monospace:lang=ja) echo " + huge + ";; monospace) echo " + kLatinFontPath + ";;",
       std::string(kLatinFontPath) + " (query: monospace)", "monospace:lang=ja\nmonospace\n"},
      {"unreadable, then nothing: the fixed list",
       "monospace:lang=ja) echo " + missing + ";; *) exit 0;;", kLatinFontPath,
       "monospace:lang=ja\nmonospace\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so its log holds only that case's queries.
    FcMatch fc(c.answers);
    Program matrix("quorMatrix", {.env = {{"PATH", fc.bin.string()}}});
    // Including the start of the grid line pins the end of the font line, so a fixed-list font
    // cannot pass with a query note after it.
    EXPECT_TRUE(matrix.wait_for_stderr("quorMatrix: using font " + c.used + "\nquorMatrix: grid "))
        << matrix.stderr_text();
    EXPECT_TRUE(matrix.wait_for_stderr("quorMatrix: running (")) << matrix.stderr_text();
    EXPECT_EQ(fc.queries(), c.queries);
  }
}

TEST(MatrixFont, SetFontErrorsEndStartUp) {
  TempDir fonts;
  const std::string huge = padded_font(fonts, "huge.ttf", 33554433).string();
  const std::string junk = fonts.write("junk.ttf", "not a font").string();
  const std::string missing = (fonts.path() / "missing.ttf").string();
  // Would offer a good font for any query, so a fallback from the named font would let start-up go
  // on and be noticed.
  FcMatch fc("*) echo " + std::string(kKanaFontPath) + ";;");
  struct Case {
    std::string font, error;
  };
  const Case cases[] = {
      {missing, "Cannot read font '" + missing + "': No such file or directory"},
      {huge,
       "Cannot read font '" + huge + "': Font file too large (33554433 bytes, max 33554432 bytes)"},
  };
  for (const auto& c : cases) {
    const auto r =
        run("quorMatrix", {.args = {"--font", c.font}, .env = {{"PATH", fc.bin.string()}}});
    EXPECT_EQ(r.status, kFailed);
    // Compares all of stderr, so nothing else may be printed before or after the error.
    EXPECT_EQ(r.err, "Error: \"" + c.error + "\"\n");
  }
  // Unlike the size check, this one reaches the parser; --quiet must not hide the error.
  const auto r = run("quorMatrix", {.args = {"--font", junk, "--quiet"}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"Failed to parse font: ")) << r.err;
  // A font named by the user is final: its failure must not lead to a search.
  EXPECT_EQ(fc.queries(), "");
}

}  // namespace
}  // namespace quor::test
