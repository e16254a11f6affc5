// quorVolume's command line run as a user runs it, for the paths that end
// before any window: the usage text, the option check, --write-config with
// the mixer found on this machine (real PipeWire, real PulseAudio, or none)
// and the overwrite question, the wizard over piped answers, and start-up
// failures (an unreadable font, no X server).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"
#include "volume/tests/mixers.hpp"

namespace quor::volume {
namespace {

using namespace quor::test;
using test::MixerServer;
using test::StandIns;

// Compared whole with what --help prints, so a changed option, default or space has to be changed
// here too. The raw string starts right after its opening parenthesis, which keeps a blank first
// line out, and ends with the newline of the last option.
const std::string kUsage = R"(quorVolume - System volume dockapp for the Fluxbox slit

Usage: quorVolume [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Font file (default: fontconfig monospace)
  --theme THEME          Color theme (e.g. zenburn)
  --backend NAME         Mixer: auto (default), wpctl, pactl, amixer
  --device NAME          Sink / control name (default per backend)
  --step N               Volume step in percent (default 5)
  --mic                  Add a microphone mute button (fourth row)
  --mic-device NAME      Source / capture control for it (default per backend)
  --background, --bg     Run in background
  --verbose              Show extra diagnostic output
  --quiet                Suppress informational messages
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorVolume/config)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

Layout:
  Level bar + percent (left)  |  [+] [mute] [-] (right)
  With --mic / mic_button = true: [+] [mute] [mic] [-]
  Click in the bar to set a level; scroll wheel anywhere to step.
  Middle click reloads config; right click opens a mixer GUI.

The mixer backend is auto-detected: wpctl (PipeWire), then pactl
(PulseAudio / pipewire-pulse), then amixer (ALSA). Any verb can be
overridden in the config. Restart after installing a new sound server.

Config: ${XDG_CONFIG_HOME:-~/.config}/quorVolume/config

Config options:
  size = 96                          Window size (64-1024)
  font = /path/to/font.ttf           Font file path
  color = 0, 255, 0                  Main color (R, G, B)
  dim_color = 0, 200, 0              Dim color (R, G, B)
  theme = zenburn                    Color theme
  backend = auto                     auto | wpctl | pactl | amixer
  device = @DEFAULT_AUDIO_SINK@      Sink / control name
  step = 5                           Step in percent (1-50)
  max = 100                          Highest level set by buttons (50-200)
  interval = 1                       Seconds between mixer re-reads (1-60)
  volume_up = command                Override: raise volume
  volume_down = command              Override: lower volume
  set_volume = command {}            Override: set level ({} = percent)
  mute_toggle = command              Override: toggle mute
  get_volume = command               Override: print level (NN%) + mute marker
  mic_button = true                  Add a microphone mute button
  mic_device = @DEFAULT_SOURCE@      Source / capture control for it
  mic_mute_toggle = command          Override: toggle microphone mute
  get_mic = command                  Override: print mic mute marker
  middle_click = command             Middle click command
  right_click = command              Right click command
  verbose = true                     Show extra diagnostic output
  quiet = true                       Suppress informational messages
  background = true                  Run in background
)";

// Signal 0 in both statuses stands for a program that exited by itself, so an expected failure is
// an orderly exit with code 1 and not a crash.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};
// Relative to the home directory, so it serves both home.read and home.path() / kConfig.
constexpr std::string_view kConfig = ".config/quorVolume/config";

// No mixer program answers here: each is a stand-in that fails as a
// missing one does.
struct NoMixers {
  // Takes effect only in runs that put bin.dir() in path_prepend, where it comes before the
  // installed programs. It has to stay in scope until the last of those runs.
  StandIns bin;
  NoMixers() {
    for (const char* name : {"wpctl", "pactl", "amixer"}) bin.missing(name);
  }
};

// Matches whole lines only: "step = 5" is found neither in "# step = 5" nor in "step = 50". The
// newline put before the text lets its first line match as well; a last line without a newline is
// not found.
bool has_line(const std::string& text, std::string_view line) {
  return ("\n" + text).find("\n" + std::string(line) + "\n") != std::string::npos;
}

TEST(VolumeCommandLine, HelpAndTheOptionCheck) {
  const auto r = run("quorVolume", {.args = {"--help"}});
  EXPECT_EQ(r.status, kOk);
  // The usage text goes to stderr, and stdout stays empty even though the run succeeds.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  // Only --frobnicate is reported: the check passes over the single-dash -x and the bare word foo,
  // and --mic is a known flag.
  const auto bad = run("quorVolume", {.args = {"-x", "foo", "--mic", "--frobnicate"}});
  EXPECT_EQ(bad.status, kFailed);
  EXPECT_EQ(bad.err, unknown_option_text("quorVolume", "--frobnicate"));

  // A value option steps over its value, whatever it looks like; the flags
  // and values pass the check (and the file is written).
  NoMixers none;
  Home home;
  // The --frobnicate that failed above passes here as the value of --size, and --x passes as that
  // of --mic-device. A size that is not a number does not stop the file from being written either.
  const auto ok = run("quorVolume",
                      {.args = {"--size", "--frobnicate", "--write-config", "--also-a-path", "--bg",
                                "--mic", "-x", "--backend", "pactl", "--mic-device", "--x"},
                       .path_prepend = {none.bin.dir()},
                       .home = &home});
  EXPECT_EQ(ok.status, kOk) << ok.err;
  // "--also-a-path" is an option here, not the file's path.
  EXPECT_FALSE(home.exists("--also-a-path"));
  EXPECT_TRUE(has_line(home.read(kConfig), "backend = pactl"));
}

// The parts share one home and their order matters: the second run needs the file that the first
// one leaves at the settings path.
TEST(VolumeCommandLine, WriteConfigTargets) {
  NoMixers none;
  Home home;
  // Holds what the parts have in common. Copying it afresh drops the arguments, piped answer and
  // unset variables of the part before.
  const ProgramOptions base{.path_prepend = {none.bin.dir()}, .home = &home};
  // An option after --write-config is not a path: the settings path.
  auto options = base;
  options.args = {"--write-config", "--quiet"};
  auto r = run("quorVolume", options);
  EXPECT_EQ(r.status, kOk);
  // The whole of stderr is compared: --quiet does not silence this line, and a first write to a
  // new path asks nothing.
  EXPECT_EQ(r.err, "Config written to " + (home.path() / kConfig).string() + "\n");
  EXPECT_TRUE(has_line(home.read(kConfig), "quiet = true"));
  EXPECT_TRUE(has_line(home.read(kConfig), "# backend = auto   (no mixer detected right now)"));

  options.args = {"--write-config", "--step", "7"};
  // Answers the overwrite question, which comes up because the first run's file is there. Capitals
  // count as a yes: step = 7 below can only come from a second write.
  options.stdin_text = "YES\n";
  r = run("quorVolume", options);
  EXPECT_EQ(r.status, kOk);
  EXPECT_TRUE(has_line(home.read(kConfig), "step = 7"));

  // A path after it.
  options = base;
  // The path is relative and ends up under the home directory, with sub/dir created on the way.
  // The device name has a space but is one argument, and it is written without quotes.
  options.args = {"--write-config", "sub/dir/volume.conf", "--device", "Front Mic"};
  r = run("quorVolume", options);
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_TRUE(has_line(home.read("sub/dir/volume.conf"), "device = Front Mic"));

  // No HOME and no XDG_CONFIG_HOME: no path.
  options = base;
  options.args = {"--write-config"};
  // Both have to go: the settings path comes from XDG_CONFIG_HOME, or from .config under HOME when
  // that is not set, so either one alone would still give a path.
  options.unset_env = {"HOME", "XDG_CONFIG_HOME"};
  r = run("quorVolume", options);
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "Cannot determine config path (HOME not set)\n");
}

TEST(VolumeCommandLine, WrittenFileNamesTheMixerFoundNow) {
  struct Case {
    std::optional<MixerServer::Kind> server;
    std::string backend_line, get_volume_line;
  };
  // wpctl is tried first and wins under PipeWire. With PulseAudio alone it does not answer and the
  // search moves on to pactl, whose level and mute are two queries, shown on one line with " ; "
  // between them.
  const Case cases[] = {
      {MixerServer::Kind::pipewire, "# backend = auto   (currently detected: wpctl)",
       "# get_volume = wpctl get-volume @DEFAULT_AUDIO_SINK@"},
      {MixerServer::Kind::pulseaudio, "# backend = auto   (currently detected: pactl)",
       "# get_volume = pactl get-sink-volume @DEFAULT_SINK@ ; pactl get-sink-mute @DEFAULT_SINK@"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend_line);
    Home home;
    // The kind is dereferenced unchecked, so a new case must name one. Declared after home, the
    // server is destroyed before the directory it was given.
    MixerServer server(*c.server, home);
    StandIns bin;
    bin.logging("pavucontrol-qt");  // the mixer GUI on PATH
    const auto r = run("quorVolume", {.args = {"--write-config", "--step", "3"},
                                      .env = server.env(),
                                      .path_prepend = {bin.dir()},
                                      .home = &home});
    EXPECT_EQ(r.status, kOk) << r.err;
    const std::string text = home.read(kConfig);
    EXPECT_TRUE(has_line(text, c.backend_line)) << text;
    EXPECT_TRUE(has_line(text, c.get_volume_line)) << text;
    EXPECT_TRUE(has_line(text, "step = 3"));
    EXPECT_TRUE(has_line(text, "# right_click = pavucontrol-qt")) << text;
    // The font file differs between machines, so only the start of an absolute path is checked.
    // The newline in front ties the match to the start of a line.
    EXPECT_NE(text.find("\n# font = /"), std::string::npos);
  }
}

TEST(VolumeCommandLine, WizardWritesTheAnswers) {
  NoMixers none;
  Home home;
  // One answer per prompt, in order: size 64, an empty line that keeps the main color, dim color
  // 9,9,9, amixer, step 0, maximum 150, yes to the microphone button, no to the background. Step 0
  // is below the range 1-50, so 5 is kept and the question is not asked again; the next answer,
  // 150, goes to the maximum.
  const auto r = run("quorVolume", {.args = {"--configure", "--write-config", "w.conf"},
                                    .path_prepend = {none.bin.dir()},
                                    .home = &home,
                                    .stdin_text = "64\n\n9,9,9\namixer\n0\n150\ny\nn\n"});
  EXPECT_EQ(r.status, kOk);
  // Piped answers are not echoed, so the prompts follow each other on one line. Only the message
  // about the invalid step and the last prompts' own breaks split them, and a changed prompt or
  // default shows up here.
  EXPECT_EQ(r.err,
            "quorVolume: interactive configuration\n\n"
            "Window size (64-1024) [96]: Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: Mixer backend (auto, wpctl, pactl, amixer) [auto]: "
            "Volume step in percent (1-50) [5]:   Invalid step, keeping 5\n"
            "Maximum level in percent (50-200) [100]: "
            "Show a microphone mute button? (y/n) [n]: Run in background? (y/n) [n]: "
            "Config written to w.conf\n");
  const std::string text = home.read("w.conf");
  // Answers that differ from the defaults become live lines, while the kept step and the refused
  // background stay commented out.
  for (std::string_view line :
       {"size = 64", "dim_color = 9, 9, 9", "backend = amixer", "# step = 5", "max = 150",
        "mic_button = true", "# background = true",
        // a named back-end's commands are still the examples
        "# get_volume = amixer get Master"})
    EXPECT_TRUE(has_line(text, line)) << line << "\n" << text;
}

TEST(VolumeCommandLine, StartUpFailures) {
  NoMixers none;
  auto r = run("quorVolume",
               {.args = {"--font", "/nonexistent/font.ttf"}, .path_prepend = {none.bin.dir()}});
  EXPECT_EQ(r.status, kFailed);
  // Nothing comes before the error, so the font is read before any mixer back-end is announced.
  EXPECT_EQ(r.err,
            "Error: \"Cannot read font '/nonexistent/font.ttf': No such file or directory\"\n");

  // No X server: the mixer is set up first, then the connection fails.
  r = run("quorVolume", {.args = {"--font", kTestFontPath, "--backend", "wpctl"},
                         .path_prepend = {none.bin.dir()}});
  EXPECT_EQ(r.status, kFailed);
  // The connection error's wording is left open; only the text before it is compared. If "Error: "
  // were absent, find would give npos and substr the whole text, so the check after this one makes
  // sure that it is there.
  EXPECT_EQ(r.err.substr(0, r.err.find("Error: ")),
            std::string("quorVolume: using font ") + kTestFontPath +
                "\nquorVolume: mixer backend: wpctl\n"
                "quorVolume: warning: wpctl does not answer\n");
  EXPECT_NE(r.err.find("Error: \""), std::string::npos);

  // An unknown back-end is said and the auto default kept.
  r = run("quorVolume", {.args = {"--backend", "oss", "--quiet", "--font", kTestFontPath},
                         .path_prepend = {none.bin.dir()}});
  EXPECT_EQ(r.status, kFailed);
  // --quiet drops the font line and the warning that no mixer was found, but not the complaint
  // about the unknown name, so the error follows it directly.
  EXPECT_TRUE(
      r.err.starts_with("quorVolume: unknown backend 'oss' (auto, wpctl, pactl, amixer)\n"
                        "Error: \""))
      << r.err;
}

}  // namespace
}  // namespace quor::volume
