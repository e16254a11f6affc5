// quorWeather's settings table: the annotated file byte for byte, loading,
// the two-pass overrides and the option check that steps over values, the
// usage text, and the wizard over piped answers.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "weather/settings.hpp"

namespace quor::weather {
namespace {

using settings::parse;
using settings::render;

// Runs quorWeather's one settings table through each of its uses: writing the annotated file,
// parsing it, applying command-line options, checking for unknown options and asking the wizard's
// questions. The two golden texts fix the order, comments and spacing of the file, so a key added
// to the table or a reworded description has to be carried over into both. Invalid input is
// expected to leave the earlier value in place, whether it comes from the file, an option or a
// wizard answer.
const std::string kDefaultTemplate =
    "# quorWeather configuration\n"
    "# See: quorWeather --help\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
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
    "# Temperature display mode: actual, feels_like, or both\n"
    "# temp_display = both\n"
    "\n"
    "# Custom label drawn dim at the bottom (e.g. a city name to tell\n"
    "# multiple instances apart). Shown paren-wrapped.\n"
    "# label =\n"
    "\n"
    "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
    "# --data-file on the command line wins over it\n"
    "# data_file = ~/.local/share/quorData/data.json\n"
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
    "# Enable verbose output\n"
    "# verbose = false\n"
    "\n"
    "# Suppress informational messages\n"
    "# quiet = false\n"
    "\n"
    "# Run in the background\n"
    "# background = true\n";

// A setting still at its default is written as a commented line. Its text is not necessarily the
// default: the font and data_file lines show sample paths, although neither is set in a default
// record.
TEST(WeatherTemplate, DefaultsGolden) {
  EXPECT_EQ(render(weather_settings(), WeatherConfig{}), kDefaultTemplate);
}

// The record sets each key of the file, so each one must appear without its comment sign. The
// label contains " # ", which must be read back as part of the value and not as the start of a
// comment.
TEST(WeatherTemplate, ChangedRecordGoldenAndRoundTrip) {
  WeatherConfig c;
  c.size = 128;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.temp_display = TempDisplay::feels_like;
  c.label = "Attic # upstairs";
  c.data_file = "/srv/data.json";
  c.clicks.left_click = "xterm";
  c.clicks.middle_click = "true";
  c.clicks.right_click = "sh -c 'echo hi'";
  c.verbose = true;
  c.quiet = true;
  c.background = true;
  const std::string text = render(weather_settings(), c);
  EXPECT_EQ(text,
            "# quorWeather configuration\n"
            "# See: quorWeather --help\n"
            "\n"
            "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
            "size = 128\n"
            "\n"
            "# Font file path (leave commented for auto-detect via fontconfig)\n"
            "# No fallback font: Japanese/CJK text in the label needs a CJK-capable\n"
            "# font, e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf\n"
            "font = /usr/share/fonts/x.ttf\n"
            "\n"
            "# Color theme: zenburn\n"
            "theme = zenburn\n"
            "\n"
            "# Main color (R, G, B)\n"
            "color = 1, 2, 3\n"
            "\n"
            "# Dim color (R, G, B)\n"
            "dim_color = 4, 5, 6\n"
            "\n"
            "# Temperature display mode: actual, feels_like, or both\n"
            "temp_display = feels_like\n"
            "\n"
            "# Custom label drawn dim at the bottom (e.g. a city name to tell\n"
            "# multiple instances apart). Shown paren-wrapped.\n"
            "label = Attic # upstairs\n"
            "\n"
            "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
            "# --data-file on the command line wins over it\n"
            "data_file = /srv/data.json\n"
            "\n"
            "# Left click command\n"
            "left_click = xterm\n"
            "\n"
            "# Middle click command (default: reload config)\n"
            "middle_click = true\n"
            "\n"
            "# Right click command\n"
            "right_click = sh -c 'echo hi'\n"
            "\n"
            "# Enable verbose output\n"
            "verbose = true\n"
            "\n"
            "# Suppress informational messages\n"
            "quiet = true\n"
            "\n"
            "# Run in the background\n"
            "background = true\n");
  // The round trip compares texts, not records: a key that was lost or misread would come back as
  // a commented or different line.
  EXPECT_EQ(render(weather_settings(), parse(weather_settings(), text)), text);
  c.temp_display = TempDisplay::actual;
  // The leading newline in the search text keeps a commented "# temp_display" line from matching.
  EXPECT_NE(render(weather_settings(), c).find("\ntemp_display = actual\n"), std::string::npos);
}

// The common keys and options and data_file are the kit's; here,
// quorWeather's own keys and that data_file is in its table.
TEST(WeatherLoad, OwnKeys) {
  struct Case {
    std::string text;
    TempDisplay mode;
    std::optional<std::string> label;
    std::optional<std::string> data_file;
  };
  const auto both = TempDisplay::both;
  const auto none = std::nullopt;
  // Mode names are case-sensitive, so "Both" is no mode and the default stays. A later bad or
  // empty value does not undo an earlier good one: "x" leaves feels_like, and the empty label line
  // leaves "Attic".
  const Case cases[] = {
      {"temp_display = Both\n", both, none, none},
      {"temp_display = feels_like\ntemp_display = x\n", TempDisplay::feels_like, none, none},
      {"temp_display = actual\n", TempDisplay::actual, none, none},
      {"label = Attic\nlabel =\n", both, "Attic", none},
      {"data_file = /srv/weather.json\n", both, none, "/srv/weather.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const WeatherConfig config = parse(weather_settings(), c.text);
    EXPECT_EQ(config.temp_display, c.mode);
    EXPECT_EQ(config.label, c.label);
    EXPECT_EQ(config.data_file, c.data_file);
  }
}

// Options are applied on top of a record loaded from file text, and the last valid one wins. An
// option that takes a value takes the next argument whatever it looks like, so --label swallows
// "--size" and the label becomes that text. An empty argument does set an empty label, unlike an
// empty value in the file.
TEST(WeatherOverrides, OwnOptions) {
  const WeatherConfig file = parse(weather_settings(), "label = Attic\n");
  struct Case {
    std::vector<std::string> args;
    TempDisplay mode;
    std::optional<std::string> label;
  };
  const auto both = TempDisplay::both;
  const Case cases[] = {
      {{"--temp-display", "actual", "--temp-display", "feels_like"},
       TempDisplay::feels_like,
       "Attic"},
      {{"--temp-display", "Actual"}, both, "Attic"},
      {{"--label", "--size", "200"}, both, "--size"},
      {{"--label", ""}, both, ""},
  };
  for (const Case& c : cases) {
    // The first element is the program name, as in argv.
    std::vector<std::string> args = {"quorWeather"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(testing::PrintToString(args));
    // A fresh copy for each case, so that one case's overrides do not reach the next.
    WeatherConfig config = file;
    settings::apply_overrides(weather_settings(), config, args);
    EXPECT_EQ(config.temp_display, c.mode);
    EXPECT_EQ(config.label, c.label);
  }
}

// The check has to step over the same values as the override pass, or a label such as "--bogus"
// would be reported as an option. --write-config may also be followed by a target, so the argument
// after it is skipped as well. Single-dash and bare words are not reported, and "--label=x" is
// unknown as a whole because values are separate arguments.
TEST(WeatherOptions, UnknownOptionCheckStepsOverValues) {
  // Built from the table, so the check follows the table's keys without a second list.
  const OptionSpec spec = settings::option_spec(weather_settings());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {{"quorWeather", "-x", "stray", "--label", "--bogus"}, std::nullopt},
      {{"quorWeather", "--write-config", "--bogus"}, std::nullopt},
      {{"quorWeather", "--temp-display", "both", "--data-file",  "d",         "--dock",
        "2",           "--config",       "c",    "--size",       "64",        "--font",
        "f",           "--theme",        "t",    "--background", "--verbose", "--quiet",
        "--configure", "--help"},
       std::nullopt},
      {{"quorWeather", "--bogus"}, "--bogus"},
      {{"quorWeather", "--quiet", "--southern"}, "--southern"},
      {{"quorWeather", "--label=x"}, "--label=x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(find_unknown_option(c.args, spec), c.unknown);
  }
}

// The wizard tests see "/auto/mono.ttf" as the font fc-match would find.
struct Piped : quor::test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

TEST(WeatherWizard, AnswersAndNotes) {
  // One line answers one question, in the order in which they are asked. A question added, removed
  // or moved shifts the meaning of the answers after it. An invalid answer is not asked again: its
  // note is printed and the next line goes to the next question.
  Piped p(
      "5000\n"     // out of range: note, kept
      "\n"         // font: auto-detect stays
      "1,2\n"      // invalid colour: note
      "7, 8, 9\n"  // dim colour
      "xterm\n"    // left click
      "\n"         // middle click kept
      "true\n"     // right click
      "Yes\n");    // background: only y/Y/yes/YES mean yes
  WeatherConfig c;
  // These values differ from the defaults, so a kept setting can be told from one that was reset.
  c.clicks.middle_click = "keep";
  c.background = true;
  c.label = "Attic";
  c.temp_display = TempDisplay::actual;
  settings::run_configure_wizard(weather_settings(), c, p.terminal);
  // Piped answers are not echoed, so each prompt follows directly on the one before it, and only
  // the notes end a line. Current values stand in brackets; a click command that is not set has
  // none.
  EXPECT_EQ(p.output(),
            "quorWeather: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command: "
            "Middle click command [keep]: "
            "Right click command: "
            "Run in the background? [Y/n]: ");
  // 5000 is above the limit of 1024, so the size stays at 96.
  EXPECT_EQ(c.size, 96u);
  EXPECT_FALSE(c.font);
  EXPECT_EQ(c.color, kDefaultColor);
  EXPECT_EQ(c.dim_color, (Rgb{7, 8, 9}));
  EXPECT_EQ(c.clicks.left_click, "xterm");
  EXPECT_EQ(c.clicks.middle_click, "keep");
  EXPECT_EQ(c.clicks.right_click, "true");
  // It was true before, and an empty answer would have kept it; "Yes" in mixed case counts as no.
  EXPECT_FALSE(c.background);
  // Not asked: kept as loaded.
  EXPECT_EQ(c.label, "Attic");
  EXPECT_EQ(c.temp_display, TempDisplay::actual);
}

}  // namespace
}  // namespace quor::weather
