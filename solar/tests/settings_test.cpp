// quorSolarSystem's settings table: the annotated file byte for byte, the
// loader's rules, the command-line overrides and the wizard over piped
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "solar/settings.hpp"

namespace quor::solar {
namespace {

using Args = std::vector<std::string>;
using settings::parse;
using settings::render;

// The expected text is compared byte for byte, so a changed hint, default, blank line or key order
// in the settings table has to be repeated here. Every key stands behind "# ", and a key whose
// default is empty ends right after the equals sign, with no trailing space. The escaped bytes are
// a UTF-8 dash; the space after them also ends the last hex escape, which would otherwise swallow
// following hex digits.
const std::string kDefaultTemplate =
    "# quorSolarSystem configuration\n"
    "# See: quorSolarSystem --help\n"
    "\n"
    "# Update interval in seconds (minimum 1; planets move slowly,\n"
    "# so hourly is plenty \xe2\x80\x94 Mercury only shifts ~0.17 degrees/hour)\n"
    "# interval = 3600\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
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
    "# Click commands\n"
    "# Default left-click toggles the per-planet popup.\n"
    "# Suggestions: stellarium, kstars, celestia, xdg-open https://...\n"
    "# left_click =\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = false\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n";

TEST(SolarTemplate, DefaultsHoldNoLiveLine) {
  EXPECT_EQ(render(solar_settings(), SolarConfig{}), kDefaultTemplate);
}

TEST(SolarTemplate, EveryKeyLiveAndLoadedBack) {
  // Each field gets a value other than its default, because a field left at its default is
  // rendered as a commented line.
  SolarConfig all;
  all.interval = 60;
  all.size = 128;
  all.font = "/f.ttf";
  all.theme = "zenburn";
  all.color = {1, 2, 3};
  all.dim_color = {4, 5, 6};
  all.clicks = {"stellarium", "mid", "right"};
  all.background = all.verbose = all.quiet = true;
  const std::string text = render(solar_settings(), all);
  // The newline on both sides pins a whole line: "# interval = 60" would not match, nor would
  // "interval = 600".
  for (const char* line : {"\ninterval = 60\n", "\nsize = 128\n", "\nfont = /f.ttf\n",
                           "\ntheme = zenburn\n", "\ncolor = 1, 2, 3\n", "\ndim_color = 4, 5, 6\n",
                           "\nbackground = true\n", "\nverbose = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // One string across the three click keys also checks that a live key keeps its hint above it and
  // that the order holds.
  EXPECT_NE(text.find("https://...\nleft_click = stellarium\n"
                      "# Middle click command (default: reload config)\n"
                      "middle_click = mid\nright_click = right\n\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("\n# Suppress all non-error output\nquiet = true\n"));
  const SolarConfig back = parse(solar_settings(), text);
  EXPECT_EQ(back.interval, 60u);
  EXPECT_EQ(back.size, 128u);
  EXPECT_EQ(back.font, "/f.ttf");
  // The extra parentheses keep the commas inside the braces from splitting the macro's arguments.
  EXPECT_EQ(back.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(back.dim_color, (Rgb{4, 5, 6}));
  EXPECT_EQ(back.clicks.left_click, "stellarium");
  EXPECT_TRUE(back.background && back.verbose && back.quiet);
}

// The common keys and options are the kit's; here, quorSolarSystem's
// interval.
TEST(SolarLoad, IntervalIsAWholeNumberAboveZero) {
  // A rejected value leaves what was there before: the default 3600, or the 10 of an earlier line.
  // The two long numbers are 2^64, one too many for the 64-bit field and so refused rather than
  // wrapped to 0, and 2^64 - 1, the largest accepted.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"interval = 0", 3600},
      {"interval = -5\ninterval = 1.5", 3600},
      {"interval = 1", 1},
      {"interval = 18446744073709551616", 3600},
      {"interval = 18446744073709551615", 18446744073709551615u},
      {"interval = 10\ninterval = x", 10},
  };
  for (const auto& [text, interval] : cases)
    EXPECT_EQ(parse(solar_settings(), text).interval, interval) << text;
}

TEST(SolarOverrides, IntervalOverTheFile) {
  // The file sets 7, not the default, so a result of 7 shows that a bad or absent option value
  // keeps the file's interval instead of resetting it to 3600.
  const std::pair<Args, std::uint64_t> cases[] = {
      {{"quorSolarSystem", "--interval", "60"}, 60},
      {{"quorSolarSystem", "--interval", "0"}, 7},
      {{"quorSolarSystem", "--interval", "+"}, 7},
      {{"quorSolarSystem", "--interval"}, 7},
  };
  for (const auto& [args, interval] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    SolarConfig config = parse(solar_settings(), "size = 128\ninterval = 7");
    settings::apply_overrides(solar_settings(), config, args);
    EXPECT_EQ(config.interval, interval);
  }
}

// The questions themselves are the kit's; here, that quorSolarSystem asks
// them with its own interval.
TEST(SolarWizard, AsksTheIntervalThenTheCommonQuestions) {
  // Six answers meet nine questions: 60 for the interval, four empty lines for size, font and the
  // two colours, then the left click. The input ends there, yet the last three questions are still
  // asked.
  test::PipedTerminal piped("60\n\n\n\n\nstellarium\n",
                            std::optional<std::string>("/auto/mono.ttf"));
  SolarConfig config;
  settings::run_configure_wizard(solar_settings(), config, piped.terminal);
  // Answers are not echoed into the output, so the prompts follow one another without line breaks.
  // The brackets show the values the config held on entry.
  EXPECT_EQ(piped.output(),
            "quorSolarSystem: interactive configuration\n"
            "\n"
            "Update interval in seconds [3600]: "
            "Window size (64-1024) [96]: "
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command [none]: "
            "Middle click command [none]: "
            "Right click command [none]: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.interval, 60u);
  // Landing in this field shows that each empty line used up exactly one question.
  EXPECT_EQ(config.clicks.left_click, "stellarium");
}

}  // namespace
}  // namespace quor::solar
