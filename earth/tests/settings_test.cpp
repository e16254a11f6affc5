// quorEarth's settings table: the annotated file byte for byte, loading it
// back, its own keys, the wizard over piped answers.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "earth/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::earth {
namespace {

using settings::parse;
using settings::render;

// What render must produce for a default EarthConfig, byte for byte. Each key line is commented
// out, and the changed-record test below looks these lines up by their exact text, so a change of
// wording here must be made there too. The hex escapes are the UTF-8 bytes of a dash; the space
// after the last one ends the escape.
const std::string kDefaultTemplate =
    "# quorEarth configuration\n"
    "# See: quorEarth --help\n"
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
    "# Custom label drawn dim below the sun-event line (e.g. a city name\n"
    "# to tell multiple instances apart). Shown paren-wrapped.\n"
    "# label =\n"
    "\n"
    "# Main color (R, G, B) \xe2\x80\x94 used in popup\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim color (R, G, B) \xe2\x80\x94 used in popup\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# Latitude for sun data (override quorData location)\n"
    "# latitude = 40.0\n"
    "\n"
    "# Longitude for sun data (override quorData location)\n"
    "# longitude = -74.0\n"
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
    "# background = false\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n";

// A record in which each field differs from its default, so that each key has to appear as a live
// line. A new setting needs a value here, a line in kLiveLines and its commented form in the
// round-trip test.
EarthConfig changed_record() {
  EarthConfig c;
  c.size = 128;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.label = "Oslo";
  // The main colour is the theme's own while the dim colour is not, so the round trip also shows
  // that an explicit colour survives next to a theme.
  c.color = kZenburnColor;
  c.dim_color = Rgb{1, 2, 3};
  c.latitude = 40.5;
  c.longitude = -74.0;
  c.data_file = "/home/u/sky.json";
  // Quotes, a dollar sign, a semicolon and an ampersand check that a command is written and read
  // back verbatim, without quoting or expansion.
  c.clicks.left_click = "xterm -e 'echo $HOME; sleep 1' &";
  c.clicks.middle_click = "true";
  c.clicks.right_click = "false";
  c.background = true;
  c.verbose = true;
  c.quiet = true;
  return c;
}

// Every line that differs from the defaults' file, in order.
const std::vector<std::string> kLiveLines = {
    "size = 128",
    "font = /usr/share/fonts/x.ttf",
    "theme = zenburn",
    "label = Oslo",
    "color = 220, 193, 153",
    "dim_color = 1, 2, 3",
    "latitude = 40.5",
    "longitude = -74",
    "data_file = /home/u/sky.json",
    "left_click = xterm -e 'echo $HOME; sleep 1' &",
    "middle_click = true",
    "right_click = false",
    "background = true",
    "verbose = true",
    "quiet = true",
};

TEST(EarthTemplate, DefaultsGolden) {
  EXPECT_EQ(render(earth_settings(), EarthConfig{}), kDefaultTemplate);
  // Reading the default file must set nothing: sample values in commented lines, such as latitude
  // 40.0, would otherwise turn up as live lines in the second rendering.
  const EarthConfig back = parse(earth_settings(), kDefaultTemplate);
  EXPECT_EQ(render(earth_settings(), back), kDefaultTemplate);
}

TEST(EarthTemplate, ChangedRecordGoldenAndRoundTrip) {
  // The changed file is the defaults' file with each key line made live.
  std::string want = kDefaultTemplate;
  // Paired with kLiveLines by index: entry i here is replaced by entry i there.
  const std::vector<std::string> commented = {"# size = 96",
                                              "# font = /path/to/font.ttf",
                                              "# theme =",
                                              "# label =",
                                              "# color = 0, 255, 0",
                                              "# dim_color = 0, 200, 0",
                                              "# latitude = 40.0",
                                              "# longitude = -74.0",
                                              "# data_file = ~/.local/share/quorData/data.json",
                                              "# left_click =",
                                              "# middle_click =",
                                              "# right_click =",
                                              "# background = false",
                                              "# verbose = false",
                                              "# quiet = false"};
  // Has to stop the test, as the loop indexes kLiveLines with the same i and would read past its
  // end if that list were shorter.
  ASSERT_EQ(commented.size(), kLiveLines.size());
  for (std::size_t i = 0; i < commented.size(); ++i) {
    // The added newline makes the match reach the end of the line, so a key line that has gained a
    // longer sample value is reported as not found.
    const auto at = want.find(commented[i] + "\n");
    ASSERT_NE(at, std::string::npos) << commented[i];
    // Only the text without its newline is replaced, so the line break stays in place.
    want.replace(at, commented[i].size(), kLiveLines[i]);
  }
  const EarthConfig c = changed_record();
  EXPECT_EQ(render(earth_settings(), c), want);

  // Parses the expected text, not the rendered one, so a rendering failure above does not distort
  // the check of the reading side.
  const EarthConfig back = parse(earth_settings(), want);
  EXPECT_EQ(back.size, c.size);
  EXPECT_EQ(back.font, c.font);
  EXPECT_EQ(back.theme, c.theme);
  EXPECT_EQ(back.label, c.label);
  EXPECT_EQ(back.color, c.color);
  EXPECT_EQ(back.dim_color, c.dim_color);
  EXPECT_EQ(back.latitude, c.latitude);
  EXPECT_EQ(back.longitude, c.longitude);
  EXPECT_EQ(back.data_file, c.data_file);
  EXPECT_EQ(back.clicks.left_click, c.clicks.left_click);
  EXPECT_EQ(back.clicks.middle_click, c.clicks.middle_click);
  EXPECT_EQ(back.clicks.right_click, c.clicks.right_click);
  EXPECT_TRUE(back.background && back.verbose && back.quiet);
}

// A rejected value leaves the key as it was: absent when nothing came before, or 12 when a good
// line precedes NaN or infinity. The range cases sit close to the limits, with 90.0001 refused as
// a latitude and -180 accepted as a longitude. Parentheses typed into a label are kept.
TEST(EarthLoad, OwnKeys) {
  struct Case {
    std::string text;
    std::function<void(const EarthConfig&)> check;
  };
  const Case cases[] = {
      {"latitude = 40.5", [](const EarthConfig& c) { EXPECT_EQ(c.latitude, 40.5); }},
      {"latitude = abc", [](const EarthConfig& c) { EXPECT_FALSE(c.latitude); }},
      {"latitude = 12\nlatitude = NaN", [](const EarthConfig& c) { EXPECT_EQ(c.latitude, 12.0); }},
      {"latitude = 12\nlatitude = infinity",
       [](const EarthConfig& c) { EXPECT_EQ(c.latitude, 12.0); }},
      {"latitude = 90.0001", [](const EarthConfig& c) { EXPECT_FALSE(c.latitude); }},
      {"longitude = -180", [](const EarthConfig& c) { EXPECT_EQ(c.longitude, -180.0); }},
      {"longitude = 180.5", [](const EarthConfig& c) { EXPECT_FALSE(c.longitude); }},
      {"longitude = 1e3", [](const EarthConfig& c) { EXPECT_FALSE(c.longitude); }},
      {"data_file = /srv/x.json",
       [](const EarthConfig& c) { EXPECT_EQ(c.data_file, "/srv/x.json"); }},
      {"label = (Oslo)", [](const EarthConfig& c) { EXPECT_EQ(c.label, "(Oslo)"); }},
  };
  for (const auto& c : cases) {
    // The expectations sit in lambdas, so the trace is what names the input text of a failing
    // case.
    SCOPED_TRACE(c.text);
    c.check(parse(earth_settings(), c.text));
  }
}

// An empty --label gives a label that is present but empty, which is not the same as no label.
// --data-file leaves the record's data_file absent.
TEST(EarthOverrides, OwnOptions) {
  struct Case {
    std::vector<std::string> args;
    std::function<void(const EarthConfig&)> check;
  };
  const Case cases[] = {
      {{"quorEarth", "--latitude", "x"}, [](const EarthConfig& c) { EXPECT_FALSE(c.latitude); }},
      {{"quorEarth", "--latitude", "40.5"},
       [](const EarthConfig& c) { EXPECT_EQ(c.latitude, 40.5); }},
      {{"quorEarth", "--longitude", "inf"},
       [](const EarthConfig& c) { EXPECT_FALSE(c.longitude); }},
      {{"quorEarth", "--label", ""}, [](const EarthConfig& c) { EXPECT_EQ(c.label, ""); }},
      {{"quorEarth", "--data-file", "/x"}, [](const EarthConfig& c) { EXPECT_FALSE(c.data_file); }},
  };
  for (const auto& c : cases) {
    // A fresh record for each case, so an absent value means that the option set nothing and not
    // that an earlier case was undone.
    EarthConfig config;
    settings::apply_overrides(earth_settings(), config, c.args);
    c.check(config);
  }
  EarthConfig config;
  settings::apply_overrides(earth_settings(), config,
                            std::vector<std::string>{"quorEarth", "--latitude", "40.5"});
  // An override is rendered like a value from the file. The newline in front of the key makes sure
  // that the line is live, since a commented one would have "# " there.
  EXPECT_NE(render(earth_settings(), config).find("\nlatitude = 40.5\n"), std::string::npos);
}

using Piped = quor::test::PipedTerminal;

TEST(EarthWizard, PromptsAndAnswers) {
  // One answer per prompt, in the order of the prompts; a prompt added or moved shifts the answers
  // after it. The last argument is the font path that the font prompt offers as auto-detected.
  Piped p(
      "2000\n"         // out of range: message, size kept
      "/f.ttf\n"       // font
      "10, 20\n"       // unusable colour: dropped silently
      "1,2,3\n"        // dim colour
      "nan\n"          // latitude rejected
      "-33.5\n"        // longitude
      "xterm\n"        // left click
      "\n"             // middle click kept
      "echo \"$X\"\n"  // right click
      "yes\n",         // background
      "/auto/mono.ttf");
  EarthConfig c;
  // Set beforehand so that the empty answer can be seen to keep a command; with no command set,
  // keeping and clearing would look the same.
  c.clicks.middle_click = "keep";
  settings::run_configure_wizard(earth_settings(), c, p.terminal);
  // Piped answers are not echoed, so the prompts follow one another without line breaks. Of the
  // three refused answers only the size gets a message; the bad colour and the latitude pass
  // without a word.
  EXPECT_EQ(p.output(),
            "quorEarth: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Latitude [from quorData]: "
            "Longitude [from quorData]: "
            "Left click command: "
            "Middle click command [keep]: "
            "Right click command: "
            "Run in the background? [y/N]: ");
  EXPECT_EQ(c.size, 96u);
  EXPECT_EQ(c.font, "/f.ttf");
  // "10, 20" has two components instead of three, so the default stays.
  EXPECT_EQ(c.color, kDefaultColor);
  EXPECT_EQ(c.dim_color, (Rgb{1, 2, 3}));
  EXPECT_FALSE(c.latitude);
  EXPECT_EQ(c.longitude, -33.5);
  EXPECT_EQ(c.clicks.left_click, "xterm");
  EXPECT_EQ(c.clicks.middle_click, "keep");
  EXPECT_EQ(c.clicks.right_click, "echo \"$X\"");
  EXPECT_TRUE(c.background);
}

// With no input at all the wizard must still print its prompts to the last one and change nothing.
// Starting from the changed record matters here: a fall back to defaults would go unnoticed with a
// default one.
TEST(EarthWizard, ClosedInputKeepsEverything) {
  Piped p("", std::nullopt);
  EarthConfig c = changed_record();
  settings::run_configure_wizard(earth_settings(), c, p.terminal);
  // Comparing renderings covers each key that the file holds, without a list of fields to keep up
  // to date.
  EXPECT_EQ(render(earth_settings(), c), render(earth_settings(), changed_record()));
  const std::string out = p.output();
  // Prompts show the current values: the configured font takes the place of the auto-detected one.
  EXPECT_NE(out.find("Window size (64-1024) [128]: Font path (Enter for auto-detect) "
                     "[/usr/share/fonts/x.ttf]: "),
            std::string::npos);
  EXPECT_NE(out.find("Latitude [40.5]: Longitude [-74]: "), std::string::npos);
  // The capital letter marks the answer that Enter keeps, here yes because background is already
  // true; the other wizard test shows [y/N].
  EXPECT_TRUE(out.ends_with("Run in the background? [Y/n]: "));
}

}  // namespace
}  // namespace quor::earth
