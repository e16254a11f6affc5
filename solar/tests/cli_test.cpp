// quorSolarSystem's command line run as a user runs it, for the paths that
// end before any window: the usage text, the unknown-option check,
// --write-config and --configure, and the start-up errors before X.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// Has to equal the program's output exactly, final newline included. The text begins right after
// the opening parenthesis because a line break there would become part of the string.
const std::string kUsage = R"(quorSolarSystem - solar system viewer dockapp for the Fluxbox slit

Usage: quorSolarSystem [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file (popup only)
  --interval SECONDS     Position update interval (default 3600)
  --theme THEME          Color theme (e.g. zenburn)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --background           Run in background
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorSolarSystem/config)
  --help                 Show this help message

Behavior:
  Displays a top-down view of the solar system with the Sun in
  the centre, faint orbit rings, and the eight major planets as
  coloured dots. Positions are computed from JPL Standish 2006
  Keplerian elements (valid 1800 - 2050 AD).
  Left-click shows a popup with per-planet distances.

Config: ${XDG_CONFIG_HOME:-~/.config}/quorSolarSystem/config
)";

constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(SolarCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorSolarSystem", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // The usage goes to standard error and leaves standard output empty.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  // Asking for help must not create a config file as a side effect.
  EXPECT_FALSE(home.exists(".config/quorSolarSystem/config"));
}

// Each entry pairs a command line with the word that must be reported. Names are case-sensitive,
// "-x" and its value are passed over, and "--3600" is refused although it stands where the
// interval's value belongs.
TEST(SolarCommandLine, UnknownOptions) {
  expect_unknown_options("quorSolarSystem",
                         {
                             {{"--frob"}, "--frob"},
                             {{"--Size", "96"}, "--Size"},
                             // A value that begins with "--" is checked as an option too.
                             {{"-x", "96", "--size", "64", "--theme", "--x"}, "--x"},
                             {{"--interval", "--3600"}, "--3600"},
                         });
}

// The two runs share one home and their order matters: the wizard loads the file the first run
// wrote, which is where its size of 128 comes from.
TEST(SolarCommandLine, WriteConfigAndConfigure) {
  Home home;
  const std::string path = (home.path() / ".config/quorSolarSystem/config").string();
  auto r = run("quorSolarSystem", {.args = {"--write-config", "--size", "128"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  std::string text = home.read(".config/quorSolarSystem/config");
  // A key not given on the command line is written commented out with its default; `size`, which
  // was given, becomes a live line.
  EXPECT_NE(text.find("\n# interval = 3600\n\n"), std::string::npos);
  EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos);
  EXPECT_NE(text.find("so hourly is plenty \xe2\x80\x94 Mercury"), std::string::npos);
  EXPECT_NE(text.find("\n# dim_color = 0, 200, 0\n"), std::string::npos);

  // The wizard over the loaded file and the command line, then the question.
  r = run("quorSolarSystem", {.args = {"--configure", "--interval", "600"},
                              .home = &home,
                              .stdin_text = "\n\n\n\n0, 0, 255\nkstars\n\n\ny\nyes\n"});
  // An empty answer keeps the value on offer. The typed ones set dim_color, left_click and, with
  // "y", background; the closing "yes" agrees to the overwrite.
  EXPECT_EQ(r.status, kOk) << r.err;
  // The 600 on offer comes from the command line, the 128 from the file.
  EXPECT_TRUE(
      r.err.starts_with("quorSolarSystem: interactive configuration\n\n"
                        "Update interval in seconds [600]: Window size (64-1024) [128]: "))
      << r.err;
  // Input from a pipe is not echoed, so no line break separates the question from the message
  // after it.
  EXPECT_TRUE(r.err.ends_with("Overwrite? [y/N] Config written to " + path + "\n")) << r.err;
  text = home.read(".config/quorSolarSystem/config");
  // The line breaks at both ends make each match a whole line, so a commented-out "# size = 128"
  // would not count.
  for (const char* line : {"\ninterval = 600\n", "\nsize = 128\n", "\ndim_color = 0, 0, 255\n",
                           "\nleft_click = kstars\n", "\nbackground = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

// With HOME and XDG_CONFIG_HOME both unset there is no directory to derive the config path from,
// and both options that write the file must fail.
TEST(SolarCommandLine, StartUpErrorsBeforeAnyWindow) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r =
        run("quorSolarSystem", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos)
        << r.err;
  }
  // A configured font that cannot be read ends start-up, quiet or not,
  // with no fallback.
  Home home;
  // `quiet` is set in the file itself, to show that it does not silence an error.
  home.write(".config/quorSolarSystem/config", "font = /nowhere/font.ttf\nquiet = true\n");
  auto r = run("quorSolarSystem", {.home = &home});
  EXPECT_EQ(r.status, kFailed);
  // Just the beginning is compared, which leaves the reason after the colon open.
  EXPECT_TRUE(r.err.starts_with("Error: \"Cannot read font '/nowhere/font.ttf': ")) << r.err;
  // A single-dash word is not an option: start-up goes on to the X
  // connection, which is not there.
  r = run("quorSolarSystem", {.args = {"-x", "--quiet"}, .unset_env = {"DISPLAY"}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"")) << r.err;
  // The checks above would accept an option error as well; this one shows that "-x" was not what
  // stopped the run.
  EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quor::test
