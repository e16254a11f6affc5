// quorPager's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, --write-config
// and --configure with their exit statuses, and a font that cannot be read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// The raw string ends in a newline after the last line, so the program has to print one there too.
const std::string kUsage = R"(quorPager - Desktop/workspace pager dockapp for the Fluxbox slit

Usage: quorPager [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --theme THEME          Color theme (e.g. zenburn)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --background           Run in background
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorPager/config)
  --help                 Show this help message

Behavior:
  Left click on button   Switch to that desktop
  Middle click on button Reload config (or run middle_click command)
  Right click on button  Run right_click command (no default action)
  Click on blank area    Passes through to the Fluxbox slit

Config: ${XDG_CONFIG_HOME:-~/.config}/quorPager/config
)";

// Code and signal are compared together, so a run ended by a signal cannot pass as a success.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(PagerCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorPager", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // The usage text is expected on standard error, with nothing on standard output.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  // Asking for help must not leave a settings file behind.
  EXPECT_FALSE(home.exists(".config/quorPager/config"));
}

TEST(PagerCommandLine, UnknownOptions) {
  // Each case pairs a command line with the option that must be reported. In the second, -x is
  // passed over and --x is named although it follows --font, so it does not count as the font's
  // path. In the third, the known --quiet does not hide the unknown option after it.
  expect_unknown_options("quorPager", {
                                          {{"--bg"}, "--bg"},
                                          {{"-x", "--size", "64", "--font", "--x"}, "--x"},
                                          {{"--quiet", "--interval", "1"}, "--interval"},
                                      });
}

TEST(PagerCommandLine, WriteConfigWithOverrides) {
  Home home;
  // The option comes last and without a path, so the file goes to the default place under the
  // test's home.
  const auto r = run("quorPager",
                     {.args = {"--theme", "zenburn", "--quiet", "--size", "128", "--write-config"},
                      .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorPager/config").string();
  // The message is expected even though --quiet is among the arguments.
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string text = home.read(".config/quorPager/config");
  // The newlines on both sides make each entry match a whole line, so a commented-out setting
  // cannot pass for a live one. The colours and the highlight come from the theme alone, and
  // background, which was not given, must appear as a comment.
  for (const char* line : {"\nsize = 128\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
                           "\ndim_color = 180, 158, 125\n", "\nhighlight_color = 240, 221, 158\n",
                           "\nquiet = true\n", "\n# background = false\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(PagerCommandLine, ConfigureWithPipedAnswers) {
  Home home;
  // The wizard asks about neither of these settings, so they show whether an existing file's
  // values survive the rewrite.
  home.write(".config/quorPager/config", "highlight_color = 1, 2, 3\nright_click = xterm\n");
  // Seven answers for seven prompts: size 64, an empty line that keeps the font from --font, main
  // colour 9,9,9, an empty line that keeps the dim colour, xcalc for the middle click, then y for
  // the background and y to overwrite the file.
  const auto r = run("quorPager", {.args = {"--configure", "--font", "/f.ttf"},
                                   .home = &home,
                                   .stdin_text = "64\n\n9,9,9\n\nxcalc\ny\ny\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorPager/config").string();
  // The prompts follow one another on one line because piped answers are not echoed.
  EXPECT_EQ(r.err,
            "quorPager: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]: "
            "Font path (Enter for auto-detect) [/f.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Middle click command: "
            "Run in the background? [y/N]: "
            "Config already exists at " +
                path +
                ". Overwrite? [y/N] "
                "Config written to " +
                path + "\n");
  const std::string text = home.read(".config/quorPager/config");
  // The colour typed as 9,9,9 is written with spaces after the commas.
  for (const char* line : {"\nsize = 64\n", "\nfont = /f.ttf\n", "\ncolor = 9, 9, 9\n",
                           "\nhighlight_color = 1, 2, 3\n", "\nmiddle_click = xcalc\n",
                           "\nright_click = xterm\n", "\nbackground = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(PagerCommandLine, NoSettingsPath) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    // Both variables have to be unset, as either one would give a path.
    const auto r = run("quorPager", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos);
  }
}

TEST(PagerCommandLine, MissingFontIsFatal) {
  Home home;
  // The error must be about the font and not about display :9999, so the font has to be read
  // before a failure to connect could end the run.
  const auto r = run(
      "quorPager",
      {.args = {"--font", "/nonexistent/font.ttf", "--quiet"}, .display = ":9999", .home = &home});
  EXPECT_EQ(r.status, kFailed);
  // The message must start at the very first character, even with --quiet. The reason after the
  // colon is left open, since it comes from outside this test.
  EXPECT_EQ(r.err.find("Error: \"Cannot read font '/nonexistent/font.ttf': "), 0u) << r.err;
}

}  // namespace
}  // namespace quor::test
