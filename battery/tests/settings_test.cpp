// quorBattery's settings table: the annotated file byte for byte, the
// loader's and the overrides' rules (aliases, the source words, the last of
// --battery/--ups/--source winning), and the wizard over piped answers.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "battery/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::battery {
namespace {

using Args = std::vector<std::string>;
using settings::parse;
using settings::render;

// Compared whole with the text render() makes from a default BatteryConfig, so a changed wording,
// blank line or default in the settings table has to be changed here as well. A setting left at
// its default is written as a commented line, which keeps the file a list of hints rather than of
// fixed values.
const std::string kDefaultTemplate =
    "# quorBattery configuration\n"
    "# See: quorBattery --help\n"
    "\n"
    "# Data source: auto, battery, ups\n"
    "#   auto    \u2014 sysfs battery if present, else UPS if ups_name set\n"
    "#   battery \u2014 Linux /sys/class/power_supply (laptops etc.)\n"
    "#   ups     \u2014 Network UPS Tools (NUT) via 'upsc' command\n"
    "# source = auto\n"
    "\n"
    "# Specific sysfs battery to use (e.g. BAT0, BAT1). Default: first found.\n"
    "# battery_name = BAT0\n"
    "\n"
    "# UPS name for NUT ('upsc <name>'). May include @host for remote NUT.\n"
    "# Run 'upsc -l' to list known UPS names.\n"
    "# ups_name = myups\n"
    "\n"
    "# Update interval in seconds (minimum 1, default 5)\n"
    "# interval = 5\n"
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
    "# Left click default: toggle detail popup\n"
    "# left_click =\n"
    "# Middle click default: reload config\n"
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

// The wizard test does not use this table: it builds its own, with detection answers fixed by each
// case.
const settings::Table<BatteryConfig>& table() {
  return battery_settings();
}

// Words are matched trimmed and in any letter case, but as whole words: "ups" and "upsc" are known
// while "ups2" is refused. Refusal is an empty optional rather than automatic, so a caller can
// tell a bad word from "auto" and keep the mode it already had.
TEST(BatterySourceMode, Words) {
  const std::pair<const char*, std::optional<SourceMode>> cases[] = {
      {"auto", SourceMode::automatic},
      {" AUTO ", SourceMode::automatic},
      {"battery", SourceMode::battery},
      {"Bat", SourceMode::battery},
      {"sysfs", SourceMode::battery},
      {"ups", SourceMode::ups},
      {"NUT", SourceMode::ups},
      {"upsc", SourceMode::ups},
      {"", std::nullopt},
      {"laptop", std::nullopt},
      {"ups2", std::nullopt},
      {"b\u00e4t", std::nullopt},
  };
  for (const auto& [text, mode] : cases) EXPECT_EQ(parse_source_mode(text), mode) << text;
}

// Renders the two ends: a config with nothing set, which must give the template exactly, and one
// with nearly everything set. dim_color is left alone in the second, to show that a default stays
// commented out beside live lines.
TEST(BatteryTemplate, DefaultsAndEveryLiveLine) {
  EXPECT_EQ(render(table(), BatteryConfig{}), kDefaultTemplate);

  BatteryConfig all;
  all.source = SourceMode::ups;
  all.battery_name = "BAT1";
  all.ups_name = "myups@host";
  all.interval = 30;
  all.size = 128;
  // An empty font that was set differs from a font never set: it is written as a live "font = "
  // line, where the default config gives the commented hint.
  all.font = "";
  all.theme = "zenburn";
  all.color = {1, 2, 3};
  all.clicks = {"left", "mid", "right"};
  all.background = all.verbose = all.quiet = true;
  const std::string text = render(table(), all);
  // Most of these strings begin with a newline so that they match at the start of a line; without
  // it "source = ups" would also be found inside "# source = ups". The click commands are searched
  // as one block, which also checks that each hint stays right above its setting.
  for (const char* line :
       {"\nsource = ups\n", "\nbattery_name = BAT1\n", "\nups_name = myups@host\n",
        "\ninterval = 30\n", "\nsize = 128\n", "\nfont = \n", "\ntheme = zenburn\n",
        "\ncolor = 1, 2, 3\n", "\n# dim_color = 0, 200, 0\n",
        "# Left click default: toggle detail popup\nleft_click = left\n"
        "# Middle click default: reload config\nmiddle_click = mid\nright_click = right\n\n",
        "\nbackground = true\n", "\nverbose = true\n", "\nquiet = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // What is written loads back (the empty font is the one thing a file
  // cannot hold).
  BatteryConfig back = parse(table(), text);
  EXPECT_EQ(back.source, SourceMode::ups);
  EXPECT_EQ(back.battery_name, all.battery_name);
  EXPECT_EQ(back.ups_name, all.ups_name);
  EXPECT_EQ(back.interval, 30u);
  // The text holds "theme = zenburn" above the color line, and the explicit color has to survive
  // it.
  EXPECT_EQ(back.color, (Rgb{1, 2, 3}));
  // The file has this line commented out, so the value comes from the defaults.
  EXPECT_EQ(back.dim_color, kZenburnDimColor);
  EXPECT_EQ(back.clicks.middle_click, "mid");
}

// Each text is parsed over fresh defaults. A bad value never fails the load; the line is passed
// over and the earlier value stays, so "source = battery" followed by "source = bogus" is still
// battery, not auto. An empty battery_name counts as not set.
TEST(BatteryLoader, FileRules) {
  struct Case {
    const char* text;
    std::function<void(const BatteryConfig&)> check;
  };
  const Case cases[] = {
      {"interval = 0\nsource = laptop\n",
       [](const BatteryConfig& c) {
         // 0 is refused, not raised to the minimum: raising it would give 1, and the default 5 is
         // expected.
         EXPECT_EQ(c.interval, 5u);
         EXPECT_EQ(c.source, SourceMode::automatic);
       }},
      {"interval = 1\n", [](const BatteryConfig& c) { EXPECT_EQ(c.interval, 1u); }},
      {"battery_name =\n", [](const BatteryConfig& c) { EXPECT_FALSE(c.battery_name); }},
      {"battery = BAT1\nups = myups\nsource = NUT\n",
       [](const BatteryConfig& c) {
         // The short keys battery and ups fill the same fields as battery_name and ups_name.
         EXPECT_EQ(c.battery_name, "BAT1");
         EXPECT_EQ(c.ups_name, "myups");
         EXPECT_EQ(c.source, SourceMode::ups);
       }},
      {"source = battery\nsource = bogus\n",
       [](const BatteryConfig& c) { EXPECT_EQ(c.source, SourceMode::battery); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    c.check(parse(table(), c.text));
  }
}

// --battery and --ups each set a name and also switch the source, so the last of the three options
// decides the mode while both names are kept. With "--battery BAT1 --ups u1" the mode goes to
// battery, then to ups, and BAT1 stays stored. A missing or empty value and an unknown source word
// change nothing.
TEST(BatteryOverrides, InArgumentOrder) {
  struct Case {
    Args args;
    SourceMode source;
    std::optional<std::string> battery, ups;
  };
  const Case cases[] = {
      {{"quorBattery", "--battery", "BAT1", "--ups", "u1"}, SourceMode::ups, "BAT1", "u1"},
      {{"quorBattery", "--ups", "u1", "--source", "battery"}, SourceMode::battery, {}, "u1"},
      {{"quorBattery", "--source", "ups", "--battery", "BAT2"}, SourceMode::battery, "BAT2", {}},
      {{"quorBattery", "--ups"}, SourceMode::automatic, {}, {}},
      {{"quorBattery", "--ups", ""}, SourceMode::automatic, {}, {}},
      {{"quorBattery", "--source", "nonsense"}, SourceMode::automatic, {}, {}},
      // The value is taken whatever it looks like, and is examined too.
      {{"quorBattery", "--ups", "--quiet"}, SourceMode::ups, {}, "--quiet"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    BatteryConfig config = parse(table(), "source = auto\n");
    settings::apply_overrides(table(), config, c.args);
    EXPECT_EQ(config.source, c.source);
    EXPECT_EQ(config.battery_name, c.battery);
    EXPECT_EQ(config.ups_name, c.ups);
  }

  // Starts from values that are not the defaults, so that a refused override can be told from a
  // reset.
  BatteryConfig config = parse(table(), "color = 1, 2, 3\ninterval = 9\n");
  settings::apply_overrides(table(), config,
                            Args{"quorBattery", "--ups", "--quiet", "--theme", "zenburn",
                                 "--interval", "0", "--bg", "--font", ""});
  // --quiet was taken as the UPS name and still works as a flag, because the scan does not skip an
  // option's value.
  EXPECT_TRUE(config.quiet);
  EXPECT_TRUE(config.background);
  // A theme given as an argument replaces the file's 1, 2, 3, whereas a theme line inside the file
  // gave way to the file's own color.
  EXPECT_EQ(config.color, kZenburnColor);
  // --interval 0 is refused and the file's 9 stays; falling back to the default would give 5.
  EXPECT_EQ(config.interval, 9u);
  // Unlike an empty --ups, an empty --font is accepted and stored.
  EXPECT_EQ(config.font, "");
}

// battery and ups are what detection reports, not settings; start is the config the wizard is
// given. answers holds one line for each question, and prompts is the whole output, refusal
// messages included.
struct WizardCase {
  const char* name;
  std::optional<std::string> battery, ups;
  BatteryConfig start;
  std::string answers;
  std::string prompts;
  std::function<void(const BatteryConfig&)> check;
};

TEST(BatteryWizard, QuestionsAndAnswers) {
  // With names, a command and background already set, the prompts must show these in the brackets
  // in place of what was detected.
  BatteryConfig named;
  named.battery_name = "BAT7";
  named.ups_name = "mine";
  named.clicks.left_click = "xterm";
  named.background = true;
  const WizardCase cases[] = {
      {"nothing detected, every answer kept",
       std::nullopt,
       std::nullopt,
       {},
       "",
       "quorBattery: interactive configuration\n\n"
       "Source mode (auto/battery/ups, detected: neither) [auto]: "
       "Battery name [none detected]: "
       "UPS name [none detected]: "
       "Update interval in seconds [5]: "
       "Window size (64-1024) [96]: "
       "Font path (Enter for auto-detect): "
       "Main color R,G,B [0, 255, 0]: "
       "Dim color R,G,B [0, 200, 0]: "
       "Left click command [none]: "
       "Middle click command [none]: "
       "Right click command [none]: "
       "Run in the background? [y/N]: ",
       [](const BatteryConfig& c) {
         // The input is empty, so every question meets the end of input; all twelve are still
         // asked and each keeps its value.
         EXPECT_EQ(c.source, SourceMode::automatic);
         EXPECT_FALSE(c.battery_name || c.ups_name || c.clicks.left_click);
       }},
      {"detected defaults and refusals",
       "BAT0",
       "ups1",
       {},
       "laptop\n\n\n0\n2000\n\nred\n1,2,3\nnone\nxmessage hi\n\nyes\n",
       "quorBattery: interactive configuration\n\n"
       "Source mode (auto/battery/ups, detected: battery) [auto]: "
       "  Invalid source, keeping auto\n"
       "Battery name [auto: BAT0]: "
       "UPS name [auto: ups1]: "
       "Update interval in seconds [5]: "
       "  Minimum interval is 1 second, keeping 5\n"
       "Window size (64-1024) [96]: "
       "  Invalid size, keeping 96\n"
       "Font path (Enter for auto-detect) [auto: /f.ttf]: "
       "Main color R,G,B [0, 255, 0]: "
       "  Invalid color, keeping current\n"
       "Dim color R,G,B [0, 200, 0]: "
       "Left click command [none]: "
       "Middle click command [none]: "
       "Right click command [none]: "
       "Run in the background? [y/N]: ",
       [](const BatteryConfig& c) {
         // Pressing Enter at "[auto: BAT0]" leaves the name unset; the detected name is shown but
         // not stored.
         EXPECT_FALSE(c.battery_name);
         // A refused answer is not asked again: "red" uses up the main color question, and the
         // next line goes to the dim color.
         EXPECT_EQ(c.dim_color, (Rgb{1, 2, 3}));
         EXPECT_FALSE(c.clicks.left_click);  // "none" is no command
         EXPECT_EQ(c.clicks.middle_click, "xmessage hi");
         EXPECT_TRUE(c.background);
       }},
      {"set values shown; none clears a command", std::nullopt, "ups1", named,
       "UPS\nBAT1\nother@host\n+7\n128\n/g.ttf\n\n\nnone\n\n\nn\n",
       "quorBattery: interactive configuration\n\n"
       "Source mode (auto/battery/ups, detected: ups) [auto]: "
       "Battery name [BAT7]: "
       "UPS name [mine]: "
       "Update interval in seconds [5]: "
       "Window size (64-1024) [96]: "
       "Font path (Enter for auto-detect) [auto: /f.ttf]: "
       "Main color R,G,B [0, 255, 0]: "
       "Dim color R,G,B [0, 200, 0]: "
       "Left click command [xterm]: "
       "Middle click command [none]: "
       "Right click command [none]: "
       "Run in the background? [Y/n]: ",
       [](const BatteryConfig& c) {
         EXPECT_EQ(c.source, SourceMode::ups);
         EXPECT_EQ(c.battery_name, "BAT1");
         EXPECT_EQ(c.ups_name, "other@host");
         // A leading plus sign is accepted, so "+7" is 7.
         EXPECT_EQ(c.interval, 7u);
         EXPECT_EQ(c.size, 128u);
         EXPECT_EQ(c.font, "/g.ttf");
         // "none" removes the xterm this case started with; Enter would have kept it.
         EXPECT_FALSE(c.clicks.left_click);
         // Background started as true, which turns the prompt to [Y/n], so it takes a typed "n" to
         // switch it off.
         EXPECT_FALSE(c.background);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The lambdas hold c by reference, which is sound because the table does not outlive this pass
    // of the loop. Fixed answers keep the prompts independent of the machine the test runs on.
    const auto wizard_table =
        make_battery_settings({.battery = [&] { return c.battery; }, .ups = [&] { return c.ups; }});
    std::optional<std::string> font;
    // The first case detects nothing, so it also covers the font prompt without a found path in
    // brackets.
    if (c.battery || c.ups) font = "/f.ttf";
    test::PipedTerminal terminal(c.answers, font);
    BatteryConfig config = c.start;
    settings::run_configure_wizard(wizard_table, config, terminal.terminal);
    EXPECT_EQ(terminal.output(), c.prompts);
    c.check(config);
  }
}

}  // namespace
}  // namespace quor::battery
