// quorKeyboardLayout started as a user starts it, under Fluxbox, with the
// real setxkbmap switching the test server's layout: the start-up lines with
// the built-in list and an appended layout, the flag, dots and separators on
// screen, switching by left click, a failing switch, following a layout
// changed elsewhere, the right click, reloads with a shorter and an emptied
// list, and a setxkbmap that hangs.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <string>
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

// The test server's layout, set and read by the real setxkbmap as another
// program would.
void set_session_layout(std::string_view layout, std::string_view variant = "") {
  std::vector<std::string> argv{"setxkbmap", "-display", x_server({.fluxbox = true}).display(),
                                std::string(layout)};
  if (!variant.empty()) argv.insert(argv.end(), {"-variant", std::string(variant)});
  const auto run = run_capture(argv);
  ASSERT_TRUE(run && run->succeeded()) << (run ? run->err : run.error().message);
}

std::optional<LayoutSpec> session_layout() {
  const auto run =
      run_capture({"setxkbmap", "-display", x_server({.fluxbox = true}).display(), "-query"});
  if (!run || !run->succeeded()) return std::nullopt;
  return parse_query_output(run->out);
}

// Gone, or a zombie no longer anyone's.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
}

struct Running {
  test::StandIns stand_ins;
  Home home;
  std::optional<Program> program;
  XClient x;
  xcb_window_t tile = 0;

  explicit Running(std::vector<std::string> args = {}, std::string_view layout = "us",
                   std::string_view config = {}, test::Setxkbmap setxkbmap = test::Setxkbmap::real)
      : stand_ins(setxkbmap) {
    set_session_layout(layout);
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
  bool shows(int px, int py, std::uint32_t colour) {
    return x.wait_capture(tile, [&](const Image& i) { return i.pixel(px, py) == colour; })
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
  // zz is no layout: setxkbmap refuses it.
  Running kbd({"--layouts", "us, us(dvorak), zz"});
  ASSERT_TRUE(kbd.shows(23, 19, kUsCanton)) << kbd.program->stderr_text();
  EXPECT_EQ(kbd.x.capture(kbd.tile)->pixel(42, 81), kGreen);

  kbd.x.click(kbd.tile, 1);
  ASSERT_TRUE(wait_until([] { return session_layout() == LayoutSpec{"us", "dvorak"}; }));
  EXPECT_TRUE(kbd.shows(48, 81, kGreen));
  EXPECT_EQ(kbd.x.capture(kbd.tile)->pixel(42, 81), kDim);

  kbd.x.click(kbd.tile, 1);
  EXPECT_TRUE(kbd.program->wait_for_stderr(
      "quorKeyboardLayout: setxkbmap failed: Error loading new keyboard description\n"));
  EXPECT_EQ(session_layout(), (LayoutSpec{"us", "dvorak"}));
  const auto face = kbd.x.capture(kbd.tile);
  EXPECT_EQ(face->pixel(48, 81), kGreen);
  EXPECT_EQ(face->pixel(54, 81), kDim);
}

TEST(KeyboardDock, FollowsALayoutChangedElsewhere) {
  Running kbd({"--quiet"});
  ASSERT_TRUE(kbd.shows(23, 19, kUsCanton)) << kbd.program->stderr_text();
  set_session_layout("fr");
  EXPECT_TRUE(kbd.shows(23, 30, kFrBlue));
  set_session_layout("us", "dvorak");
  EXPECT_TRUE(kbd.shows(48, 81, kGreen));  // us(dvorak), the second of three
  EXPECT_EQ(kbd.x.capture(kbd.tile)->pixel(54, 81), kDim);
  EXPECT_EQ(kbd.program->stderr_text(), "");  // appended silently, quiet
}

TEST(KeyboardDock, ReloadsWriteTheMissingFileAndTakeAShorterOrAnEmptiedList) {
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

  // A list shorter than the index: the session's de is appended to it.
  set_session_layout("de");
  ASSERT_TRUE(kbd.shows(48, 50, kDeGold));
  kbd.home.write(".config/quorKeyboardLayout/config", "layouts = tr\n");
  kbd.program->signal(SIGHUP);
  ASSERT_TRUE(kbd.program->wait_for_stderr("quorKeyboardLayout: config reloaded (SIGHUP)\n"));
  EXPECT_TRUE(kbd.shows(51, 81, kGreen));  // the second of two dots
  auto face = kbd.x.capture(kbd.tile);
  EXPECT_EQ(face->pixel(45, 81), kDim);
  EXPECT_EQ(face->pixel(48, 50), kDeGold);

  // An emptied list: the session's layout becomes its only entry, drawn
  // without waiting for anything to expose the tile: its flag, and no dots
  // for a list of one.
  kbd.home.write(".config/quorKeyboardLayout/config", "layouts = ,\n");
  kbd.program->signal(SIGHUP);
  EXPECT_TRUE(kbd.x.wait_capture(kbd.tile, [](const Image& i) {
    return i.pixel(48, 50) == kDeGold && i.pixel(45, 81) != kDim && i.pixel(51, 81) != kGreen;
  }));
}

// A setxkbmap that never answers is killed after its time, said once, and
// leaves the tile free to close.
TEST(KeyboardDock, AHungSetxkbmapIsCutShortAndTheTileStillCloses) {
  Running kbd({}, "us", {}, test::Setxkbmap::hung);
  ASSERT_TRUE(kbd.tile) << kbd.program->stderr_text();
  const std::string timed_out = "quorKeyboardLayout: setxkbmap -query timed out\n";
  ASSERT_TRUE(kbd.program->wait_for_stderr(timed_out));
  // The start-up query and the loop's first; then a change of the layout
  // asks again, and hangs again.
  ASSERT_TRUE(wait_until([&] { return kbd.stand_ins.hung_pids().size() == 2; }));
  set_session_layout("fr");
  ASSERT_TRUE(wait_until([&] { return kbd.stand_ins.hung_pids().size() == 3; }));

  kbd.x.send_delete(kbd.tile);
  EXPECT_EQ(kbd.program->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  const std::string err = kbd.program->stderr_text();
  EXPECT_TRUE(err.ends_with("quorKeyboardLayout: exiting\n")) << err;
  EXPECT_EQ(err.find(timed_out), err.rfind(timed_out)) << err;
  for (const pid_t pid : kbd.stand_ins.hung_pids())
    EXPECT_TRUE(wait_until([&] { return process_gone(pid); })) << pid;
}

// What the watch relies on: setxkbmap keeps the layout it sets in the
// root's _XKB_RULES_NAMES (rules, model, layout, variant, options), and
// -query answers from it.
TEST(KeyboardDock, SetxkbmapKeepsTheLayoutInTheRootProperty) {
  XClient x;
  set_session_layout("de", "nodeadkeys");
  const auto names = x.property(x.root(), "_XKB_RULES_NAMES");
  ASSERT_TRUE(names);
  const auto values = names->strings();
  ASSERT_GE(values.size(), 4u);
  EXPECT_EQ(values[2], "de");
  EXPECT_EQ(values[3], "nodeadkeys");
  EXPECT_EQ(session_layout(), (LayoutSpec{"de", "nodeadkeys"}));
}

}  // namespace
}  // namespace quor::keyboard
