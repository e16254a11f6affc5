// quorSolarSystem's settings table: the annotated file byte for byte, the
// loader's rules, the command-line overrides and the wizard over piped
// answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "solar/settings.hpp"

namespace quor::solar {
namespace {

using Args = std::vector<std::string>;
using settings::parse;
using settings::render;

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
  for (const char* line : {"\ninterval = 60\n", "\nsize = 128\n", "\nfont = /f.ttf\n",
                           "\ntheme = zenburn\n", "\ncolor = 1, 2, 3\n", "\ndim_color = 4, 5, 6\n",
                           "\nbackground = true\n", "\nverbose = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  EXPECT_NE(text.find("https://...\nleft_click = stellarium\n"
                      "# Middle click command (default: reload config)\n"
                      "middle_click = mid\nright_click = right\n\n"),
            std::string::npos);
  EXPECT_TRUE(text.ends_with("\n# Suppress all non-error output\nquiet = true\n"));
  const SolarConfig back = parse(solar_settings(), text);
  EXPECT_EQ(back.interval, 60u);
  EXPECT_EQ(back.size, 128u);
  EXPECT_EQ(back.font, "/f.ttf");
  EXPECT_EQ(back.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(back.dim_color, (Rgb{4, 5, 6}));
  EXPECT_EQ(back.clicks.left_click, "stellarium");
  EXPECT_TRUE(back.background && back.verbose && back.quiet);
}

TEST(SolarLoad, RulesBeyondTheCommonSyntax) {
  struct Case {
    const char* text;
    std::uint64_t interval, size;
  };
  const Case cases[] = {
      {"size = 2000", 3600, 96},
      {"size = 128\nsize = 20", 3600, 128},
      {"size = +64", 3600, 64},
      {"interval = 0", 3600, 96},
      {"interval = -5\ninterval = 1.5", 3600, 96},
      {"interval = 1", 1, 96},
      {"interval = 18446744073709551616", 3600, 96},
      {"interval = 18446744073709551615", 18446744073709551615u, 96},
      {"interval = 10\ninterval = x", 10, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const SolarConfig config = parse(solar_settings(), c.text);
    EXPECT_EQ(config.interval, c.interval);
    EXPECT_EQ(config.size, c.size);
  }
  EXPECT_FALSE(parse(solar_settings(), "quiet = yes").quiet);
  EXPECT_FALSE(parse(solar_settings(), "quiet = true\nquiet =").quiet);
  EXPECT_FALSE(parse(solar_settings(), "font =\ntheme =\nleft_click =").font);

  // A colour from the file wins over the theme, in any line order.
  const SolarConfig zen = parse(solar_settings(), "color = 1, 2, 3\ntheme = Zenburn");
  EXPECT_EQ(zen.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(zen.dim_color, kZenburnDimColor);
  EXPECT_EQ(zen.palette.dim, kZenburnDimColor.packed());
  const SolarConfig bad = parse(solar_settings(), "theme = zenburn\ncolor = 1, 2");
  EXPECT_EQ(bad.color, kZenburnColor);
  EXPECT_EQ(bad.dim_color, kZenburnDimColor);
}

TEST(SolarOverrides, CommandLineOverTheFile) {
  struct Case {
    Args args;
    std::function<void(const SolarConfig&)> check;
  };
  const Case cases[] = {
      {{"quorSolarSystem", "--interval", "60"},
       [](const SolarConfig& c) { EXPECT_EQ(c.interval, 60u); }},
      {{"quorSolarSystem", "--interval", "0"},
       [](const SolarConfig& c) { EXPECT_EQ(c.interval, 7u); }},
      {{"quorSolarSystem", "--interval", "+"},
       [](const SolarConfig& c) { EXPECT_EQ(c.interval, 7u); }},
      {{"quorSolarSystem", "--interval"}, [](const SolarConfig& c) { EXPECT_EQ(c.interval, 7u); }},
      {{"quorSolarSystem", "--size", "1024"},
       [](const SolarConfig& c) { EXPECT_EQ(c.size, 1024u); }},
      {{"quorSolarSystem", "--size", "1025"},
       [](const SolarConfig& c) { EXPECT_EQ(c.size, 128u); }},
      {{"quorSolarSystem", "--theme", "ZENBURN"},
       [](const SolarConfig& c) {
         EXPECT_EQ(c.color, kZenburnColor);
         EXPECT_EQ(c.dim_color, kZenburnDimColor);
         EXPECT_EQ(c.palette.bevel, kZenburnBevel);
       }},
      {{"quorSolarSystem", "--font", ""}, [](const SolarConfig& c) { EXPECT_EQ(c.font, ""); }},
      {{"quorSolarSystem", "--background", "--verbose", "--quiet"},
       [](const SolarConfig& c) { EXPECT_TRUE(c.background && c.verbose && c.quiet); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    SolarConfig config = parse(solar_settings(), "size = 128\ninterval = 7\ncolor = 1, 2, 3");
    settings::apply_overrides(solar_settings(), config, c.args);
    c.check(config);
  }
}

TEST(SolarWizard, Transcripts) {
  // interval 0 (kept with a message), size 50 (kept with a message), font,
  // a bad colour, a good dim colour, clicks (none is a command), background.
  test::PipedTerminal piped("0\n50\n/my/font.ttf\n1,2\n4, 5, 6\nstellarium\n\nnone\nYES\n",
                            std::optional<std::string>("/auto/mono.ttf"));
  SolarConfig config;
  config.clicks.middle_click = "kept";
  settings::run_configure_wizard(solar_settings(), config, piped.terminal);
  EXPECT_EQ(piped.output(),
            "quorSolarSystem: interactive configuration\n"
            "\n"
            "Update interval in seconds [3600]:   Minimum interval is 1 second, keeping 3600\n"
            "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command [none]: "
            "Middle click command [kept]: "
            "Right click command [none]: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.interval, 3600u);
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.font, "/my/font.ttf");
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{4, 5, 6}));
  EXPECT_EQ(config.clicks.left_click, "stellarium");
  EXPECT_EQ(config.clicks.middle_click, "kept");
  EXPECT_EQ(config.clicks.right_click, "none");
  EXPECT_TRUE(config.background);

  // Words are dropped silently; the set font shows in brackets; "Yes" is no.
  test::PipedTerminal second("hourly\nbig\n\n\n\n\n\n\nYes\n", std::nullopt);
  settings::run_configure_wizard(solar_settings(), config, second.terminal);
  const std::string said = second.output();
  EXPECT_EQ(said.find("Minimum"), std::string::npos);
  EXPECT_EQ(said.find("Invalid"), std::string::npos);
  EXPECT_NE(said.find("Font path (Enter for auto-detect) [/my/font.ttf]: "), std::string::npos);
  EXPECT_NE(said.find("Right click command [none]: "), std::string::npos);
  EXPECT_NE(said.find("Run in the background? [Y/n]: "), std::string::npos);
  EXPECT_FALSE(config.background);
  test::PipedTerminal third("1\n1024\n", std::nullopt);
  settings::run_configure_wizard(solar_settings(), config, third.terminal);
  EXPECT_EQ(config.interval, 1u);
  EXPECT_EQ(config.size, 1024u);
}

}  // namespace
}  // namespace quor::solar
