// quorKeyboardLayout's settings table: the loader's rules for layouts,
// labels, theme, size and booleans, the overrides, the annotated file byte
// for byte (default run, detected programs, custom labels that survive a
// rewrite), and the wizard with its numbered character-map choice.
#include "keyboard/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"

namespace quor::keyboard {
namespace {

using settings::parse;
using settings::render;

// A fixed list replaces the search for character maps, so results do not depend on the machine.
// The lambda holds its own copy because the parameter is gone once this function returns.
settings::Table<KeyboardConfig> table_finding(std::vector<std::string> found) {
  return make_keyboard_settings([found] { return found; });
}

std::vector<std::string> labels_of(const KeyboardConfig& c) {
  std::vector<std::string> out;
  for (const auto& e : c.layouts) out.push_back(e.label);
  return out;
}

TEST(KeyboardSettings, LayoutsAndLabels) {
  const auto table = table_finding({});
  struct Case {
    std::string_view file;
    std::vector<std::string> labels;
  };
  // Blank layouts are dropped before labels are matched, so A and B go to us and de, and C is left
  // over. A blank label keeps its place and gives the default. The labels line may come before the
  // layouts line. A second layouts line replaces the first instead of adding to it.
  const Case cases[] = {
      {"layouts = us, , de\nlabels = A, B, C\n", {"A", "B"}},
      {"labels = US, , Deutsch\nlayouts = us, fr, de\n", {"US", "FR", "Deutsch"}},
      {"layouts = us(dvorak), de\nlabels =\n", {"DVK", "DE"}},
      {"labels = X, Y\n", {}},  // without layouts: nothing
      {"layouts = a\nlayouts = b(colemak)\n", {"CMK"}},
      {"layouts = ,\n", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    EXPECT_EQ(labels_of(parse(table, c.file)), c.labels);
  }
  const auto config = parse(table, "layouts = us, de(nodeadkeys)\n");
  ASSERT_EQ(config.layouts.size(), 2u);
  EXPECT_EQ(config.layouts[1], (LayoutEntry{"de", "NOD", "nodeadkeys"}));
}

TEST(KeyboardSettings, Overrides) {
  const auto table = table_finding({});
  // The file sets custom labels and a color first, so that the overrides have something to
  // replace.
  auto c = parse(table, "layouts = us, de\nlabels = Mine, Yours\ncolor = 1, 2, 3\n");
  const std::vector<std::string> args{"quorKeyboardLayout",
                                      "--layouts",
                                      "fr, us(dvorak)",
                                      "--size",
                                      "2000",
                                      "--theme",
                                      "ZENBURN",
                                      "--font"};
  settings::apply_overrides(table, c, args);
  // Mine and Yours belonged to the replaced list and are not carried over to the new layouts,
  // which get their defaults.
  EXPECT_EQ(labels_of(c), (std::vector<std::string>{"FR", "DVK"}));
  // 2000 is above the limit of 1024 and is not clamped to it; the size stays 96.
  EXPECT_EQ(c.size, 96u);
  // The theme name matches in any case, and its color replaces the 1, 2, 3 from the file.
  EXPECT_EQ(c.color, kZenburnColor);
  EXPECT_FALSE(c.font);  // --font last: no value

  // An empty argument is still a value: the font becomes an empty string, which differs from
  // unset. A list of only a comma empties the layouts.
  settings::apply_overrides(table, c,
                            std::vector<std::string>{"q", "--font", "", "--layouts", ","});
  EXPECT_EQ(c.font, "");
  EXPECT_TRUE(c.layouts.empty());
}

// Unset settings are written as comments. This part stops at the right-click heading because
// detected character maps are listed right after it.
const std::string kTail =
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
    "# No fallback font: Japanese/CJK text in layout labels needs a CJK-capable\n"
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
    "# Left click command (default: cycle layouts)\n"
    "# left_click =\n"
    "\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "\n"
    "# Right click command (default: open character map)\n";

const std::string kEnd =
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = true\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress informational messages (does not suppress errors)\n"
    "# quiet = false\n";

// Stops before the layouts line, which depends on the config.
const std::string kHead =
    "# quorKeyboardLayout configuration\n"
    "# See: quorKeyboardLayout --help\n"
    "\n"
    "# Keyboard layouts to cycle through\n"
    "# Format: layout, layout(variant), ...\n";

TEST(KeyboardTemplate, DefaultRunGoldenAndReadBack) {
  const auto table = table_finding({});
  KeyboardConfig config;
  config.layouts = built_in_layouts();
  const std::string text = render(table, config);
  // Layouts are set, so their line is live; the labels equal the defaults, so theirs stays a
  // comment.
  EXPECT_EQ(text, kHead +
                      "layouts = us, us(dvorak)\n\n"
                      "# Custom display labels (comma-separated, matching layouts order)\n"
                      "# labels = US, DVK\n" +
                      kTail + kEnd);
  const auto back = parse(table, text);
  EXPECT_EQ(back.layouts, config.layouts);
  // Writing what was just read must give the same bytes, or each rewrite would change the user's
  // file.
  EXPECT_EQ(render(table, back), text);

  // Without layouts, the built-in list and its labels appear only as commented examples.
  KeyboardConfig empty;
  const std::string empty_text = render(table, empty);
  EXPECT_NE(empty_text.find("\n# layouts = us, us(dvorak)\n"), std::string::npos);
  EXPECT_NE(empty_text.find("\n# labels = US, DVK\n"), std::string::npos);
}

TEST(KeyboardTemplate, DetectedProgramsAndLiveValues) {
  const auto table = table_finding({"gucharmap", "kcharselect"});
  auto config = parse(table, "layouts = de\nbackground = true\nsize = 128\nright_click = xterm\n");
  // The names are set by hand, so the listing below does not rest on parse having filled them in.
  config.detected_charmaps = {"gucharmap", "kcharselect"};
  const std::string text = render(table, config);
  // Searched as one block, which pins the order: heading, programs, then the live setting.
  EXPECT_NE(text.find("# Right click command (default: open character map)\n"
                      "# Character map programs detected on this system:\n"
                      "#   gucharmap\n"
                      "#   kcharselect\n"
                      "right_click = xterm\n"),
            std::string::npos)
      << text;
  // The leading line break matters: without it, a commented "# background = true" would match as
  // well.
  EXPECT_NE(text.find("\nbackground = true\n"), std::string::npos);
  EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos);
  EXPECT_NE(text.find("\n# labels = DE\n"), std::string::npos);
}

TEST(KeyboardTemplate, CustomLabelsSurviveARewrite) {
  const auto table = table_finding({});
  // The blank first label and the missing third one fall back to US and FR; only de has a custom
  // label.
  const auto config = parse(table, "layouts = us, de, fr\nlabels = , Deutsch\n");
  const std::string text = render(table, config);
  // One custom label is enough to make the line live, and then every label is written, defaults
  // included, so that each keeps its position.
  EXPECT_NE(text.find("\nlabels = US, Deutsch, FR\n"), std::string::npos) << text;
  EXPECT_EQ(parse(table, text).layouts, config.layouts);
}

// The fixed font path stands for the auto-detected one, so the prompts do not depend on installed
// fonts.
struct Piped : test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

TEST(KeyboardWizard, NumberedCharmapChoice) {
  struct Case {
    std::string answer;
    std::optional<std::string> right_click;
    bool invalid;
  };
  // Two programs are offered, so 2 picks the second and 3 is invalid and leaves the setting unset.
  // Enter also leaves it unset. Text that is not a number, "+" included, is taken as the command.
  // After 0 the next line is the command, and a blank one there changes nothing.
  const Case cases[] = {
      {"2", "kcharselect", false},
      {"3", std::nullopt, true},
      {"", std::nullopt, false},
      {"xterm -e foo", "xterm -e foo", false},
      {"+", "+", false},
      {"0\nmy map", "my map", false},
      {"0\n", std::nullopt, false},
  };
  const auto table = table_finding({"gucharmap", "kcharselect"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    // Five blank lines pass the layouts, size, font and both colors. The first break after the
    // answer ends it; the other two pass the middle click and background questions.
    Piped piped("\n\n\n\n\n" + c.answer + "\n\n\n");
    KeyboardConfig config;
    settings::run_configure_wizard(table, config, piped.terminal);
    EXPECT_EQ(config.clicks.right_click, c.right_click);
    const std::string out = piped.output();
    EXPECT_NE(out.find("Right click command options:\n"
                       "  1) gucharmap\n"
                       "  2) kcharselect\n"
                       "  0) Enter custom command\n"
                       "Choose [auto: gucharmap]: "),
              std::string::npos)
        << out;
    // Both sides are booleans, so the message must also be absent for the valid answers.
    EXPECT_EQ(out.find("  Invalid choice, keeping current\n") != std::string::npos, c.invalid);
  }
}

TEST(KeyboardWizard, TranscriptWithoutCharmaps) {
  // One line per question, in order. 63 is just below the minimum of 64, and "1,2" has two numbers
  // where three are needed; both are refused without asking again.
  Piped piped("de, fr(bepo)\n63\n\n1,2\n\nxcalc\nmid\ny\n");
  KeyboardConfig config;
  config.clicks.right_click = "old";
  // With no character maps found, the right click gets a plain prompt showing the current value
  // instead of the numbered menu.
  settings::run_configure_wizard(table_finding({}), config, piped.terminal);
  // Piped answers are not echoed, so each prompt directly follows the one before unless a message
  // comes between.
  EXPECT_EQ(piped.output(),
            "quorKeyboardLayout: interactive configuration\n"
            "\n"
            "Layouts (comma-separated) [us, us(dvorak)]: "
            "Window size (64-1024) [96]: "
            "  Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "  Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Right click command [old]: "
            "Middle click command: "
            "Run in the background? [y/N]: ");
  // Labels are not asked for; fr(bepo) gets BEP, the first three characters of its variant.
  EXPECT_EQ(labels_of(config), (std::vector<std::string>{"DE", "BEP"}));
  EXPECT_EQ(config.clicks.right_click, "xcalc");
  EXPECT_EQ(config.clicks.middle_click, "mid");
  EXPECT_TRUE(config.background);
}

}  // namespace
}  // namespace quor::keyboard
