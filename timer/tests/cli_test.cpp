// quorTimer's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, and
// --write-config and --configure with their targets, the sounds directory,
// the overwrite question and their exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// The text is compared byte for byte. The raw string opens on the first line of text and closes
// after a newline, so neither a leading blank line nor a missing final newline would pass. A
// change to the program's usage text has to be repeated here.
const std::string kUsage = R"(quorTimer - countdown/alarm timer dockapp for the Fluxbox slit

Usage: quorTimer [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --importance LEVEL     Default importance: low, normal, critical
  --sound PATH           Audio file for the current importance level
  --player CMD           Audio player command (auto-detected otherwise)
  --theme THEME          Color theme (e.g. zenburn)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --background           Run in background
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorTimer/config)
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --help                 Show this help message

Dock window (when running):
  Left click (idle)        Open the set-timer popup
  Left click (running)     Pause / resume the timer
  Left click (alerting)    Open the alert popup
  Middle click (idle)      Reload config (unless middle_click is set)
  Middle click (running)   Cancel the current timer
  Right click              Quick-restart last timer, else open setup

Config: ${XDG_CONFIG_HOME:-~/.config}/quorTimer/config
Sounds: ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/  (put .ogg/.mp3/.wav files here)
)";

constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(TimerCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorTimer", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // The usage is expected on stderr, and stdout has to stay empty even though help was asked for
  // and the exit status is 0.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  // Asking for help must leave the home directory without a configuration directory.
  EXPECT_FALSE(home.exists(".config/quorTimer"));
}

TEST(TimerCommandLine, UnknownOptions) {
  // Each entry holds the arguments and then the one expected to be reported. In the second, "-x",
  // "word" and "a.ogg" pass and the bare "--" is the one named. In the third, "--mpv" is reported
  // although it stands where the value of --player would be.
  expect_unknown_options("quorTimer", {
                                          {{"--foo"}, "--foo"},
                                          {{"-x", "word", "--sound", "a.ogg", "--"}, "--"},
                                          {{"--player", "--mpv"}, "--mpv"},
                                      });
}

TEST(TimerCommandLine, WriteConfigTargets) {
  {
    // "~/" of the target is the home directory; the sounds directory is
    // made beside the settings path, not the target.
    Home home;
    // The options after the target are applied before the file is written. --importance comes
    // first, so --sound fills the low level and the file gets low_audio.
    const auto r =
        run("quorTimer",
            {.args = {"--write-config", "~/x.conf", "--importance", "low", "--sound", "~/l.ogg"},
             .home = &home});
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(r.err, "Config written to " + (home.path() / "x.conf").string() + "\n");
    const std::string text = home.read("x.conf");
    // The newline before the key makes this match a live line only, since an unset key is written
    // as "# importance = ..." and has "# " in front of its name.
    EXPECT_NE(text.find("\nimportance = low\n"), std::string::npos);
    EXPECT_NE(text.find("\nlow_audio = " + (home.path() / "l.ogg").string() + "\n"),
              std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(home.config_dir() / "quorTimer" / "sounds"));
    EXPECT_FALSE(home.exists(".config/quorTimer/config"));
  }
  {
    // An option after --write-config is no path: the settings path, quiet.
    Home home;
    const auto r = run("quorTimer", {.args = {"--write-config", "--quiet"}, .home = &home});
    EXPECT_EQ(r.status, kOk);
    const auto path = home.config_dir() / "quorTimer" / "config";
    // --quiet is stored in the file as a setting, but the line naming the written path still goes
    // to stderr.
    EXPECT_EQ(r.err, "Config written to " + path.string() + "\n");
    EXPECT_NE(home.read(".config/quorTimer/config").find("\nquiet = true\n"), std::string::npos);
  }
  {
    // With both variables unset and no target given there is nothing to build the default path
    // from, so the run ends with status 1.
    const auto r =
        run("quorTimer", {.args = {"--write-config"}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, "Cannot determine config path (HOME not set)\n");
  }
}

TEST(TimerCommandLine, ConfigureAsksAndWrites) {
  Home home;
  // The input has one line for each of the eight prompts: 128 for the size, four empty lines for
  // font, theme and the two colours, then critical, mpv, and an empty line for the background
  // question. PATH points nowhere so that player detection finds nothing, whatever the machine has
  // installed.
  const auto r = run("quorTimer", {.args = {"--configure", "--font", "/f.ttf"},
                                   .env = {{"PATH", "/nonexistent"}},
                                   .home = &home,
                                   .stdin_text = "128\n\n\n\n\ncritical\nmpv\n\n"});
  EXPECT_EQ(r.status, kOk);
  const auto path = home.config_dir() / "quorTimer" / "config";
  // The answers come from a pipe and are not echoed, so the prompts follow each other without line
  // breaks and the final message joins the last one. The font from the command line is already the
  // bracketed value.
  EXPECT_EQ(r.err,
            "quorTimer: interactive configuration\n\n"
            "Window size (64-1024) [96]: Font path (Enter for auto) [/f.ttf]: "
            "Color theme (e.g. zenburn) [none]: Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: Default importance (low/normal/critical) [normal]: "
            "Audio player [none found]: Run in background? [y/N]: Config written to " +
                path.string() + "\n");
  const std::string text = home.read(".config/quorTimer/config");
  // The font was answered with an empty line, so /f.ttf shows that an override survives the wizard
  // and reaches the file.
  for (const char* line :
       {"\nsize = 128\n", "\nfont = /f.ttf\n", "\nimportance = critical\n", "\nplayer = mpv\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_TRUE(std::filesystem::is_directory(home.config_dir() / "quorTimer" / "sounds"));
}

}  // namespace
}  // namespace quor::test
