// quorCalClock's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, the invalid
// offset line, and --write-config and --configure with their exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// Has to equal kUsage in calclock/settings.cpp byte for byte. The text starts right after the
// opening parenthesis, since a line break there would become part of it, and the break before the
// closing one is the newline that ends the output.
const std::string kUsage = R"(quorCalClock - Calendar clock dockapp for the Fluxbox slit

Usage: quorCalClock [OPTIONS]

Options:
  --12h                  Use 12-hour time format (default: 24-hour)
  --seconds              Show seconds in time display
  --short-month          Show abbreviated month name (default: full name)
  --timezone OFFSET      Fixed UTC offset, e.g. +4, -5, +5:30 (default: local)
  --label TEXT           Custom indicator beside the time (overrides timezone)
  --size SIZE            Window size in pixels, 96-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --theme THEME          Color theme (e.g. zenburn)
  --background           Run in background
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorCalClock/config)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

The font is a single file with no fallback; characters it lacks are
drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,
e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf
  or /usr/share/fonts/droid/DroidSansFallback.ttf

Config: ${XDG_CONFIG_HOME:-~/.config}/quorCalClock/config
)";

// Names the signal too, so that a program killed by one cannot pass as a normal exit.
constexpr ExitStatus kOk{.code = 0, .signal = 0};

TEST(CalClockCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorCalClock", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // The usage text is expected on standard error, with standard output left empty.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  // Asking for help must not create a settings file as a side effect.
  EXPECT_FALSE(home.exists(".config/quorCalClock/config"));
}

// Each case pairs the arguments with the one option that has to be reported. In the last, "--odd"
// and "64" are skipped as the values of --timezone and --size, and neither "-x" nor "foo" is
// reported, which leaves "--utc".
TEST(CalClockCommandLine, UnknownOptions) {
  expect_unknown_options(
      "quorCalClock",
      {
          {{"--24h"}, "--24h"},
          {{"--"}, "--"},
          {{"-x", "foo", "--timezone", "--odd", "--size", "64", "--utc", "1"}, "--utc"},
      });
}

// The three runs share one home directory and build on each other: the file written by the first
// supplies settings to the later ones, so their order matters.
TEST(CalClockCommandLine, WriteConfigTargetsAndOverrides) {
  Home home;
  // --timezone takes "--12h" as its offset, reports it, and the flag still
  // counts; an invalid offset is reported even under --quiet.
  auto r = run("quorCalClock", {.args = {"--timezone", "--12h", "--seconds", "--quiet", "--label",
                                         "X", "--write-config"},
                                .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorCalClock/config").string();
  // Compared as a whole, so this also fixes the order of the two lines and shows that the "Config
  // written" line appears despite --quiet.
  EXPECT_EQ(r.err,
            "quorCalClock: invalid --timezone '--12h' (use e.g. +4, -5, +5:30)\n"
            "Config written to " +
                path + "\n");
  std::string text = home.read(".config/quorCalClock/config");
  // The line breaks around each entry force a match of the full line, so "timezone =" with a value
  // behind it would not pass. The commented "# timezone =" shows that the refused offset was not
  // stored.
  for (const char* line : {"\nformat = 12h\n", "\nseconds = true\n", "\n# timezone =\n",
                           "\nlabel = X\n", "\nquiet = true\n", "\n# background = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // The file's own settings stay under the new options.
  r = run("quorCalClock", {.args = {"--write-config", "--timezone", "+5:30", "--size", "2000"},
                           .home = &home,
                           .stdin_text = "y\n"});
  EXPECT_EQ(r.status, kOk);
  text = home.read(".config/quorCalClock/config");
  // The format and quiet lines come from the first run's file, and the offset from the new option.
  // The size 2000 is above the limit of 1024 and changes nothing, so that line stays commented out
  // at 96.
  for (const char* line :
       {"\nformat = 12h\n", "\ntimezone = +5:30\n", "\n# size = 96\n", "\nquiet = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // A path after --write-config is the target (relative to the working
  // directory, HOME here).
  r = run("quorCalClock", {.args = {"--write-config", "out.conf", "--short-month"}, .home = &home});
  // The path is reported as it was given, not made absolute.
  EXPECT_EQ(r.err, "Config written to out.conf\n");
  EXPECT_NE(home.read("out.conf").find("\nshort_month = true\n"), std::string::npos);
}

TEST(CalClockCommandLine, ConfigureWithPipedAnswers) {
  Home home;
  // These settings are the starting values of the wizard: the label shows up in brackets in its
  // prompt, and the theme has to survive into the new file.
  home.write(".config/quorCalClock/config", "label = Home\ntheme = zenburn\n");
  const auto r = run("quorCalClock",
                     {.args = {"--configure", "--write-config", "out.conf", "--font", "/f.ttf"},
                      .home = &home,
                      .stdin_text = "12h\nn\ny\n+5:30\n\n200\n\n\n\n\nxcalc\n\nyes\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  // Piped answers are not echoed, so the prompts follow each other without line breaks. The
  // thirteen answers match them by position: the blank fifth keeps the label "Home", "200" is the
  // size, the next four blanks keep the font, both colours and the empty left click, and "xcalc"
  // lands on the middle click.
  EXPECT_EQ(r.err,
            "quorCalClock: interactive configuration\n"
            "\n"
            "Time format (12h, 24h) [24h]: "
            "Show seconds? [y/N]: "
            "Short month name? [y/N]: "
            "Timezone offset (e.g. +4, -5, +5:30; Enter for local) [local]: "
            "Custom indicator label (Enter for none/auto) [Home]: "
            "Window size (96-1024) [96]: "
            "Font path (Enter for auto-detect) [/f.ttf]: "
            "Main color R,G,B [220, 193, 153]: "
            "Dim color R,G,B [180, 158, 125]: "
            "Left click command: "
            "Middle click command: "
            "Right click command: "
            "Run in the background? [y/N]: "
            "Config written to out.conf\n");
  const std::string text = home.read("out.conf");
  // Answering "n" leaves seconds at its default, so the line is written commented out. The blank
  // colour answers keep "theme = zenburn", and the font comes from the command line although its
  // prompt was left blank.
  for (const char* line :
       {"\nformat = 12h\n", "\n# seconds = false\n", "\nshort_month = true\n",
        "\ntimezone = +5:30\n", "\nlabel = Home\n", "\nsize = 200\n", "\nfont = /f.ttf\n",
        "\ntheme = zenburn\n", "\nmiddle_click = xcalc\n", "\nbackground = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_FALSE(home.exists(".config/quorCalClock/config.tmp"));
}

TEST(CalClockCommandLine, NoSettingsPath) {
  // With both variables removed there is no place to derive the default path from, and either
  // option has to end with an error. SCOPED_TRACE names the option in a failure message, since
  // both go through the same checks.
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r =
        run("quorCalClock", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_NE(r.status.code, 0);
    // Looks for the message anywhere in the output, so a program name or other text before it does
    // not matter.
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos);
  }
}

}  // namespace
}  // namespace quor::test
