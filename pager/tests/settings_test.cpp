// quorPager's settings table: the annotated file byte for byte, the keys and
// the two theme rules of the highlight colour, the command-line overrides and
// option check, and the wizard over piped answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pager/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"

namespace quor::pager {
namespace {

using settings::parse;
using settings::render;

// The text render() gives for a default PagerConfig, and the base the tests below edit. Each
// setting stands in it as a commented-out line, so parsing it sets nothing. A change to a key's
// wording, sample value or place in the table has to be repeated here byte for byte.
const std::string kDefaultTemplate =
    "# quorPager configuration\n"
    "# See: quorPager --help\n"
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
    "# Highlight color for the current-desktop button (R, G, B)\n"
    "# Defaults to color, or 240,221,158 (zenburn yellow) when theme = zenburn\n"
    "# highlight_color = 240, 221, 158\n"
    "\n"
    "# Left click command (default: switch to clicked desktop; blank area passes to slit)\n"
    "# left_click =\n"
    "\n"
    "# Middle click command (default: reload config; blank area passes to slit)\n"
    "# middle_click =\n"
    "\n"
    "# Right click command (no default; blank area passes to slit context menu)\n"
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

TEST(PagerTemplate, DefaultsGoldenAndLoadBack) {
  EXPECT_EQ(render(pager_settings(), PagerConfig{}), kDefaultTemplate);
  // The configs are compared through their rendered text: a line that parse() wrongly took as live
  // would come back without its "# ".
  const PagerConfig back = parse(pager_settings(), kDefaultTemplate);
  EXPECT_EQ(render(pager_settings(), back), kDefaultTemplate);
  PagerConfig background;
  background.background = true;
  std::string expected = kDefaultTemplate;
  // 20 is the length of "# background = false", so the replace stops before the newline. One value
  // that differs from its default must bring its own line to life and leave the rest commented.
  expected.replace(expected.find("# background = false"), 20, "background = true");
  EXPECT_EQ(render(pager_settings(), background), expected);
}

TEST(PagerTemplate, EverySettingLiveAndRoundTrip) {
  PagerConfig c;
  c.size = 128;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.highlight_color = Rgb{240, 221, 158};  // the zenburn value, still live
  c.clicks.left_click = "xterm";
  c.clicks.middle_click = "xcalc";
  c.clicks.right_click = "rofi -show run";
  c.background = true;
  c.verbose = true;
  c.quiet = true;
  std::string expected = kDefaultTemplate;
  // Each pair holds a whole commented line of the template and the live line that takes its place.
  const std::pair<const char*, const char*> live[] = {
      {"# size = 96", "size = 128"},
      {"# font = /path/to/font.ttf", "font = /usr/share/fonts/x.ttf"},
      {"# theme =", "theme = zenburn"},
      {"# color = 0, 255, 0", "color = 1, 2, 3"},
      {"# dim_color = 0, 200, 0", "dim_color = 4, 5, 6"},
      {"# highlight_color = 240, 221, 158", "highlight_color = 240, 221, 158"},
      {"# left_click =", "left_click = xterm"},
      {"# middle_click =", "middle_click = xcalc"},
      {"# right_click =", "right_click = rofi -show run"},
      {"# background = false", "background = true"},
      {"# verbose = false", "verbose = true"},
      {"# quiet = false", "quiet = true"},
  };
  for (const auto& [from, to] : live) {
    // The newlines on both sides make the match a whole line, so "# theme =" cannot match inside a
    // longer one. The match begins at the leading newline, hence at + 1 below, which keeps that
    // newline in the text.
    const auto at = expected.find(std::string("\n") + from + "\n");
    // This must stop the test before the replace: npos + 1 wraps to 0, and the head of the
    // template would be overwritten instead.
    ASSERT_NE(at, std::string::npos) << from;
    expected.replace(at + 1, std::string(from).size(), to);
  }
  const std::string text = render(pager_settings(), c);
  EXPECT_EQ(text, expected);
  // The text names theme = zenburn as well as its own three colours, so the round trip also fails
  // if loading lets the theme replace colours the file sets.
  EXPECT_EQ(render(pager_settings(), parse(pager_settings(), text)), text);
}

// The common keys and options are the kit's; here, the highlight colour
// and how the theme sets it.
TEST(PagerLoad, HighlightAndTheThemeRule) {
  constexpr Rgb kHigh = kZenburnHighlight;
  // The defaults are what a file without colours or a known theme gives, so a row names just what
  // its text changes. An empty highlight means none was set, which differs from any colour value.
  struct Case {
    const char* text;
    Rgb color = kDefaultColor;
    Rgb dim_color = kDefaultDimColor;
    std::optional<Rgb> highlight = std::nullopt;
  };
  // A component of 256 is out of range, and the bad line leaves the earlier 1,2,3 in place. The
  // theme name matches in any case but as a whole, so zenburnx changes nothing. The theme fills in
  // the colours the file leaves out, even when its line comes after highlight_color.
  const Case cases[] = {
      {.text = "highlight_color = 1,2,3\n", .highlight = Rgb{1, 2, 3}},
      {.text = "highlight_color = 1,2,3\nhighlight_color = 256,0,0\n", .highlight = Rgb{1, 2, 3}},
      {.text = "theme = Zenburn\ncolor = 1, 2, 3\n",
       .color = {1, 2, 3},
       .dim_color = kZenburnDimColor,
       .highlight = kHigh},
      {.text = "highlight_color = 9, 9, 9\ntheme = ZENBURN\n",
       .color = kZenburnColor,
       .dim_color = kZenburnDimColor,
       .highlight = Rgb{9, 9, 9}},
      {.text = "theme = zenburnx\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const PagerConfig config = parse(pager_settings(), c.text);
    EXPECT_EQ(config.color, c.color);
    EXPECT_EQ(config.dim_color, c.dim_color);
    EXPECT_EQ(config.highlight_color, c.highlight);
  }
}

// A theme from the command line is stronger than one from the file: it replaces a main colour the
// file set, yet it fills the highlight only when there is none. An unknown name such as dark
// changes neither.
TEST(PagerOverrides, ThemeAndTheHighlight) {
  struct Case {
    const char* file;
    std::vector<std::string> args;
    Rgb color = kDefaultColor;
    std::optional<Rgb> highlight = std::nullopt;
  };
  const Case cases[] = {
      // The file's theme gave the highlight; --theme zenburn keeps it but
      // sets the main colour over the file's.
      {"theme = Zenburn\ncolor = 1, 2, 3\n",
       {"quorPager", "--theme", "zenburn"},
       kZenburnColor,
       kZenburnHighlight},
      {"highlight_color = 5, 5, 5\n",
       {"quorPager", "--theme", "ZenBurn"},
       kZenburnColor,
       Rgb{5, 5, 5}},
      {"", {"quorPager", "--theme", "zenburn"}, kZenburnColor, kZenburnHighlight},
      {"", {"quorPager", "--theme", "dark"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    PagerConfig config = parse(pager_settings(), c.file);
    // The overrides edit the parsed config in place, so the file has to be loaded first: whether
    // it left a highlight decides if the theme supplies one.
    settings::apply_overrides(pager_settings(), config, c.args);
    EXPECT_EQ(config.color, c.color);
    EXPECT_EQ(config.highlight_color, c.highlight);
  }
}

TEST(PagerOptions, UnknownOptionCheck) {
  // The accepted options come from the same settings table that drives parsing and rendering.
  const OptionSpec options = settings::option_spec(pager_settings());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  // Arguments with a single dash, or a dash alone, pass unreported, while a bare "--" is reported.
  // Shortened names are not accepted, so --bg does not stand for --background.
  const Case cases[] = {
      {{"quorPager", "--size", "96", "--font", "f", "--theme", "t", "--dock", "1", "--background",
        "--verbose", "--quiet", "--write-config", "w", "--configure", "--config", "c", "--help"},
       std::nullopt},
      {{"quorPager", "-x", "x", "-"}, std::nullopt},
      {{"quorPager", "--bg"}, "--bg"},
      {{"quorPager", "--"}, "--"},
      // Values are checked too.
      {{"quorPager", "--font", "--bogus"}, "--bogus"},
      {{"quorPager", "--interval", "5"}, "--interval"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(find_unknown_option(c.args, options), c.unknown);
  }
}

// Fixes the auto-detected font path, which the font prompt prints, so the expected output does not
// depend on the fonts installed.
struct Piped : quor::test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

TEST(PagerWizard, SixQuestionsInOrder) {
  // One line per question. 2000 is above the limit of 1024 and "1,2" lacks a third component, so
  // both are refused and the wizard moves on without asking again.
  Piped piped("2000\n/f.ttf\n1,2\n3, 4, 5\nxcalc\nYes\n");
  PagerConfig config;
  // Starting from true gives the [Y/n] prompt and lets the answer "Yes" show a change to false.
  // The highlight and theme below are never asked about and must come through untouched.
  config.background = true;
  config.highlight_color = Rgb{7, 7, 7};
  config.theme = "dark";
  settings::run_configure_wizard(pager_settings(), config, piped.terminal);
  // Piped answers are not echoed, so each prompt or refusal follows the previous prompt on the
  // same line.
  EXPECT_EQ(piped.output(),
            "quorPager: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]: "
            "  Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "  Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Middle click command: "
            "Run in the background? [Y/n]: ");
  EXPECT_EQ(config.size, 96u);
  EXPECT_EQ(config.font, "/f.ttf");
  EXPECT_EQ(config.color, kDefaultColor);
  EXPECT_EQ(config.dim_color, (Rgb{3, 4, 5}));
  EXPECT_EQ(config.clicks.middle_click, "xcalc");
  EXPECT_FALSE(config.background) << "only y, Y, yes and YES mean yes";
  EXPECT_EQ(config.highlight_color, (Rgb{7, 7, 7}));
  EXPECT_EQ(config.theme, "dark");
}

TEST(PagerWizard, EmptyAnswersKeepEverything) {
  Piped piped("\n\n\n\n\n\n");
  PagerConfig config;
  config.size = 128;
  // With a font already set, the prompt offers that path instead of the auto-detected one;
  // likewise a set click command appears in brackets, which are absent when it is empty.
  config.font = "/cur.ttf";
  config.clicks.middle_click = "xload";
  const PagerConfig before = config;
  settings::run_configure_wizard(pager_settings(), config, piped.terminal);
  EXPECT_EQ(piped.output(),
            "quorPager: interactive configuration\n"
            "\n"
            "Window size (64-1024) [128]: "
            "Font path (Enter for auto-detect) [/cur.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Middle click command [xload]: "
            "Run in the background? [y/N]: ");
  // Comparing rendered text covers the settings the wizard does not ask about too. An empty last
  // answer keeps background at false, as [y/N] suggests.
  EXPECT_EQ(render(pager_settings(), config), render(pager_settings(), before));
}

}  // namespace
}  // namespace quor::pager
