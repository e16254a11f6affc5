// quorKeyboardLayout started as a user starts it, under Fluxbox, with the
// stand-in setxkbmap on PATH: the start-up lines with the built-in list and
// an appended layout, the flag, dots and separators on screen, switching by
// left click, a failing switch, following a layout changed elsewhere, the
// right click, and reloads with a shorter list. One test asks the real
// setxkbmap what the test's Xvfb runs.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <thread>
#include <vector>

#include "keyboard/layouts.hpp"
#include "keyboard/tests/stand_ins.hpp"
#include "runtime/process.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::keyboard {
namespace {

using namespace quor::test;
using namespace std::chrono_literals;

constexpr std::uint32_t kGreen = 0x00ff00;  // as captured: 0xRRGGBB
constexpr std::uint32_t kDim = 0x00c800;

struct Running {
  test::StandIns stand_ins;
  Home home;
  std::optional<Program> program;
  XClient x;
  xcb_window_t tile = 0;

  explicit Running(std::vector<std::string> args = {}, std::string_view layout = "us",
                   std::string_view config = {}) {
    x_server({.fluxbox = true});
    stand_ins.set_layout(layout);
    if (!config.empty()) home.write(".config/quorKeyboardLayout/config", config);
    args.insert(args.begin(), {"--font", kTestFontPath});
    program.emplace("quorKeyboardLayout",
                    ProgramOptions{.args = std::move(args),
                                   .path_prepend = {stand_ins.dir()},
                                   .home = &home});
    auto found = x.find_window("quorkeyboardlayout", kDefaultTimeout, true);
    EXPECT_TRUE(found) << program->stderr_text();
    if (found) tile = *found;
  }

  // Waits until the tile shows `colour` at (px, py).
  bool shows(int px, int py, std::uint32_t colour, std::chrono::milliseconds timeout = 10s) {
    return x
        .wait_capture(tile, [&](const Image& i) { return i.pixel(px, py) == colour; }, timeout)
        .has_value();
  }
};

// The painted flags at 96: 51 x 34 at columns 23..73, rows 19..52.
constexpr std::uint32_t kUsCanton = 0x002868;
constexpr std::uint32_t kDeGold = 0xffce00;   // bottom band of de
constexpr std::uint32_t kFrBlue = 0x002395;   // left band of fr

TEST(KeyboardDock, StartsWithTheBuiltInListAndTheSessionsLayout) {
  Running kbd({"--dock", "2"}, "de");
  ASSERT_TRUE(kbd.tile);
  EXPECT_TRUE(kbd.x.wait_in_slit(kbd.tile));
  EXPECT_EQ(kbd.x.wm_class(kbd.tile)->class_name, "quorKeyboardLayout");
  EXPECT_EQ(kbd.x.cardinals(kbd.tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{2});

  // de appended as the third entry and current: its flag, three dots with
  // the third lit, both separators.
  ASSERT_TRUE(kbd.shows(48, 50, kDeGold)) << kbd.program->stderr_text();
  auto face = kbd.x.capture(kbd.tile);
  ASSERT_TRUE(face);
  EXPECT_EQ(face->pixel(54, 81), kGreen);
  EXPECT_EQ(face->pixel(42, 81), kDim);
  EXPECT_EQ(face->pixel(48, 81), kDim);
  EXPECT_EQ(face->pixel(6, 16), kDim);
  EXPECT_EQ(face->pixel(89, 66), kDim);

  EXPECT_EQ(kbd.program->stderr_text(),
            "quorKeyboardLayout: no layouts configured, using built-in list (2 layouts)\n"
            "quorKeyboardLayout: using font " +
                std::string(kTestFontPath) +
                "\n"
                "quorKeyboardLayout: detected unknown layout de, adding as [DE]\n"
                "quorKeyboardLayout: right-click charmap: gucharmap\n"
                "quorKeyboardLayout: running (96x96, layouts: us [US], us(dvorak) [DVK], de [DE])\n");

  // The right click opens the character map found at start-up.
  kbd.x.click(kbd.tile, 3);
  EXPECT_TRUE(wait_until([&] { return kbd.stand_ins.charmaps() == "gucharmap\n"; }));

  kbd.x.send_delete(kbd.tile);
  EXPECT_EQ(kbd.program->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_TRUE(kbd.program->stderr_text().ends_with("quorKeyboardLayout: exiting\n"));
}

TEST(KeyboardDock, LeftClickSwitchesAndAFailedSwitchKeepsTheLayout) {
  Running kbd({"--layouts", "us, us(dvorak), fr"});
  ASSERT_TRUE(kbd.shows(23, 19, kUsCanton)) << kbd.program->stderr_text();

  kbd.x.click(kbd.tile, 1);
  ASSERT_TRUE(wait_until([&] { return kbd.stand_ins.calls() == "[us][-variant][dvorak]\n"; }))
      << kbd.stand_ins.calls();
  EXPECT_TRUE(kbd.shows(48, 81, kGreen));
  EXPECT_EQ(kbd.x.capture(kbd.tile)->pixel(42, 81), kDim);

  kbd.x.click(kbd.tile, 1);
  ASSERT_TRUE(kbd.shows(23, 30, kFrBlue));
  EXPECT_EQ(kbd.stand_ins.calls(), "[us][-variant][dvorak]\n[fr]\n");

  kbd.stand_ins.set_mode("fail");
  kbd.x.click(kbd.tile, 1);
  EXPECT_TRUE(kbd.program->wait_for_stderr(
      "quorKeyboardLayout: setxkbmap failed: Error loading new keyboard description\n"));
  // The next queries still find fr: the tile stays on it.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(kbd.x.capture(kbd.tile)->pixel(54, 81), kGreen);
}

TEST(KeyboardDock, FollowsALayoutChangedElsewhere) {
  Running kbd({"--quiet"});
  ASSERT_TRUE(kbd.shows(23, 19, kUsCanton)) << kbd.program->stderr_text();
  kbd.stand_ins.set_layout("fr");
  // Within about 2.2 s of the change, with room for a loaded machine.
  EXPECT_TRUE(kbd.shows(23, 30, kFrBlue, 8s));
  kbd.stand_ins.set_layout("us", "dvorak");
  EXPECT_TRUE(kbd.shows(48, 81, kGreen, 8s));  // us(dvorak), the second of three
  EXPECT_EQ(kbd.program->stderr_text(), "");    // appended silently, quiet
}

TEST(KeyboardDock, ReloadsWriteTheMissingFileAndTakeAShorterList) {
  Running kbd({}, "fr");
  ASSERT_TRUE(kbd.shows(23, 30, kFrBlue)) << kbd.program->stderr_text();

  // The middle click writes the running settings, the layout the query
  // appended included, then reloads them.
  kbd.x.click(kbd.tile, 2);
  ASSERT_TRUE(kbd.program->wait_for_stderr("quorKeyboardLayout: config reloaded\n"));
  const std::string written = kbd.home.read(".config/quorKeyboardLayout/config");
  EXPECT_NE(written.find("\nlayouts = us, us(dvorak), fr\n"), std::string::npos) << written;
  EXPECT_NE(kbd.program->stderr_text().find("quorKeyboardLayout: wrote default config to "),
            std::string::npos);

  // A list shorter than the index: its first entry until the next query,
  // which then appends the session's de.
  kbd.stand_ins.set_layout("de");
  kbd.home.write(".config/quorKeyboardLayout/config", "layouts = tr\n");
  kbd.program->signal(SIGHUP);
  ASSERT_TRUE(kbd.program->wait_for_stderr("quorKeyboardLayout: config reloaded (SIGHUP)\n"));
  EXPECT_TRUE(kbd.shows(48, 50, kDeGold, 8s));
  EXPECT_TRUE(kbd.shows(51, 81, kGreen));  // the second of two dots
  EXPECT_EQ(kbd.x.capture(kbd.tile)->pixel(45, 81), kDim);
}

TEST(KeyboardDock, RealSetxkbmapQueryReadsTheServersLayout) {
  const std::string display = x_server({.fluxbox = true}).display();
  const auto run = run_capture({"env", "DISPLAY=" + display, "setxkbmap", "-query"});
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(run->succeeded()) << run->err;
  const auto active = parse_query_output(run->out);
  ASSERT_TRUE(active) << run->out;
  EXPECT_FALSE(active->layout.empty());
  EXPECT_EQ(active->layout.find(','), std::string::npos);
}

}  // namespace
}  // namespace quor::keyboard
