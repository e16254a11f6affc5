// quorCPU's settings table: the annotated file byte for byte, the loader's
// and the overrides' edge cases, and the wizard over piped answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::cpu {
namespace {

using Args = std::vector<std::string>;
using settings::parse;
using settings::render;

// Each key stands behind "# ", so its line is a comment and loading this text sets nothing. The
// tests below tell a live line from a commented one by this prefix: "\nsize =" does not match "\n#
// size = 96".
const std::string kDefaultTemplate =
    "# quorCPU configuration\n"
    "# See: quorCPU --help\n"
    "\n"
    "# Update interval in seconds (minimum 1)\n"
    "# interval = 2\n"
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
    "# Suggestions: htop, btop, top, gnome-system-monitor\n"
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

// A config built without the loader must give the pure template, so the values set by CpuConfig
// itself have to agree with the defaults that render compares or prints.
TEST(CpuTemplate, DefaultsHoldNoLiveLine) {
  EXPECT_EQ(render(cpu_settings(), CpuConfig{}), kDefaultTemplate);
}

TEST(CpuTemplate, OverridesBecomeLiveLinesAndLoadBack) {
  CpuConfig config = parse(cpu_settings(), "");
  // The first argument is the program's name. No color option is given, yet both colors turn live
  // below: the theme sets them, and render then sees values that differ from the defaults.
  settings::apply_overrides(cpu_settings(), config,
                            Args{"quorCPU", "--interval", "5", "--theme", "zenburn"});
  const std::string text = render(cpu_settings(), config);
  // The newline at the front pins each match to the start of a line, so a commented default cannot
  // satisfy it.
  for (const char* line : {"\ninterval = 5\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
                           "\ndim_color = 180, 158, 125\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("\nsize ="), std::string::npos);

  // The second half sets the fields directly, to check that what render writes is what parse
  // reads.
  CpuConfig all;
  all.interval = 7;
  all.size = 128;
  all.font = "/f.ttf";
  all.clicks = {"htop", "mid", "right"};
  all.background = all.verbose = all.quiet = true;
  const std::string full = render(cpu_settings(), all);
  // A live line takes the place of its commented one, and the comment between the left and middle
  // click commands stays where it was.
  EXPECT_NE(full.find("left_click = htop\n# Middle click command (default: reload config)\n"
                      "middle_click = mid\nright_click = right\n\n"),
            std::string::npos);
  EXPECT_TRUE(full.ends_with("\nquiet = true\n"));
  const CpuConfig back = parse(cpu_settings(), full);
  EXPECT_EQ(back.interval, 7u);
  EXPECT_EQ(back.size, 128u);
  EXPECT_EQ(back.font, "/f.ttf");
  EXPECT_EQ(back.clicks.middle_click, "mid");
  EXPECT_TRUE(back.background && back.verbose && back.quiet);
}

// The common keys and options are the kit's; here, quorCPU's interval.
TEST(CpuLoad, IntervalIsAWholeNumberAboveZero) {
  // A refused value leaves what was there before, which need not be the default: a lone "interval
  // = 0" gives 2, but after "interval = 5" it leaves 5. A plus sign is accepted, so +9 reads as 9.
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"interval = 0", 2},   {"interval = -3", 2},
      {"interval = 2.5", 2}, {"interval = 5\ninterval = 0", 5},
      {"interval = +9", 9},
  };
  for (const auto& [text, interval] : cases)
    EXPECT_EQ(parse(cpu_settings(), text).interval, interval) << text;
}

TEST(CpuOverrides, IntervalOverTheFile) {
  // The file's 4 differs from the default 2, so the refused 0 shows that the file's value
  // survives. The last case checks that another option leaves the interval alone.
  const std::pair<Args, std::uint64_t> cases[] = {
      {{"quorCPU", "--interval", "0"}, 4},
      {{"quorCPU", "--interval", "30"}, 30},
      {{"quorCPU", "--size", "200"}, 4},
  };
  for (const auto& [args, interval] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    CpuConfig config = parse(cpu_settings(), "size = 128\ninterval = 4");
    settings::apply_overrides(cpu_settings(), config, args);
    EXPECT_EQ(config.interval, interval);
  }
}

// The questions themselves are the kit's; here, that quorCPU asks them
// with its own interval.
TEST(CpuWizard, AsksTheIntervalThenTheCommonQuestions) {
  // Six answers for nine questions: 5 for the interval, four empty lines that keep size, font and
  // both colors, then htop for the left click. The input ends there, and the expected output shows
  // that the last three questions are still printed. The second argument is the font path shown as
  // auto-detected.
  test::PipedTerminal piped("5\n\n\n\n\nhtop\n", std::optional<std::string>("/auto/mono.ttf"));
  CpuConfig config;
  settings::run_configure_wizard(cpu_settings(), config, piped.terminal);
  EXPECT_EQ(piped.output(),
            "quorCPU: interactive configuration\n"
            "\n"
            "Update interval in seconds [2]: "
            "Window size (64-1024) [96]: "
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command [none]: "
            "Middle click command [none]: "
            "Right click command [none]: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.interval, 5u);
  EXPECT_EQ(config.clicks.left_click, "htop");
}

// An empty PathEnv leaves no place to derive the settings path from. The failure must come back as
// a return value with its message on the terminal, as the test calls the function in its own
// process.
TEST(CpuWrite, NoSettingsPathEndsWithStatusOne) {
  test::PipedTerminal piped("", std::nullopt);
  EXPECT_EQ(settings::write_config_file(cpu_settings(), Args{"quorCPU", "--write-config"},
                                        CpuConfig{}, piped.terminal, PathEnv{}),
            1);
  EXPECT_EQ(piped.output(), "Cannot determine config path (HOME not set)\n");
}

}  // namespace
}  // namespace quor::cpu
