// quorPowerControl started as a user starts it, under Fluxbox, with a PATH
// of its own: the real sh and which, and stand-ins for the lock and suspend
// programs that log their runs. The tile as drawn for each icon, the clicks,
// the middle-click file, SIGHUP and the close request.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>
#include <vector>

#include "power/settings.hpp"
#include "power/tile.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using power::PowerConfig;

constexpr ExitStatus kOk{.code = 0, .signal = 0};

// Our own drawing of the tile for settings text, as the server shows it.
Image expected_tile(std::uint32_t size, std::string_view settings_text) {
  const PowerConfig config = settings::parse(power::power_settings(), settings_text);
  PixelBuffer buffer(size, size, true);
  power::draw_power_tile(buffer, test_font(), config);
  return image_of(buffer);
}

ProgramOptions power_options(Home& home, const StandIns& tools, std::vector<std::string> args) {
  args.insert(args.begin(), {"--font", kTestFontPath});
  return {.args = std::move(args), .env = {{"PATH", tools.path()}}, .home = &home};
}

// The next test must not find this tile again while the server drops it.
void stop(Program& program, XClient& x, xcb_window_t tile) {
  program.stop();
  EXPECT_TRUE(x.wait_gone(tile));
}

std::optional<xcb_window_t> find_tile(XClient& x, Program& program) {
  auto tile = x.find_window("quorpowercontrol", kDefaultTimeout, true);
  EXPECT_TRUE(tile) << program.stderr_text();
  return tile;
}

TEST(PowerDock, PowerIconClicksAndClose) {
  x_server({.fluxbox = true});
  Home home;
  const StandIns tools{"i3lock", "slock", "systemctl", "loginctl"};
  Program power("quorPowerControl", power_options(home, tools, {"--dock", "1"}));
  XClient x;
  auto tile = find_tile(x, power);
  ASSERT_TRUE(tile);
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorpowercontrol");
  EXPECT_EQ(wm_class->class_name, "quorPowerControl");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorPowerControl");
  EXPECT_TRUE(x.wait_in_slit(*tile));
  const Image drawn = expected_tile(96, "");
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return i.pixels == drawn.pixels; }))
      << power.stderr_text();
  EXPECT_TRUE(power.wait_for_stderr(
      "quorPowerControl: running (96x96, lock: i3lock, right-click: systemctl suspend)\n"));
  EXPECT_EQ(power.stderr_text(),
            std::string("quorPowerControl: auto-detected lock command: i3lock\n"
                        "quorPowerControl: auto-detected right-click command: systemctl suspend\n"
                        "quorPowerControl: using font ") +
                kTestFontPath +
                "\nquorPowerControl: running (96x96, lock: i3lock, right-click: systemctl "
                "suspend)\n");

  x.click(*tile, 1);
  x.click(*tile, 4);  // the wheel does nothing
  x.click(*tile, 5);
  x.click(*tile, 3);
  EXPECT_TRUE(wait_until([&] { return tools.runs() == "i3lock \nsystemctl suspend\n"; }))
      << tools.logged();
  // A press on the frame never reaches the program (the right button there
  // would open the slit's menu); the right click after them is the proof
  // that they were handled before it.
  x.click(*tile, 1, 1, 1);
  x.click(*tile, 94, 50, 1);
  x.click(*tile, 3);
  const std::string three = "i3lock \nsystemctl suspend\nsystemctl suspend\n";
  EXPECT_TRUE(wait_until([&] { return tools.runs() == three; })) << tools.logged();

  x.send_delete(*tile);
  EXPECT_EQ(power.wait_exit(), kOk);
  EXPECT_TRUE(power.stderr_text().ends_with("quorPowerControl: exiting\n"));
  EXPECT_TRUE(x.wait_gone(*tile));
  EXPECT_EQ(tools.runs(), three);
}

TEST(PowerDock, MiddleClickWritesTheFileOnceAndSighupKeepsTheCommands) {
  x_server({.fluxbox = true});
  Home home;
  const StandIns tools{"slock", "zzz"};
  Program power("quorPowerControl", power_options(home, tools, {"--size", "64", "--icon", "lock"}));
  XClient x;
  auto tile = find_tile(x, power);
  ASSERT_TRUE(tile);
  const Image padlock = expected_tile(64, "icon = lock\n");
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return i.pixels == padlock.pixels; }))
      << power.stderr_text();
  ASSERT_TRUE(
      power.wait_for_stderr("quorPowerControl: running (64x64, lock: slock, right-click: zzz)\n"));

  // No settings file: the middle click writes it, without the lists of
  // programs found, and reloads; a second middle click only reloads.
  const std::string path = (home.path() / ".config/quorPowerControl/config").string();
  x.click(*tile, 2);
  EXPECT_TRUE(power.wait_for_stderr("quorPowerControl: wrote default config to " + path +
                                    "\nquorPowerControl: config reloaded\n"))
      << power.stderr_text();
  const std::string text = home.read(".config/quorPowerControl/config");
  EXPECT_EQ(text.find("Auto-detected"), std::string::npos) << text;
  EXPECT_NE(text.find("\nicon = lock\n"), std::string::npos) << text;
  x.click(*tile, 2);
  EXPECT_TRUE(wait_until([&] {
    const std::string err = power.stderr_text();
    return err.ends_with("quorPowerControl: config reloaded\nquorPowerControl: config reloaded\n");
  })) << power.stderr_text();
  EXPECT_EQ(power.stderr_text().find("wrote default config", power.stderr_text().find("wrote") + 1),
            std::string::npos);

  // SIGHUP: the theme follows the file (the command line's --icon still
  // wins over it), the lock and right-click commands do not.
  home.write(".config/quorPowerControl/config",
             "theme = zenburn\nlock_command = i3lock\nright_click = loginctl suspend\n"
             "middle_click = slock -m\n");
  power.signal(SIGHUP);
  const Image zenburn = expected_tile(64, "icon = lock\ntheme = zenburn\n");
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return i.pixels == zenburn.pixels; }))
      << power.stderr_text();
  EXPECT_TRUE(power.wait_for_stderr("quorPowerControl: config reloaded (SIGHUP)\n"));
  x.click(*tile, 1);
  x.click(*tile, 3);
  x.click(*tile, 2);  // the file's middle-click command now, no reload
  EXPECT_TRUE(wait_until([&] { return tools.runs() == "slock \nslock -m\nzzz \n"; }))
      << tools.logged();
  EXPECT_EQ(home.read(".config/quorPowerControl/config").find("# Icon style"), std::string::npos)
      << "SIGHUP never writes the file";
  stop(power, x, *tile);
}

TEST(PowerDock, IconFromTheFileAndQuietWithoutCommands) {
  x_server({.fluxbox = true});
  Home home;
  StandIns tools;
  home.write(".config/quorPowerControl/config", "icon = lock\nsize = 128\nquiet = true\n");
  Program power("quorPowerControl", power_options(home, tools, {}));
  XClient x;
  auto tile = find_tile(x, power);
  ASSERT_TRUE(tile);
  const Image padlock = expected_tile(128, "icon = lock\n");
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return i.pixels == padlock.pixels; }));

  // Nothing found: the clicks do nothing; the file changed to the power
  // icon shows at the next SIGHUP.
  x.click(*tile, 1);
  x.click(*tile, 3);
  home.write(".config/quorPowerControl/config", "size = 128\nquiet = true\n");
  power.signal(SIGHUP);
  const Image ring = expected_tile(128, "");
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return i.pixels == ring.pixels; }));
  x.send_delete(*tile);
  EXPECT_EQ(power.wait_exit(), kOk);
  EXPECT_EQ(power.stderr_text(), "") << "quiet says nothing";
  EXPECT_TRUE(x.wait_gone(*tile));
  EXPECT_EQ(tools.logged(), "");
}

}  // namespace
}  // namespace quor::test
