// quorSun's settings table: the annotated file byte for byte, loading, the
// command-line overrides and option check, and the wizard over piped
// answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"
#include "sun/settings.hpp"

namespace quor::sun {
namespace {

using settings::parse;
using settings::render;

// Every setting is commented out, so loading this text changes nothing. The commented lines are
// not all defaults: size, the colours, verbose and quiet show theirs, while font, data_file and
// background show an example. The descriptions appear again in the golden text of the changed
// record, so a new wording must be entered in both.
const std::string kDefaultTemplate =
    "# quorSun configuration\n"
    "# See: quorSun --help\n"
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
    "# Custom label drawn dim at the bottom (e.g. a city name to tell\n"
    "# multiple instances apart). Shown paren-wrapped.\n"
    "# label =\n"
    "\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
    "# --data-file on the command line wins over it\n"
    "# data_file = ~/.local/share/quorData/data.json\n"
    "\n"
    "# Left click command (default: toggle popup)\n"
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
    "# Show extra information at startup\n"
    "# verbose = false\n"
    "\n"
    "# Suppress informational messages\n"
    "# quiet = false\n";

// Sets every key of the template, so that no line of the rendered file stays commented out. A new
// key should be set here too, or the round trip will not cover it. The label and the left click
// command contain " # " to show that a hash inside a value does not start a comment.
SunConfig changed_record() {
  SunConfig c;
  c.size = 128;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.label = "Varla # north";
  // The colours differ from the theme's on purpose: the file must show 1, 2, 3 and 4, 5, 6
  // although a theme is set as well.
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.data_file = "/srv/sky/data.json";
  c.clicks.left_click = "xterm -e 'echo # not a comment'";
  c.clicks.middle_click = "xcalc";
  c.clicks.right_click = "true";
  c.background = true;
  c.verbose = true;
  c.quiet = true;
  return c;
}

TEST(SunTemplate, DefaultsGolden) {
  EXPECT_EQ(render(sun_settings(), SunConfig{}), kDefaultTemplate);
}

TEST(SunTemplate, ChangedRecordGoldenAndRoundTrip) {
  const std::string text = render(sun_settings(), changed_record());
  EXPECT_EQ(text,
            "# quorSun configuration\n"
            "# See: quorSun --help\n"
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
            "# Custom label drawn dim at the bottom (e.g. a city name to tell\n"
            "# multiple instances apart). Shown paren-wrapped.\n"
            "label = Varla # north\n"
            "\n"
            "# Main color (R, G, B)\n"
            "color = 1, 2, 3\n"
            "\n"
            "# Dim color (R, G, B)\n"
            "dim_color = 4, 5, 6\n"
            "\n"
            "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
            "# --data-file on the command line wins over it\n"
            "data_file = /srv/sky/data.json\n"
            "\n"
            "# Left click command (default: toggle popup)\n"
            "left_click = xterm -e 'echo # not a comment'\n"
            "\n"
            "# Middle click command (default: reload config)\n"
            "middle_click = xcalc\n"
            "\n"
            "# Right click command\n"
            "right_click = true\n"
            "\n"
            "# Run in the background\n"
            "background = true\n"
            "\n"
            "# Show extra information at startup\n"
            "verbose = true\n"
            "\n"
            "# Suppress informational messages\n"
            "quiet = true\n");
  // Comparing the two rendered texts covers all keys at once. A key lost in loading would come
  // back as a commented line, and a label cut at its hash would render as "Varla".
  const SunConfig back = parse(sun_settings(), text);
  EXPECT_EQ(render(sun_settings(), back), text);
  EXPECT_EQ(back.label, "Varla # north");
}

// The common keys and options and data_file are the kit's; here, quorSun's
// label and that data_file is in its table.
TEST(SunLoad, OwnKeys) {
  struct Case {
    const char* text;
    std::optional<std::string> label;
    std::optional<std::string> data_file;
  };
  // An empty value in the file means unset, so "label =" loads as no label at all. The command
  // line differs: an empty --label is kept as an empty string.
  const Case cases[] = {
      {"label = Varla\n", "Varla", {}},
      {"label =\n", {}, {}},
      {"data_file = /srv/sky.json\n", {}, "/srv/sky.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each text sets at most one key and both fields are compared, so a key that wrote to the
    // wrong member would show.
    const SunConfig config = parse(sun_settings(), c.text);
    EXPECT_EQ(config.label, c.label);
    EXPECT_EQ(config.data_file, c.data_file);
  }
}

TEST(SunOverrides, Label) {
  // The label from the file is the starting point, which lets the cases tell an override from a
  // value left alone.
  const SunConfig file = parse(sun_settings(), "label = Home\n");
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> label;
  };
  // An empty argument replaces "Home" with an empty string, not with an absent label. When the
  // option is repeated the last one wins, so "a" then "b" gives "b". An option that does not
  // concern the label leaves "Home" in place.
  const Case cases[] = {
      {{"quorSun", "--label", ""}, ""},
      {{"quorSun", "--label", "--x"}, "--x"},
      {{"quorSun", "--label", "a", "--label", "b"}, "b"},
      {{"quorSun", "--data-file", "/x"}, "Home"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // A fresh copy for each case keeps one override from leaking into the next.
    SunConfig config = file;
    settings::apply_overrides(sun_settings(), config, c.args);
    EXPECT_EQ(config.label, c.label);
    // This holds for the --data-file case too, because that option is known to the check but never
    // stored in the record.
    EXPECT_FALSE(config.data_file);
  }
}

TEST(SunOptions, UnknownOptionCheck) {
  const OptionSpec spec = settings::option_spec(sun_settings());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  // Values are passed over even when they look like options: "--x" after --label, "--odd.json"
  // after --data-file and "--bogus" in the place of the optional path of --write-config. Words
  // such as "-x", "foo" and "-" are not reported. --quiet takes no value, so the --latitude behind
  // it is still checked.
  const Case cases[] = {
      {{"quorSun", "--label", "--x"}, std::nullopt},
      {{"quorSun", "-x", "foo", "-"}, std::nullopt},
      {{"quorSun", "--write-config", "--bogus"}, std::nullopt},
      {{"quorSun", "--data-file", "--odd.json", "--quiet"}, std::nullopt},
      {{"quorSun", "--size", "64", "--font", "f", "--theme", "t", "--dock", "2", "--config", "c",
        "--background", "--verbose", "--configure", "--help"},
       std::nullopt},
      {{"quorSun", "--x"}, "--x"},
      {{"quorSun", "--"}, "--"},
      {{"quorSun", "--southern"}, "--southern"},
      {{"quorSun", "--quiet", "--latitude", "4"}, "--latitude"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(find_unknown_option(c.args, spec), c.unknown);
  }
}

// The wizard tests see "/auto/mono.ttf" as the font fc-match would find.
struct Piped : quor::test::PipedTerminal {
  // A fixed path keeps the font prompt, and with it the transcript, independent of the fonts
  // installed on the machine.
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

TEST(SunWizard, AnswersTranscriptGolden) {
  // One answer per question: size 50 is below 64 and refused, the font is taken, "10, 20" lacks a
  // third part, "1,2,3" is a valid colour without spaces, xterm is the left click, two empty lines
  // skip the other clicks, and "yes" turns the background on.
  Piped piped("50\n/f.ttf\n10, 20\n1,2,3\nxterm\n\n\nyes\n");
  SunConfig config;
  config.label = "kept";
  settings::run_configure_wizard(sun_settings(), config, piped.terminal);
  // Piped answers are not echoed, so each prompt is followed directly by the next text. A refused
  // answer prints its message and the wizard moves on without asking again.
  EXPECT_EQ(piped.output(),
            "quorSun: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]: "
            "  Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "  Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command: "
            "Middle click command: "
            "Right click command: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.font, "/f.ttf");
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{1, 2, 3}));
  EXPECT_EQ(config.clicks.left_click, "xterm");
  // An empty answer leaves the command unset instead of storing an empty string.
  EXPECT_FALSE(config.clicks.middle_click);
  EXPECT_TRUE(config.background);
  // No question touches the label, so its value must come through unchanged.
  EXPECT_EQ(config.label, "kept");
}

}  // namespace
}  // namespace quor::sun
