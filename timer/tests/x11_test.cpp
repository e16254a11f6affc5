// quorTimer started as a user starts it, under Fluxbox, seen from another
// client: the tile's properties and place in the slit, the exact idle face,
// both reloads (the middle click writes a missing file, SIGHUP only reads),
// configured click commands, and every way the program ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"
#include "timer/face.hpp"
#include "timer/settings.hpp"

namespace quor::test {
namespace {

using timer::TimerConfig;
using namespace std::chrono_literals;

constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;
const std::string kFont = kTestFontPath;

ProgramOptions timer_options(Home& home, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"--font", kFont});
  return {.args = std::move(args), .env = {{"TZ", "UTC0"}}, .home = &home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quortimer", kDefaultTimeout, true);
}

Image idle_face(std::uint32_t size, const TimerConfig& config = {}) {
  PixelBuffer buffer(size, size, true);
  timer::draw_timer_face(buffer, test_font(), config.palette, timer::Idle{}, timer::Now::read(),
                         true);
  return image_of(buffer);
}

bool shows(XClient& x, xcb_window_t tile, const Image& expected) {
  return x.wait_capture(tile, [&](const Image& i) { return i.pixels == expected.pixels; })
      .has_value();
}

TEST(TimerDock, PropertiesSlitAndIdleFace) {
  x_server({.fluxbox = true});
  Home home;
  Program timer("quorTimer", timer_options(home, {"--size", "64", "--dock", "3"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quortimer");
  EXPECT_EQ(wm_class->class_name, "quorTimer");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorTimer");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(x.wait_in_slit(*tile));
  EXPECT_EQ(x.geometry(*tile)->width, 64);
  EXPECT_TRUE(shows(x, *tile, idle_face(64))) << timer.stderr_text();
  EXPECT_TRUE(timer.wait_for_stderr("quorTimer: running (64x64)\n"));
  EXPECT_NE(timer.stderr_text().find("quorTimer: using font " + kFont + "\n"), std::string::npos);
}

TEST(TimerDock, ReloadsAndTheMissingFile) {
  x_server({.fluxbox = true});
  Home home;
  Program timer("quorTimer", timer_options(home, {"--quiet", "--importance", "critical"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(shows(x, *tile, idle_face(96)));
  const auto config = home.config_dir() / "quorTimer" / "config";

  // The middle click writes the running settings first, whatever quiet says.
  x.click(*tile, 2);
  ASSERT_TRUE(
      timer.wait_for_stderr("quorTimer: wrote default config to " + config.string() + "\n"));
  EXPECT_NE(home.read(".config/quorTimer/config").find("\nimportance = critical\n"),
            std::string::npos);
  EXPECT_TRUE(std::filesystem::is_directory(config.parent_path() / "sounds"));

  // A changed file shows at the next reload of either kind; the existing
  // file is never written again.
  home.write(".config/quorTimer/config", "color = 255, 0, 0\n");
  TimerConfig red;
  red.color = {255, 0, 0};
  red.palette = resolve_palette(red);
  timer.signal(SIGHUP);
  EXPECT_TRUE(shows(x, *tile, idle_face(96, red)));
  home.write(".config/quorTimer/config", "dim_color = 0, 0, 255\n");
  x.click(*tile, 2);
  TimerConfig blue;
  blue.dim_color = {0, 0, 255};
  blue.palette = resolve_palette(blue);
  EXPECT_TRUE(shows(x, *tile, idle_face(96, blue)));
  EXPECT_EQ(home.read(".config/quorTimer/config"), "dim_color = 0, 0, 255\n");
  const std::string err = timer.stderr_text();
  EXPECT_EQ(err.find("config reloaded"), std::string::npos);
  EXPECT_EQ(err.find("wrote default config"), err.rfind("wrote default config"));
}

TEST(TimerDock, SighupOnlyReads) {
  x_server({.fluxbox = true});
  Home home;
  Program timer("quorTimer", timer_options(home, {"--size", "64"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(timer.wait_for_stderr("running (64x64)"));
  timer.signal(SIGHUP);
  EXPECT_TRUE(timer.wait_for_stderr("quorTimer: config reloaded (SIGHUP)\n"));
  EXPECT_FALSE(home.exists(".config/quorTimer"));
  x.click(*tile, 2);
  EXPECT_TRUE(timer.wait_for_stderr("quorTimer: config reloaded\n"));
  EXPECT_NE(home.read(".config/quorTimer/config").find("\nsize = 64\n"), std::string::npos);
}

TEST(TimerDock, ConfiguredClickCommandsInIdle) {
  x_server({.fluxbox = true});
  Home home;
  home.write(".config/quorTimer/config",
             "left_click = echo left >> clicks\nmiddle_click = echo middle >> clicks\n"
             "right_click = echo right >> clicks\n");
  Program timer("quorTimer", timer_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  for (int button : {1, 2, 3}) x.click(*tile, button);
  EXPECT_TRUE(wait_until([&] { return home.read("clicks").size() == 18; }));
  EXPECT_NE(home.read("clicks").find("middle\n"), std::string::npos);
  EXPECT_EQ(timer.stderr_text().find("config reloaded"), std::string::npos);
}

TEST(TimerDock, EveryWayOutEndsWithStatusZero) {
  x_server({.fluxbox = true});
  for (const std::string way : {"close", "destroy", "SIGTERM", "SIGINT"}) {
    SCOPED_TRACE(way);
    Home home;
    Program timer("quorTimer", timer_options(home));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << timer.stderr_text();
    ASSERT_TRUE(shows(x, *tile, idle_face(96)));
    if (way == "close") {
      x.send_delete(*tile);
    } else if (way == "destroy") {
      xcb_destroy_window(x.connection(), *tile);
      x.sync();
    } else {
      timer.signal(way == "SIGTERM" ? SIGTERM : SIGINT);
    }
    EXPECT_EQ(timer.wait_exit(), kOk);
    const std::string err = timer.stderr_text();
    EXPECT_EQ(err.find("exiting"), std::string::npos);
    EXPECT_EQ(err.find("Error"), std::string::npos) << err;
  }
}

// ---------------------------------------------------------------------------
// Timers through the popups, with a stand-in player.

// A player that notes its arguments and pid beside itself and plays (sleeps)
// for 60 s; the sounds directory holds empty files named as sounds.
class StandInPlayer {
 public:
  explicit StandInPlayer(Home& home) : home_(home) {
    dir_.write("myplayer",
               "#!/bin/sh\necho \"$*\" >> \"${0%/*}/log\"\necho $$ >> \"${0%/*}/pids\"\n"
               "exec /bin/sleep 60\n",
               std::filesystem::perms::owner_all);
    for (const char* name : {"default.ogg", "low.wav", "critical.mp3"})
      home.write(std::string(".config/quorTimer/sounds/") + name, "");
  }
  std::string command() const { return (dir_.path() / "myplayer").string(); }
  std::string log() const { return dir_.read("log"); }
  std::vector<pid_t> pids() const {
    std::vector<pid_t> out;
    std::istringstream in(dir_.read("pids"));
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }
  std::string sound(const char* name) const {
    return (home_.config_dir() / "quorTimer" / "sounds" / name).string();
  }

 private:
  Home& home_;
  TempDir dir_{"quor-timer-player"};
};

// Gone, or a zombie no longer ours.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile, int height) {
  return x.find_window_if([&](xcb_window_t w) {
    if (w == tile || x.string_property(w, "WM_NAME") != "quorTimer" || !x.viewable(w)) return false;
    const auto at = x.geometry(w);
    return at && at->height == height &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile};
  });
}

void type(XClient& x, xcb_window_t window, std::string_view text) {
  for (char c : text) x.key(window, static_cast<std::uint32_t>(static_cast<unsigned char>(c)));
}

// Time field focused, the "5" erased.
void clear_time_field(XClient& x, xcb_window_t popup) {
  x.key(popup, 0xff08);  // BackSpace
}

// A left click on the tile, then the set-timer popup focused, its time
// field emptied.
std::optional<xcb_window_t> open_setup_emptied(XClient& x, xcb_window_t tile) {
  x.click(tile, 1);
  auto setup = find_popup(x, tile, 340);
  if (!setup || !x.wait_focused(*setup)) return std::nullopt;
  clear_time_field(x, *setup);
  return setup;
}

// Sets a timer as a user does: the popup opened, its field emptied, `time`
// typed and Enter; true once the popup has closed.
bool start_timer(XClient& x, xcb_window_t tile, std::string_view time) {
  auto setup = open_setup_emptied(x, tile);
  if (!setup) return false;
  type(x, *setup, time);
  x.key(*setup, 0xff0d);
  return x.wait_gone(*setup);
}

TEST(TimerDock, CountdownThroughThePopupToTheAlertAndDismiss) {
  x_server({.fluxbox = true});
  Home home;
  StandInPlayer player(home);
  Program timer("quorTimer", timer_options(home, {"--player", player.command()}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(shows(x, *tile, idle_face(96)));

  x.click(*tile, 1);
  auto setup = find_popup(x, *tile, 340);
  ASSERT_TRUE(setup) << timer.stderr_text();
  EXPECT_EQ(x.geometry(*setup)->width, 460);
  EXPECT_EQ(x.cardinals(*setup, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
  EXPECT_EQ(x.cardinals(*setup, "WM_PROTOCOLS"),
            std::vector<std::uint32_t>{x.atom("WM_DELETE_WINDOW")});
  ASSERT_TRUE(x.wait_focused(*setup));
  // A second left click on the tile opens no second popup.
  x.click(*tile, 1);
  clear_time_field(x, *setup);
  type(x, *setup, "0:02");
  x.key(*setup, 0xff09);  // Tab to the message
  type(x, *setup, "Tea");
  x.key(*setup, 0xff0d);  // Enter: Start
  EXPECT_TRUE(x.wait_gone(*setup)) << timer.stderr_text();

  // The deadline: the sound of Normal and the alert, its height for one line.
  auto alert = find_popup(x, *tile, 214);
  ASSERT_TRUE(alert) << timer.stderr_text();
  EXPECT_EQ(x.geometry(*alert)->width, 440);
  ASSERT_TRUE(wait_until([&] { return player.pids().size() == 1; })) << timer.stderr_text();
  EXPECT_EQ(player.log(), player.sound("default.ogg") + "\n");
  // "Stop Sound" active while the sound plays.
  auto active =
      x.wait_capture(*alert, [](const Image& i) { return i.pixel(195, 165) == 0x003300; });
  EXPECT_TRUE(active);
  // The tile blinks: the flash and the black tile both show.
  EXPECT_TRUE(x.wait_capture(*tile, [](const Image& i) { return i.pixel(10, 90) == 0x00ff00; }));
  EXPECT_TRUE(x.wait_capture(*tile, [](const Image& i) { return i.pixel(10, 90) == 0x000000; }));

  // "s" stops and reaps the player; the popup stays, its first button silent.
  ASSERT_TRUE(x.wait_focused(*alert));
  x.key(*alert, 's');
  EXPECT_TRUE(wait_until([&] { return process_gone(player.pids()[0]); }));
  EXPECT_TRUE(x.wait_capture(*alert, [](const Image& i) { return i.pixel(195, 165) == 0; }));
  EXPECT_TRUE(x.viewable(*alert));
  // Enter dismisses: the tile is idle again.
  x.key(*alert, 0xff0d);
  EXPECT_TRUE(x.wait_gone(*alert));
  EXPECT_TRUE(shows(x, *tile, idle_face(96)));
  EXPECT_EQ(player.pids().size(), 1u);
}

TEST(TimerDock, EscapeClosesTheSetupAndInvalidTimesKeepIt) {
  x_server({.fluxbox = true});
  Home home;
  Program timer("quorTimer", timer_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  x.click(*tile, 3);  // no timer yet: the right button opens the popup too
  auto setup = find_popup(x, *tile, 340);
  ASSERT_TRUE(setup) << timer.stderr_text();
  ASSERT_TRUE(x.wait_focused(*setup));
  type(x, *setup, "x");
  x.key(*setup, 0xff0d);
  EXPECT_TRUE(timer.wait_for_stderr("quorTimer: invalid countdown time: 5x\n"));
  EXPECT_TRUE(x.viewable(*setup));
  // Other buttons and a lost focus close nothing.
  x.click(*setup, 5, 5, 3);
  x.focus(*tile);
  x.sync();
  EXPECT_TRUE(x.viewable(*setup));
  x.focus(*setup);
  ASSERT_TRUE(x.wait_focused(*setup));
  x.key(*setup, 0xff1b);
  EXPECT_TRUE(x.wait_gone(*setup));
  // The window manager's close request closes it as well.
  x.click(*tile, 1);
  setup = find_popup(x, *tile, 340);
  ASSERT_TRUE(setup);
  x.send_delete(*setup);
  EXPECT_TRUE(x.wait_gone(*setup));
  EXPECT_TRUE(timer.running());
}

TEST(TimerDock, CriticalRepeatsAndEveryStopReapsThePlayer) {
  x_server({.fluxbox = true});
  Home home;
  // A paplay that ends at once: started three times in a row.
  TempDir dir("quor-timer-quick");
  dir.write("paplay", "#!/bin/sh\necho \"$*\" >> \"${0%/*}/log\"\n",
            std::filesystem::perms::owner_all);
  home.write(".config/quorTimer/sounds/critical.wav", "");
  Program timer("quorTimer", {.args = {"--font", kFont, "--importance", "critical"},
                              // Only the stand-in: detection must find it.
                              .env = {{"TZ", "UTC0"}, {"PATH", dir.path().string()}},
                              .home = &home});
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  auto setup = open_setup_emptied(x, *tile);
  ASSERT_TRUE(setup) << timer.stderr_text();
  type(x, *setup, "0:00");
  x.click(*setup, 360, 300, 1);  // Start
  auto alert = find_popup(x, *tile, 214);
  ASSERT_TRUE(alert) << timer.stderr_text();
  const std::string sound = (home.config_dir() / "quorTimer/sounds/critical.wav").string();
  EXPECT_TRUE(wait_until([&] {
    return dir.read("log") == sound + "\n" + sound + "\n" + sound + "\n";
  })) << dir.read("log");
  // The middle button cancels: CANCEL, the alert closed.
  x.click(*tile, 2);
  EXPECT_TRUE(x.wait_gone(*alert));
  PixelBuffer cancel(96, 96, true);
  timer::draw_timer_face(cancel, test_font(), Palette{}, timer::Done{}, timer::Now::read(), true);
  EXPECT_TRUE(shows(x, *tile, image_of(cancel)));
  EXPECT_TRUE(shows(x, *tile, idle_face(96)));
}

// Closed by the window manager, or killed outright (no destructor runs):
// either way the player goes with the program.
TEST(TimerDock, EndingWhileASoundPlaysLeavesNoPlayer) {
  struct Case {
    const char* how;
    bool killed;
  };
  for (const Case c : {Case{"closed", false}, Case{"killed", true}}) {
    SCOPED_TRACE(c.how);
    x_server({.fluxbox = true});
    Home home;
    StandInPlayer player(home);
    Program timer("quorTimer", timer_options(home, {"--player", player.command() + " -q"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << timer.stderr_text();
    ASSERT_TRUE(x.wait_in_slit(*tile));
    x.click(*tile, 1);
    auto setup = find_popup(x, *tile, 340);
    ASSERT_TRUE(setup);
    x.click(*setup, 100, 150, 1);  // Low
    x.click(*setup, 100, 100, 1);  // the time field
    ASSERT_TRUE(x.wait_focused(*setup));
    clear_time_field(x, *setup);
    type(x, *setup, "0:00");
    x.key(*setup, 0xff0d);
    ASSERT_TRUE(wait_until([&] { return player.pids().size() == 1; })) << timer.stderr_text();
    EXPECT_EQ(player.log(), "-q " + player.sound("low.wav") + "\n") << timer.stderr_text();
    ASSERT_FALSE(process_gone(player.pids()[0]));
    // The alert shown first: Fluxbox loses track of a window whose client
    // goes while it is still mapping it, and then ignores the next window
    // with that id (the next program's, on this server).
    ASSERT_TRUE(find_popup(x, *tile, 214)) << timer.stderr_text();
    if (c.killed) {
      timer.signal(SIGKILL);
      EXPECT_EQ(timer.wait_exit(), (ExitStatus{.code = -1, .signal = SIGKILL}));
    } else {
      x.send_delete(*tile);
      EXPECT_EQ(timer.wait_exit(), kOk);
      EXPECT_EQ(timer.stderr_text().find("exiting"), std::string::npos);
    }
    EXPECT_TRUE(wait_until([&] { return process_gone(player.pids()[0]); }));
    ASSERT_TRUE(x.wait_gone(*tile));
  }
}

TEST(TimerDock, PauseResumeAndRestartOnTheTile) {
  x_server({.fluxbox = true});
  Home home;
  Program timer("quorTimer", timer_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(start_timer(x, *tile, "90")) << timer.stderr_text();
  // Paused: the frozen face shows PAUSED and 1:30:00 or a second less.
  x.click(*tile, 1);
  auto paused_face = [](std::chrono::seconds left) {
    PixelBuffer b(96, 96, true);
    timer::TimerSpec spec{"1h 30m countdown",       "", "90", 5400s, timer::TimerMode::Countdown,
                          timer::Importance::Normal};
    timer::draw_timer_face(b, test_font(), Palette{}, timer::Paused{left, spec}, timer::Now::read(),
                           true);
    return image_of(b);
  };
  // Whole seconds left as a paused face shows them: within a few seconds
  // of the whole length.
  std::vector<Image> near_start;
  for (auto left = 5399s; left >= 5390s; --left) near_start.push_back(paused_face(left));
  auto paused_near_start = [&] {
    return x.wait_capture(*tile, [&](const Image& i) {
      for (const Image& face : near_start)
        if (i.pixels == face.pixels) return true;
      return false;
    });
  };
  EXPECT_TRUE(paused_near_start()) << timer.stderr_text();
  // Resumed, cancelled, then restarted by the right button with its whole
  // length, and paused again.
  x.click(*tile, 1);
  x.click(*tile, 2);
  PixelBuffer cancel(96, 96, true);
  timer::draw_timer_face(cancel, test_font(), Palette{}, timer::Done{}, timer::Now::read(), true);
  EXPECT_TRUE(shows(x, *tile, image_of(cancel)));
  x.click(*tile, 3);
  x.click(*tile, 1);
  EXPECT_TRUE(paused_near_start()) << timer.stderr_text();
  x.send_delete(*tile);
  EXPECT_EQ(timer.wait_exit(), kOk);
}

// An alert that comes while the set-timer popup is open (a timer restarted
// by the right button from it) opens clear of it: its fields and buttons
// stay in sight and in reach.
TEST(TimerDock, AlertClearOfTheOpenSetTimerPopup) {
  x_server({.fluxbox = true});
  Home home;
  Program timer("quorTimer", timer_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(start_timer(x, *tile, "0:01")) << timer.stderr_text();
  auto alert = find_popup(x, *tile, 214);
  ASSERT_TRUE(alert) << timer.stderr_text();
  x.key(*alert, 0xff0d);  // Dismiss
  ASSERT_TRUE(x.wait_gone(*alert));

  // The set-timer popup open, and the last timer restarted under it.
  x.click(*tile, 1);
  auto setup = find_popup(x, *tile, 340);
  ASSERT_TRUE(setup) << timer.stderr_text();
  x.click(*tile, 3);
  alert = find_popup(x, *tile, 214);
  ASSERT_TRUE(alert) << timer.stderr_text();
  ASSERT_TRUE(x.viewable(*setup));
  // With the slit at the bottom right the alert finds no room beside the
  // tile and goes beside the set-timer popup instead.
  const Geometry screen{0, 0, 1280, 1024};
  const auto setup_at = expect_popup_next_to_tile(x, *setup, *tile, screen);
  ASSERT_TRUE(setup_at);
  std::optional<Geometry> alert_at;
  ASSERT_TRUE(wait_until([&] {
    alert_at = x.frame_rect(*alert);
    return alert_at && alert_at->x >= 0 && alert_at->y >= 0 &&
           alert_at->x + alert_at->width <= 1280 && alert_at->y + alert_at->height <= 1024;
  }));
  const bool meet =
      setup_at->x < alert_at->x + alert_at->width && alert_at->x < setup_at->x + setup_at->width &&
      setup_at->y < alert_at->y + alert_at->height && alert_at->y < setup_at->y + setup_at->height;
  EXPECT_FALSE(meet) << "set-timer " << setup_at->x << "," << setup_at->y << " alert "
                     << alert_at->x << "," << alert_at->y;
  x.send_delete(*tile);
  EXPECT_EQ(timer.wait_exit(), kOk);
}

TEST(TimerBare, PopupsBesideTheTileFocusedAndClosedTheirOwnWays) {
  // No window manager: the popups stay where the program puts them.
  XServer server({.fluxbox = false, .width = 1280, .height = 1024});
  XClient x(server.display());
  Home home;
  ProgramOptions options = timer_options(home);
  options.display = server.display();
  options.env["PATH"] = "/nonexistent";  // no player to find
  Program timer("quorTimer", options);
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << timer.stderr_text();
  ASSERT_TRUE(timer.wait_for_stderr("running (96x96)"));

  // Below the tile at (0, 0), pushed right to the screen's edge; the
  // border in the dim colour (geometry() is the inside corner).
  x.click(*tile, 1);
  auto setup = find_popup(x, *tile, 340);
  ASSERT_TRUE(setup) << timer.stderr_text();
  auto at = x.geometry(*setup);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x - 1, 0);
  EXPECT_EQ(at->y - 1, 96 + 4);
  EXPECT_EQ(x.capture_screen({at->x - 1, at->y, 1, 1})->pixel(0, 0), 0x00c800u);
  EXPECT_TRUE(x.wait_focused(*setup));

  const auto start_now = [&] { ASSERT_TRUE(start_timer(x, *tile, "0:00")); };
  const auto alert_opened = [&] {
    auto alert = find_popup(x, *tile, 214);
    EXPECT_TRUE(alert) << timer.stderr_text();
    return alert;
  };
  x.key(*setup, 0xff1b);
  ASSERT_TRUE(x.wait_gone(*setup));

  // The alert: the same place, the main colour's border, the focus; silent
  // from the start.
  start_now();
  auto alert = alert_opened();
  ASSERT_TRUE(alert);
  at = x.geometry(*alert);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->x - 1, 0);
  EXPECT_EQ(at->y - 1, 96 + 4);
  EXPECT_EQ(x.capture_screen({at->x - 1, at->y, 1, 1})->pixel(0, 0), 0x00ff00u);
  EXPECT_TRUE(x.wait_focused(*alert));
  EXPECT_TRUE(timer.wait_for_stderr("quorTimer: no audio player found\n"));
  EXPECT_TRUE(x.wait_capture(*alert, [](const Image& i) { return i.pixel(195, 165) == 0; }));
  // The Dismiss button.
  x.click(*alert, 320, 170, 1);
  EXPECT_TRUE(x.wait_gone(*alert));
  EXPECT_TRUE(shows(x, *tile, idle_face(96)));
  // The window manager's close.
  start_now();
  alert = alert_opened();
  ASSERT_TRUE(alert);
  x.send_delete(*alert);
  EXPECT_TRUE(x.wait_gone(*alert));
  EXPECT_TRUE(shows(x, *tile, idle_face(96)));
  // Escape.
  start_now();
  alert = alert_opened();
  ASSERT_TRUE(alert);
  ASSERT_TRUE(x.wait_focused(*alert));
  x.key(*alert, 0xff1b);
  EXPECT_TRUE(x.wait_gone(*alert));
  EXPECT_TRUE(timer.running());
}

}  // namespace
}  // namespace quor::test
