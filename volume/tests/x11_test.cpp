// quorVolume started as a user starts it, under Xvfb and Fluxbox, over the
// real mixers of tests/mixers.hpp: the level shown is the mixer's, and the
// buttons, the bar, the wheel and the keys change the real mixer (read back
// with its own program); the mute look; the verbose lines; no mixer; a
// query that hangs (a stand-in), cut off after its time-out; changes that
// never wait for one another, over slow commands of the user's own; and the
// sound server's event stream in place of a reading every second.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"
#include "volume/tests/mixers.hpp"

namespace quor::volume {
namespace {

using namespace quor::test;
using test::MixerServer;
using test::StandIns;

constexpr std::uint32_t kMain = 0x00ff00;  // as captured: 0xRRGGBB
constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFaint = 0x004600;  // dim at 0.35

// Tile points at 96 px: the buttons' middles, and the bar.
constexpr int kPlus[] = {76, 16};
constexpr int kMute[] = {76, 48};
constexpr int kMinus[] = {76, 80};

struct Running {
  Home home;
  std::optional<MixerServer> server;
  StandIns bin;
  std::optional<Program> program;
  XClient x;
  xcb_window_t tile = 0;

  Running(std::optional<MixerServer::Kind> kind, std::vector<std::string> args,
          const std::function<void(StandIns&)>& prepare = {}, std::string_view config = {}) {
    x_server({.fluxbox = true});
    if (kind) server.emplace(*kind, home);
    if (prepare) prepare(bin);
    if (!config.empty()) home.write(".config/quorVolume/config", config);
    args.insert(args.begin(), {"--font", kTestFontPath});
    program.emplace(
        "quorVolume",
        ProgramOptions{.args = std::move(args),
                       .env = server ? server->env() : std::map<std::string, std::string>{},
                       .path_prepend = {bin.dir()},
                       .home = &home});
    auto found = x.find_window("quorvolume", kDefaultTimeout, true);
    EXPECT_TRUE(found) << program->stderr_text();
    if (found) tile = *found;
  }

  bool shows(int px, int py, std::uint32_t colour, std::chrono::milliseconds timeout = 10s) {
    return x
        .wait_capture(
            tile, [&](const Image& i) { return i.pixel(px, py) == colour; }, timeout)
        .has_value();
  }
  // Waits until the bar shows the level (at 96 px): filled at its top row,
  // black two rows above.
  bool shows_level(int level, std::chrono::milliseconds timeout = 10s) {
    const int top = static_cast<int>(66.5 - level * 0.58) + 1;
    return x
        .wait_capture(
            tile,
            [&](const Image& i) { return i.pixel(30, top) == kMain && i.pixel(30, top - 2) == 0; },
            timeout)
        .has_value();
  }
  // Waits until the mixer's own program says `needle`.
  bool mixer_says(std::string_view needle, std::chrono::milliseconds timeout = 10s) {
    return wait_until([&] { return server->sink().find(needle) != std::string::npos; }, timeout,
                      50ms);
  }
  void click(const int (&at)[2], int button = 1) { x.click(tile, at[0], at[1], button); }
};

// The program's children whose command line holds `word` (as one of its
// words).
std::vector<pid_t> children_running(pid_t parent, std::string_view word) {
  std::vector<pid_t> found;
  const std::string task = "/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent);
  std::ifstream children(task + "/children");
  pid_t child = 0;
  while (children >> child) {
    std::ifstream cmdline("/proc/" + std::to_string(child) + "/cmdline");
    std::string arg;
    while (std::getline(cmdline, arg, '\0'))
      if (arg == word) {
        found.push_back(child);
        break;
      }
  }
  return found;
}

// Gone, or a zombie waiting for whoever adopted it.
bool ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  return !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
}

std::size_t count(std::string_view text, std::string_view needle) {
  std::size_t n = 0;
  for (auto at = text.find(needle); at != std::string_view::npos; at = text.find(needle, at + 1))
    ++n;
  return n;
}

TEST(VolumeDock, PipeWireLevelShownAndChangedByButtonsBarAndWheel) {
  Running v(MixerServer::Kind::pipewire, {"--verbose", "--dock", "3"});
  ASSERT_TRUE(v.tile);
  EXPECT_TRUE(v.x.wait_in_slit(v.tile));
  EXPECT_EQ(v.x.wm_class(v.tile)->class_name, "quorVolume");
  EXPECT_EQ(v.x.cardinals(v.tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  ASSERT_TRUE(v.server->run({"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", "45%"}));

  // The mixer's level, on the bar and in the verbose line.
  ASSERT_TRUE(v.shows_level(45)) << v.program->stderr_text();
  EXPECT_TRUE(
      v.program->wait_for_stderr("quorVolume: level Some(45) muted false mic muted None\n"));
  EXPECT_TRUE(v.program->stderr_text().starts_with(
      std::string("quorVolume: using font ") + kTestFontPath +
      "\nquorVolume: mixer backend: wpctl\nquorVolume: running (96x96)\n"))
      << v.program->stderr_text();

  v.click(kPlus);
  EXPECT_TRUE(v.mixer_says("Volume: 0.50")) << v.server->sink();
  EXPECT_TRUE(v.shows_level(50));
  v.click(kMinus);
  EXPECT_TRUE(v.mixer_says("Volume: 0.45")) << v.server->sink();

  // The bar: y 9 is 95 %; the wheel steps from there.
  v.x.click(v.tile, 20, 9, 1);
  EXPECT_TRUE(v.mixer_says("Volume: 0.95")) << v.server->sink();
  EXPECT_TRUE(v.shows_level(95));
  v.x.click(v.tile, 48, 48, 5);
  EXPECT_TRUE(v.mixer_says("Volume: 0.90")) << v.server->sink();
  v.x.click(v.tile, 48, 48, 4);
  EXPECT_TRUE(v.mixer_says("Volume: 0.95")) << v.server->sink();

  // Mute: the fill faint, the speaker lit, back with another click.
  v.click(kMute);
  EXPECT_TRUE(v.mixer_says("[MUTED]")) << v.server->sink();
  EXPECT_TRUE(v.shows(30, 60, kFaint));
  EXPECT_TRUE(v.shows(66, 48, kMain));  // the speaker's body
  EXPECT_TRUE(v.program->wait_for_stderr("quorVolume: level Some(95) muted true mic muted None\n"));
  v.click(kMute);
  EXPECT_TRUE(wait_until([&] { return v.server->sink() == "Volume: 0.95\n"; }));
  EXPECT_TRUE(v.shows(66, 48, kDim));

  // A change made elsewhere shows, told by PipeWire's own monitor.
  EXPECT_TRUE(wait_until([&] { return !children_running(v.program->pid(), "pw-mon").empty(); }));
  ASSERT_TRUE(v.server->run({"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", "20%"}));
  EXPECT_TRUE(v.shows_level(20));

  v.x.send_delete(v.tile);
  EXPECT_EQ(v.program->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_TRUE(v.program->stderr_text().ends_with("quorVolume: exiting\n"));
}

TEST(VolumeDock, PipeWireKeysActOnlyWithTheFocusAndTheMicButton) {
  Running v(MixerServer::Kind::pipewire, {"--mic"});
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.server->run({"wpctl", "set-volume", "@DEFAULT_AUDIO_SINK@", "50%"}));
  ASSERT_TRUE(v.shows_level(50)) << v.program->stderr_text();
  // A key without the focus does nothing.
  ASSERT_TRUE(v.x.key(v.tile, 'm'));
  v.x.focus(v.tile);
  ASSERT_TRUE(v.x.wait_focused(v.tile));
  EXPECT_TRUE(v.shows(4, 40, kMain));  // the focus ring
  EXPECT_EQ(v.server->sink(), "Volume: 0.50\n");

  ASSERT_TRUE(v.x.key(v.tile, 'm'));
  EXPECT_TRUE(v.mixer_says("[MUTED]")) << v.server->sink();
  ASSERT_TRUE(v.x.key(v.tile, 0xff52));  // Up
  EXPECT_TRUE(v.mixer_says("Volume: 0.55")) << v.server->sink();
  ASSERT_TRUE(v.x.key(v.tile, '-'));
  EXPECT_TRUE(v.mixer_says("Volume: 0.50")) << v.server->sink();

  // The microphone: its row lights with a slash when muted, by key and click.
  const auto mic = [&] {
    return v.server->run({"wpctl", "get-volume", "@DEFAULT_AUDIO_SOURCE@"}).value_or("");
  };
  ASSERT_TRUE(v.x.key(v.tile, 'c'));
  EXPECT_TRUE(wait_until([&] { return mic().find("[MUTED]") != std::string::npos; })) << mic();
  EXPECT_TRUE(v.shows(75, 58, 0x00fc00));  // on the slash
  v.x.click(v.tile, 76, 62, 1);
  EXPECT_TRUE(wait_until([&] { return mic().find("[MUTED]") == std::string::npos; })) << mic();
  EXPECT_TRUE(v.shows(75, 58, kDim));
}

TEST(VolumeDock, PulseAudioThroughPactl) {
  Running v(MixerServer::Kind::pulseaudio, {"--mic", "--step", "10"});
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "30%"}));
  ASSERT_TRUE(v.shows_level(30)) << v.program->stderr_text();
  EXPECT_NE(v.program->stderr_text().find("quorVolume: mixer backend: pactl\n"), std::string::npos);

  v.click(kPlus);
  EXPECT_TRUE(v.mixer_says("/  40% /")) << v.server->sink();
  v.x.click(v.tile, 20, 70, 1);  // the bottom of the bar: 0
  EXPECT_TRUE(v.mixer_says("/   0% /")) << v.server->sink();
  v.x.click(v.tile, 76, 36, 1);  // the speaker, second of four rows
  EXPECT_TRUE(v.mixer_says("Mute: yes")) << v.server->sink();
  // The monitor source stands for the microphone.
  v.x.click(v.tile, 76, 62, 1);
  EXPECT_TRUE(wait_until([&] {
    return v.server->run({"pactl", "get-source-mute", "@DEFAULT_SOURCE@"}) == "Mute: yes\n";
  }));
  EXPECT_TRUE(v.shows(75, 58, 0x00fc00));
}

TEST(VolumeDock, AmixerThroughThePulsePlugin) {
  Running v(MixerServer::Kind::pulseaudio, {"--backend", "amixer", "--verbose"});
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.server->run({"amixer", "-q", "set", "Master", "60%"}));
  ASSERT_TRUE(v.program->wait_for_stderr("quorVolume: level Some(60) muted false mic muted None\n"))
      << v.program->stderr_text();
  EXPECT_TRUE(v.shows_level(60));
  v.x.click(v.tile, 48, 48, 4);
  EXPECT_TRUE(wait_until([&] {
    return v.server->run({"amixer", "get", "Master"}).value_or("").find("[65%]") !=
           std::string::npos;
  }));
  // ALSA's control events tell a change made elsewhere.
  EXPECT_TRUE(wait_until([&] { return !children_running(v.program->pid(), "events").empty(); }));
  ASSERT_TRUE(v.server->run({"amixer", "-q", "set", "Master", "35%"}));
  EXPECT_TRUE(v.shows_level(35));
  v.click(kMute);
  EXPECT_TRUE(v.mixer_says("Mute: yes")) << v.server->sink();
}

// PulseAudio tells every change through one long-running `pactl subscribe`:
// the mixer is read when it says so, not every second. The monitor is
// started again when it ends, and ends with the program.
TEST(VolumeDock, PulseAudioEventsInPlaceOfPolling) {
  Running v(MixerServer::Kind::pulseaudio, {},
            [](StandIns& bin) { bin.logging("pactl", "exec /usr/bin/pactl \"$@\"\n"); });
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "30%"}));
  ASSERT_TRUE(v.shows_level(30)) << v.program->stderr_text();
  const auto readings = [&] { return count(v.bin.log("pactl"), "[get-sink-volume]"); };
  // The reading a moment after the monitor's start, and those the change
  // to 30 % still brings, come first: then the readings stand still.
  std::size_t before = readings();
  int still = 0;
  ASSERT_TRUE(wait_until(
      [&] {
        const std::size_t now = readings();
        still = now == before ? still + 1 : 0;
        before = now;
        return still >= 6;
      },
      20s, 250ms));
  // Long enough for two readings at the 1 s interval; nothing changed, so
  // nothing is read.
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(readings(), before) << v.bin.log("pactl");
  EXPECT_EQ(count(v.bin.log("pactl"), "[subscribe]"), 1u);
  ASSERT_TRUE(v.server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "40%"}));
  EXPECT_TRUE(v.shows_level(40));

  const auto monitors = [&] { return children_running(v.program->pid(), "subscribe"); };
  ASSERT_TRUE(wait_until([&] { return monitors().size() == 1; }));
  ::kill(monitors().front(), SIGKILL);
  EXPECT_TRUE(wait_until([&] { return count(v.bin.log("pactl"), "[subscribe]") == 2; }));
  ASSERT_TRUE(wait_until([&] { return monitors().size() == 1; }));
  ASSERT_TRUE(v.server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "50%"}));
  EXPECT_TRUE(v.shows_level(50));

  const pid_t monitor = monitors().front();
  v.program->signal(SIGKILL);
  v.program->wait_exit();
  EXPECT_TRUE(wait_until([&] { return ended(monitor); }));
}

// A monitor hears nothing before it has reached the server: a change made
// in between is read a moment after the monitor's start. Here the monitor
// takes 2 s to begin listening, and the change comes at once.
TEST(VolumeDock, AChangeBeforeTheMonitorListensIsRead) {
  Running v(MixerServer::Kind::pulseaudio, {}, [](StandIns& bin) {
    bin.logging("pactl", "[ \"$1\" = subscribe ] && sleep 2\nexec /usr/bin/pactl \"$@\"\n");
  });
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(wait_until([&] { return count(v.bin.log("pactl"), "[subscribe]") == 1; }));
  ASSERT_TRUE(v.server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "30%"}));
  EXPECT_TRUE(v.shows_level(30)) << v.bin.log("pactl");
}

// A change that takes 15 s holds nothing back: a mute clicked after it runs
// while it is still running, and so does the next.
TEST(VolumeDock, ASlowChangeDelaysNoOther) {
  Running v(
      std::nullopt, {},
      [](StandIns& bin) {
        bin.logging("slowset", "sleep 15\necho done >> \"$(dirname \"$0\")/slowset.done\"\n");
        bin.logging("mute");
      },
      "get_volume = echo 40%\nset_volume = slowset {}\nmute_toggle = mute\n");
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.shows_level(40)) << v.program->stderr_text();
  v.x.click(v.tile, 20, 9, 1);
  ASSERT_TRUE(wait_until([&] { return v.bin.log("slowset") == "[95]\n"; }));
  v.click(kMute);
  EXPECT_TRUE(wait_until([&] { return v.bin.log("mute") == "\n"; }));
  v.click(kMute);
  EXPECT_TRUE(wait_until([&] { return v.bin.log("mute") == "\n\n"; }));
  EXPECT_FALSE(std::filesystem::exists(v.bin.dir() / "slowset.done"));
}

// What a command puts in the background outlives the command's shell.
TEST(VolumeDock, TheBackgroundPartOfACommandRuns) {
  Running v(
      std::nullopt, {}, [](StandIns& bin) { bin.logging("click-sound"); },
      "get_volume = echo 40%\nmute_toggle = (sleep 1; click-sound played) &\n");
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.shows_level(40)) << v.program->stderr_text();
  v.click(kMute);
  EXPECT_TRUE(wait_until([&] { return v.bin.log("click-sound") == "[played]\n"; }));
}

// Eight wheel steps from 30 % over a mixer that takes 150 ms to set a level
// end at 70 %: a reading taken while a change runs would make the next step
// start from the old level again.
TEST(VolumeDock, WheelStepsOverASlowMixerAddUp) {
  Running v(std::nullopt, {}, {},
            "get_volume = cat \"$HOME/level\"\n"
            "set_volume = sleep 0.15; echo {}% > \"$HOME/level\"; echo {} >> \"$HOME/sets\"\n");
  ASSERT_TRUE(v.tile);
  v.home.write("level", "30%\n");
  ASSERT_TRUE(v.shows_level(30)) << v.program->stderr_text();
  for (int step = 0; step < 8; ++step) v.x.click(v.tile, 48, 48, 4);
  EXPECT_TRUE(wait_until([&] { return v.home.read("level") == "70%\n"; })) << v.home.read("sets");
  EXPECT_TRUE(v.shows_level(70));
  EXPECT_TRUE(v.home.read("sets").ends_with("70\n")) << v.home.read("sets");
}

// The label under the bar in the dim colour only (NO MIXER, MUTE): inked
// pixels, none brighter than the dim green.
bool dim_label(const Image& image) {
  std::size_t inked = 0;
  for (int y = 72; y < 92; ++y)
    for (int x = 4; x < 56; ++x) {
      const std::uint32_t p = image.pixel(x, y);
      if (p == 0) continue;
      if ((p & 0xff00ff) != 0 || (p >> 8) > 200) return false;
      ++inked;
    }
  return inked > 20;
}

TEST(VolumeDock, NoMixerRightClickAndReloads) {
  Running v(std::nullopt, {}, [](StandIns& bin) {
    for (const char* name : {"wpctl", "pactl", "amixer"}) bin.missing(name);
    for (const char* name : {"pavucontrol", "up", "down"}) bin.logging(name);
  });
  ASSERT_TRUE(v.tile);
  EXPECT_TRUE(v.program->wait_for_stderr(
      "quorVolume: warning: no mixer found (tried wpctl, pactl, amixer)\n"));
  // NO MIXER in the dim colour, no fill; a click only lights the button.
  EXPECT_TRUE(v.x.wait_capture(v.tile, dim_label));
  EXPECT_EQ(v.x.capture(v.tile)->pixel(30, 60), 0u);
  v.click(kPlus);

  v.click(kPlus, 3);
  EXPECT_TRUE(wait_until([&] { return v.bin.log("pavucontrol") == "\n"; }));

  // The middle click writes the missing file, then reloads.
  v.x.click(v.tile, 2);
  ASSERT_TRUE(v.program->wait_for_stderr("quorVolume: config reloaded\n"));
  const auto path = v.home.path() / ".config/quorVolume/config";
  EXPECT_NE(v.program->stderr_text().find("quorVolume: wrote default config to " + path.string() +
                                          "\nquorVolume: warning: no mixer found (tried wpctl, "
                                          "pactl, amixer)\nquorVolume: config reloaded\n"),
            std::string::npos)
      << v.program->stderr_text();
  const std::string written = v.home.read(".config/quorVolume/config");
  EXPECT_NE(written.find("\n# backend = auto   (no mixer detected right now)\n"),
            std::string::npos);
  EXPECT_NE(written.find("\n# right_click = pavucontrol\n"), std::string::npos);

  // SIGHUP: the settings' own commands make a mixer named config; the
  // wheel runs them (no level is known).
  v.home.write(".config/quorVolume/config", "volume_up = up\nvolume_down = down\n");
  v.program->signal(SIGHUP);
  ASSERT_TRUE(v.program->wait_for_stderr(
      "quorVolume: mixer backend: config\nquorVolume: config reloaded (SIGHUP)\n"));
  v.x.click(v.tile, 48, 48, 4);
  v.x.click(v.tile, 48, 48, 5);
  v.x.click(v.tile, 48, 48, 5);
  EXPECT_TRUE(wait_until([&] { return v.bin.log("up") == "\n" && v.bin.log("down") == "\n\n"; }));
  EXPECT_EQ(v.x.capture(v.tile)->pixel(30, 60), 0u);
}

TEST(VolumeDock, DeviceNamesReachTheMixerAsOneWord) {
  Running v(
      std::nullopt, {"--backend", "amixer", "--device", "Front Mic", "--mic-device", "it's"},
      [](StandIns& bin) { bin.logging("amixer", "echo '  Front Left: Playback [40%] [on]'"); });
  ASSERT_TRUE(v.tile);
  ASSERT_TRUE(v.shows_level(40)) << v.program->stderr_text();
  EXPECT_TRUE(v.bin.log("amixer").starts_with("[get][Front Mic]\n"));
  v.click(kPlus);
  EXPECT_TRUE(wait_until([&] {
    return v.bin.log("amixer").find("[-q][set][Front Mic][45%]\n") != std::string::npos;
  })) << v.bin.log("amixer");
}

TEST(VolumeDock, AHangingQueryIsCutOff) {
  // auto: wpctl never answers, so after its time-out pactl is taken.
  Running v(MixerServer::Kind::pulseaudio, {}, [](StandIns& bin) { bin.hanging("wpctl"); });
  ASSERT_TRUE(v.tile);
  EXPECT_NE(v.program->stderr_text().find("quorVolume: mixer backend: pactl\n"), std::string::npos)
      << v.program->stderr_text();
  ASSERT_TRUE(v.server->run({"pactl", "set-sink-volume", "@DEFAULT_SINK@", "30%"}));
  EXPECT_TRUE(v.shows_level(30));
}

TEST(VolumeDock, ANamedBackEndThatHangsIsSaidNotToAnswer) {
  Running v(std::nullopt, {"--backend", "wpctl"}, [](StandIns& bin) {
    bin.hanging("wpctl");
    bin.logging("pavucontrol");
  });
  ASSERT_TRUE(v.tile);
  EXPECT_NE(v.program->stderr_text().find(
                "quorVolume: mixer backend: wpctl\nquorVolume: warning: wpctl does not answer\n"),
            std::string::npos)
      << v.program->stderr_text();
  // Every reading is cut off and shows no level; between them the tile
  // still answers.
  EXPECT_TRUE(v.x.wait_capture(v.tile, dim_label));
  v.click(kPlus, 3);
  EXPECT_TRUE(wait_until([&] { return v.bin.log("pavucontrol") == "\n"; }));
}

TEST(VolumeDock, BackgroundParentSaysThePidAndLeaves) {
  x_server({.fluxbox = true});
  StandIns bin;
  for (const char* name : {"wpctl", "pactl", "amixer"}) bin.missing(name);
  const auto r =
      run("quorVolume", {.args = {"--bg", "--font", kTestFontPath}, .path_prepend = {bin.dir()}});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0}));
  constexpr std::string_view kSaid = "quorVolume: backgrounded (pid ";
  const auto at = r.err.find(kSaid);
  ASSERT_NE(at, std::string::npos) << r.err;
  const pid_t child = std::stoi(r.err.substr(at + kSaid.size()));
  // The detection ran before the fork, in the foreground.
  EXPECT_LT(r.err.find("quorVolume: warning: no mixer found"), at);
  XClient x;
  const auto tile = x.find_window("quorvolume", kDefaultTimeout, true);
  EXPECT_TRUE(tile);
  if (tile) x.send_delete(*tile);
  // The child is in a session of its own: it goes by the close request, or
  // by a signal should the window not have come.
  if (!wait_until([&] { return ::kill(child, 0) != 0; })) ::kill(child, SIGTERM);
  EXPECT_TRUE(tile.has_value());
}

}  // namespace
}  // namespace quor::volume
