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

TEST(CpuTemplate, DefaultsHoldNoLiveLine) {
  EXPECT_EQ(render(cpu_settings(), CpuConfig{}), kDefaultTemplate);
}

TEST(CpuTemplate, OverridesBecomeLiveLinesAndLoadBack) {
  CpuConfig config = parse(cpu_settings(), "");
  settings::apply_overrides(cpu_settings(), config,
                            Args{"quorCPU", "--interval", "5", "--theme", "zenburn"});
  const std::string text = render(cpu_settings(), config);
  for (const char* line : {"\ninterval = 5\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
                           "\ndim_color = 180, 158, 125\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(text.find("\nsize ="), std::string::npos);

  CpuConfig all;
  all.interval = 7;
  all.size = 128;
  all.font = "/f.ttf";
  all.clicks = {"htop", "mid", "right"};
  all.background = all.verbose = all.quiet = true;
  const std::string full = render(cpu_settings(), all);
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

TEST(CpuLoad, RejectedValuesKeepTheEarlierOne) {
  struct Case {
    const char* text;
    std::uint64_t interval, size;
  };
  const Case cases[] = {
      {"interval = 0", 2, 96},
      {"interval = -3", 2, 96},
      {"interval = 2.5", 2, 96},
      {"interval = 5\ninterval = 0", 5, 96},
      {"interval = +9", 9, 96},
      {"size = 2000", 2, 96},
      {"size = +128", 2, 128},
      {"size = 63\nsize = 64", 2, 64},
      {"garbage\n\x01\x02=\n= 5\n[x]", 2, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CpuConfig config = parse(cpu_settings(), c.text);
    EXPECT_EQ(config.interval, c.interval);
    EXPECT_EQ(config.size, c.size);
  }
  EXPECT_FALSE(parse(cpu_settings(), "quiet = true\nquiet = yes").quiet);
  EXPECT_TRUE(parse(cpu_settings(), "background = true").background);

  const CpuConfig zen = parse(cpu_settings(), "theme = ZenBurn\ncolor = 1, 2, 3");
  EXPECT_EQ(zen.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(zen.dim_color, kZenburnDimColor);
}

TEST(CpuOverrides, CommandLineOverTheFile) {
  struct Case {
    Args args;
    std::function<void(const CpuConfig&)> check;
  };
  const Case cases[] = {
      {{"quorCPU", "--theme", "zenburn"},
       [](const CpuConfig& c) {
         EXPECT_EQ(c.color, kZenburnColor);
         EXPECT_EQ(c.dim_color, kZenburnDimColor);
       }},
      {{"quorCPU", "--size", "200"}, [](const CpuConfig& c) { EXPECT_EQ(c.size, 200u); }},
      {{"quorCPU", "--size"}, [](const CpuConfig& c) { EXPECT_EQ(c.size, 128u); }},
      {{"quorCPU", "--theme", "--size", "200"},
       [](const CpuConfig& c) {
         EXPECT_EQ(c.theme, "--size");
         EXPECT_EQ(c.size, 200u);
       }},
      {{"quorCPU", "--interval", "0"}, [](const CpuConfig& c) { EXPECT_EQ(c.interval, 4u); }},
      {{"quorCPU", "--interval", "30"}, [](const CpuConfig& c) { EXPECT_EQ(c.interval, 30u); }},
      {{"quorCPU", "--font", ""}, [](const CpuConfig& c) { EXPECT_EQ(c.font, ""); }},
      {{"quorCPU", "--quiet"}, [](const CpuConfig& c) { EXPECT_TRUE(c.quiet); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    CpuConfig config = parse(cpu_settings(), "size = 128\ninterval = 4\ncolor = 1, 2, 3");
    settings::apply_overrides(cpu_settings(), config, c.args);
    c.check(config);
  }
}

TEST(CpuWizard, AnswersAndTheirMessages) {
  // interval 0 (kept with a message), size 50 (kept with a message), font,
  // a bad colour, a good dim colour, clicks, background.
  test::PipedTerminal piped("0\n50\n/my/font.ttf\n1,2\n4, 5, 6\nhtop\n\n\nyes\n",
                            std::optional<std::string>("/auto/mono.ttf"));
  CpuConfig config;
  config.clicks.middle_click = "kept";
  settings::run_configure_wizard(cpu_settings(), config, piped.terminal);
  EXPECT_EQ(piped.output(),
            "quorCPU: interactive configuration\n"
            "\n"
            "Update interval in seconds [2]:   Minimum interval is 1 second, keeping 2\n"
            "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command [none]: "
            "Middle click command [kept]: "
            "Right click command [none]: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.interval, 2u);
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.font, "/my/font.ttf");
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{4, 5, 6}));
  EXPECT_EQ(config.clicks.left_click, "htop");
  EXPECT_EQ(config.clicks.middle_click, "kept");
  EXPECT_FALSE(config.clicks.right_click);
  EXPECT_TRUE(config.background);

  // A word keeps the interval silently; a number takes it; end of input
  // keeps everything else.
  test::PipedTerminal second("soon\n", std::nullopt);
  settings::run_configure_wizard(cpu_settings(), config, second.terminal);
  EXPECT_EQ(second.output().find("Minimum"), std::string::npos);
  EXPECT_EQ(config.interval, 2u);
  test::PipedTerminal third("7\n128\n", std::nullopt);
  settings::run_configure_wizard(cpu_settings(), config, third.terminal);
  EXPECT_EQ(config.interval, 7u);
  EXPECT_EQ(config.size, 128u);
  EXPECT_TRUE(config.background);
}

TEST(CpuWrite, NoSettingsPathEndsWithStatusOne) {
  test::PipedTerminal piped("", std::nullopt);
  EXPECT_EQ(settings::write_config_file(cpu_settings(), Args{"quorCPU", "--write-config"},
                                        CpuConfig{}, piped.terminal, PathEnv{}),
            1);
  EXPECT_EQ(piped.output(), "Cannot determine config path (HOME not set)\n");
}

}  // namespace
}  // namespace quor::cpu
