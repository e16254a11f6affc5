// quorCalClock's settings table: the annotated file byte for byte, loading,
// the command-line overrides and option check, and the wizard over piped
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calclock/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::calclock {
namespace {

using settings::parse;
using settings::render;

// The text expected for a default config, with every setting commented out. The round-trip test
// below edits whole lines of it, so a changed line here needs the same change in that test's
// table. Settings without a sample value end right after the equals sign, with no trailing space.
const std::string kDefaultTemplate =
    "# quorCalClock configuration\n"
    "# See: quorCalClock --help\n"
    "\n"
    "# Time format: 12h or 24h\n"
    "# format = 24h\n"
    "\n"
    "# Show seconds in time display\n"
    "# seconds = false\n"
    "\n"
    "# Show abbreviated month name\n"
    "# short_month = false\n"
    "\n"
    "# Fixed UTC offset, e.g. +4, -5, +5:30 (default: system local time).\n"
    "# When set, a compact indicator like (+4) is shown beside the time.\n"
    "# Note: a fixed offset does not follow daylight saving time.\n"
    "# timezone =\n"
    "\n"
    "# Custom text shown beside the date (overrides the timezone indicator).\n"
    "# label =\n"
    "\n"
    "# Window size in pixels, 96 to 1024 (96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
    "# No fallback font: Japanese/CJK text in the label needs a CJK-capable\n"
    "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf\n"
    "# font = /path/to/font.ttf\n"
    "\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# Left click command\n"
    "# left_click =\n"
    "\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "\n"
    "# Right click command\n"
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = true\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n";

TEST(CalClockTemplate, DefaultsGolden) {
  // Compares the whole text, so wording, order and blank lines all count, not just the keys.
  EXPECT_EQ(render(calclock_settings(), CalClockConfig{}), kDefaultTemplate);
}

// Gives every setting a value, expects each line to lose its comment sign, then parses the text
// and renders it again.
TEST(CalClockTemplate, EverySettingLiveAndRoundTrip) {
  CalClockConfig c;
  c.twelve_hour = true;
  c.seconds = true;
  c.short_month = true;
  c.timezone = -34200;
  // The # inside the value must survive both ways: it does not start a comment in the middle of a
  // line.
  c.label = "Tokyo # office";
  c.size = 1024;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.clicks.left_click = "xterm";
  c.clicks.middle_click = "xcalc";
  c.clicks.right_click = "true";
  // The sample line for this setting already reads true, so here only the comment sign goes away.
  c.background = true;
  c.verbose = true;
  c.quiet = true;
  const std::string text = render(calclock_settings(), c);
  std::string expected = kDefaultTemplate;
  const std::pair<const char*, const char*> live[] = {
      {"# format = 24h", "format = 12h"},
      {"# seconds = false", "seconds = true"},
      {"# short_month = false", "short_month = true"},
      {"# timezone =", "timezone = -9:30"},
      {"# label =", "label = Tokyo # office"},
      {"# size = 96", "size = 1024"},
      {"# font = /path/to/font.ttf", "font = /usr/share/fonts/x.ttf"},
      {"# theme =", "theme = zenburn"},
      {"# color = 0, 255, 0", "color = 1, 2, 3"},
      {"# dim_color = 0, 200, 0", "dim_color = 4, 5, 6"},
      {"# left_click =", "left_click = xterm"},
      {"# middle_click =", "middle_click = xcalc"},
      {"# right_click =", "right_click = true"},
      {"# background = true", "background = true"},
      {"# verbose = false", "verbose = true"},
      {"# quiet = false", "quiet = true"},
  };
  for (const auto& [from, to] : live) {
    // The newline on both sides makes this match a whole line, so a key named in a description or
    // a longer line cannot be hit by mistake.
    const auto at = expected.find(std::string("\n") + from + "\n");
    // Has to stop the test: npos + 1 wraps to 0, and the replace below would overwrite the start
    // of the text.
    ASSERT_NE(at, std::string::npos) << from;
    // Skips the newline that was matched in front and leaves the one behind, so the line structure
    // stays as it was.
    expected.replace(at + 1, std::string(from).size(), to);
  }
  EXPECT_EQ(text, expected);
  const CalClockConfig back = parse(calclock_settings(), text);
  // Rendering again checks all settings at once: a value that parse dropped or changed would show
  // up as a different line.
  EXPECT_EQ(render(calclock_settings(), back), text);
}

// The common keys and options are the kit's; here, quorCalClock's own keys
// and its smallest size of 96.
TEST(CalClockLoad, OwnKeysAndTheSmallestSize) {
  // The member defaults are those of a fresh config, so a row that gives only its text says that
  // the text changes nothing.
  struct Case {
    const char* text;
    bool twelve_hour = false;
    std::optional<std::int32_t> timezone = std::nullopt;
    std::uint64_t size = 96;
    std::optional<std::string> label = std::nullopt;
  };
  // A bad value leaves what was there before, be it the default or an earlier good line: "12h"
  // then "13h" stays at 12 hours, and +5:30 then "local" stays at 19800. Values are case-sensitive
  // for the format, so "12H" is refused.
  const Case cases[] = {
      {.text = "format = 12h\n", .twelve_hour = true},
      {.text = "format = 12H\n"},
      {.text = "format = 12h\nformat = 13h\n"},
      {.text = "timezone = +5:30\n", .timezone = 19800},
      {.text = "timezone = +5:30\ntimezone = local\n", .timezone = 19800},
      {.text = "timezone = UTC\ntimezone = -2\n", .timezone = -7200},
      {.text = "timezone = 19\n"},
      {.text = "size = 95\n"},
      {.text = "size = 64\n"},
      {.text = "label =\n"},
      {.text = "label = CET\n", .label = "CET"},
      {.text = "seconds = yes\nunknown = 1\nno equals sign\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const CalClockConfig config = parse(calclock_settings(), c.text);
    EXPECT_EQ(config.twelve_hour, c.twelve_hour);
    EXPECT_EQ(config.timezone, c.timezone);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.label, c.label);
    // The last row sets seconds to yes, which the file does not take as true. Its unknown key and
    // the line without an equals sign are passed over.
    EXPECT_FALSE(config.seconds);
  }
}

TEST(CalClockOverrides, CommandLine) {
  // Both values differ from the defaults, so a refused option can be seen to fall back to the file
  // and not to the default.
  const CalClockConfig file = parse(calclock_settings(), "size = 128\ntimezone = +1\n");
  struct Case {
    std::vector<std::string> args;
    // A refused --size 64 leaves 128 here, which shows that a small size is ignored and not raised
    // to 96.
    std::uint64_t size = 128;
    std::optional<std::int32_t> timezone = 3600;
    bool twelve_hour = false;
    std::optional<std::string> label = std::nullopt;
  };
  // When an option is repeated the last valid value wins: "+2" followed by "bad" stays at 7200,
  // while the second of two labels replaces the first.
  const Case cases[] = {
      {.args = {"quorCalClock", "--size", "96"}, .size = 96},
      {.args = {"quorCalClock", "--size", "1024"}, .size = 1024},
      {.args = {"quorCalClock", "--size", "64"}},
      {.args = {"quorCalClock", "--timezone", "-5"}, .timezone = -18000},
      {.args = {"quorCalClock", "--timezone", "bad"}},
      {.args = {"quorCalClock", "--timezone", "+2", "--timezone", "bad"}, .timezone = 7200},
      // A flag counts anywhere, also as the value of --timezone.
      {.args = {"quorCalClock", "--timezone", "--12h"}, .twelve_hour = true},
      {.args = {"quorCalClock", "--label", "a", "--label", "(b)"}, .label = "(b)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A fresh copy for each row, so that overrides do not carry over to the next.
    CalClockConfig config = file;
    settings::apply_overrides(calclock_settings(), config, c.args);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.timezone, c.timezone);
    EXPECT_EQ(config.twelve_hour, c.twelve_hour);
    EXPECT_EQ(config.label, c.label);
  }
  // Starts from the defaults, where these flags are off, and turns on all but --12h in one command
  // line.
  CalClockConfig flags;
  settings::apply_overrides(calclock_settings(), flags,
                            std::vector<std::string>{"quorCalClock", "--seconds", "--short-month",
                                                     "--quiet", "--verbose", "--background"});
  EXPECT_TRUE(flags.seconds && flags.short_month && flags.quiet && flags.verbose &&
              flags.background);
  EXPECT_FALSE(flags.twelve_hour);
}

TEST(CalClockOptions, UnknownOptionCheck) {
  // The accepted options come from the same settings table that drives the file and the overrides,
  // so a setting added there is known here too.
  const OptionSpec options = settings::option_spec(calclock_settings());
  struct Case {
    std::vector<std::string> args;
    // The argument reported as unknown, or empty when the whole command line is accepted.
    std::optional<std::string> unknown;
  };
  // The word after an option that takes a value is not checked, even if it looks like an option:
  // --12x passes as the value of --timezone, as --x does for --label. A word with a single dash,
  // such as -y, is not reported, but a bare -- is. Names must match exactly, so --short_month with
  // an underscore is unknown.
  const Case cases[] = {
      {{"quorCalClock", "--timezone", "--12x"}, std::nullopt},
      {{"quorCalClock", "--label", "--x", "-y", "z"}, std::nullopt},
      {{"quorCalClock",
        "--12h",
        "--seconds",
        "--short-month",
        "--timezone",
        "+1",
        "--label",
        "l",
        "--size",
        "96",
        "--font",
        "f",
        "--theme",
        "t",
        "--background",
        "--verbose",
        "--quiet",
        "--write-config",
        "w",
        "--configure",
        "--config",
        "c",
        "--dock",
        "1",
        "--help"},
       std::nullopt},
      {{"quorCalClock", "--24h"}, "--24h"},
      {{"quorCalClock", "--"}, "--"},
      {{"quorCalClock", "--seconds", "--short_month"}, "--short_month"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(find_unknown_option(c.args, options), c.unknown);
  }
}

// The wizard sees "/auto/mono.ttf" as the font fc-match would find.
struct Piped : quor::test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

// The answers hold one line for each question, in the order asked, so adding or moving a question
// shifts every later answer. Three are meant to fail: +25 is past 18 hours, 64 is below 96, and
// "1,2" has only two of three colour parts.
TEST(CalClockWizard, ThirteenQuestionsAndTheirMessages) {
  Piped piped("12h\nYes\ny\n+25\nCET\n64\n/f.ttf\n1,2\n3, 4, 5\nxterm\n\n\nyES\n");
  CalClockConfig config;
  // Seconds and background start as true, so the prompts show Y/n and an answer that means no
  // makes a visible change.
  config.seconds = true;
  config.timezone = 3600;
  config.background = true;
  settings::run_configure_wizard(calclock_settings(), config, piped.terminal);
  // Prompts follow one another on a line because the piped answers are not echoed; only the
  // messages end in a newline. Brackets show the current value, such as +1 for 3600 seconds, and
  // the capital in Y/n marks the current choice.
  EXPECT_EQ(piped.output(),
            "quorCalClock: interactive configuration\n"
            "\n"
            "Time format (12h, 24h) [24h]: "
            "Show seconds? [Y/n]: "
            "Short month name? [y/N]: "
            "Timezone offset (e.g. +4, -5, +5:30; Enter for local) [+1]: "
            "  Invalid offset, keeping current\n"
            "Custom indicator label (Enter for none/auto): "
            "Window size (96-1024) [96]: "
            "  Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "  Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command: "
            "Middle click command: "
            "Right click command: "
            "Run in the background? [Y/n]: ");
  EXPECT_TRUE(config.twelve_hour);
  // "Yes" is not on the list and counts as no. It does not keep the current value, so true becomes
  // false.
  EXPECT_FALSE(config.seconds) << "only y, Y, yes and YES mean yes";
  EXPECT_TRUE(config.short_month);
  // The refused +25 leaves the offset that was set before the wizard ran.
  EXPECT_EQ(config.timezone, 3600);
  EXPECT_EQ(config.label, "CET");
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.font, "/f.ttf");
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{3, 4, 5}));
  EXPECT_EQ(config.clicks.left_click, "xterm");
  // "yES" is in mixed case as well, so it also switches the setting off.
  EXPECT_FALSE(config.background);
}

// The answers end after the size question, so the wizard meets the end of its input at the font
// prompt and must still finish.
TEST(CalClockWizard, LocalOffsetsSizesAndCurrentValues) {
  struct Case {
    const char* answers;
    std::optional<std::int32_t> timezone;
    std::uint64_t size;
    bool twelve_hour;
  };
  // In the wizard "local" in any case clears the offset, whereas in the file it is refused. Enter
  // keeps the current format, but 12H is not 12h and selects 24 hours. A size that is no number,
  // such as abc, keeps 128, and a leading plus is allowed.
  const Case cases[] = {
      {"\n\n\nLOCAL\n\nabc\n", std::nullopt, 128, true},
      {"24h\n\n\nutc-5:30\n\n+1024\n", -19800, 1024, false},
      {"12H\n\n\n\n\n96\n", 19800, 96, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    Piped piped(c.answers);
    CalClockConfig config;
    config.twelve_hour = true;
    config.timezone = 19800;
    config.label = "X";
    config.size = 128;
    config.font = "/cur.ttf";
    settings::run_configure_wizard(calclock_settings(), config, piped.terminal);
    const std::string out = piped.output();
    EXPECT_NE(out.find("Time format (12h, 24h) [12h]: "), std::string::npos);
    // The prompt shows the offset held before the answer, so this text is the same in every row.
    EXPECT_NE(out.find("[+5:30]: "), std::string::npos);
    EXPECT_NE(out.find("Custom indicator label (Enter for none/auto) [X]: "), std::string::npos);
    // The two prompts must touch: a message about the size would stand between them. So abc is
    // passed over silently, unlike the 64 in the test above.
    EXPECT_NE(
        out.find("Window size (96-1024) [128]: Font path (Enter for auto-detect) [/cur.ttf]: "),
        std::string::npos);
    EXPECT_EQ(out.find("Invalid"), std::string::npos) << out;
    EXPECT_EQ(config.timezone, c.timezone);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.twelve_hour, c.twelve_hour);
    // Enter at the label question keeps a label that is already set.
    EXPECT_EQ(config.label, "X");
  }
}

}  // namespace
}  // namespace quor::calclock
