// quorPics' settings table: the annotated file byte for byte, the loader's
// edge cases, the command-line overrides and option check, and the wizard
// over piped answers.
#include "pics/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"

namespace quor::pics {
namespace {

using settings::parse;
using settings::render;

// Builds the table with a detector that returns a fixed answer, so the viewer hint in the wizard
// tests doesn't depend on which programs the machine has. The lambda holds its own copy of the
// string and stays valid after this function returns.
settings::Table<PicsConfig> table_finding(std::optional<std::string> viewer) {
  return make_pics_settings([viewer] { return viewer; });
}

// What render gives when nothing is set: every key line is commented out, so the file documents
// the settings without fixing any. The comparison is exact, so a changed word, blank line or key
// order fails the test.
const std::string kDefaults =
    "# quorPics configuration\n"
    "# See: quorPics --help\n"
    "\n"
    "# Image directory (required)\n"
    "# directory = /path/to/images\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Auto-rotate interval in seconds (0 = manual only)\n"
    "# interval = 0\n"
    "\n"
    "# Shuffle images\n"
    "# shuffle = false\n"
    "\n"
    "# Image viewer command (auto-detected if not set)\n"
    "# viewer = feh\n"
    "\n"
    "# Left click command (default: open image in viewer)\n"
    "# left_click =\n"
    "\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "\n"
    "# Right click command (default: next image)\n"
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

// Checks both extremes, a record with no changes and one with all eleven keys set, then parses the
// second text back into a record.
TEST(PicsTemplate, DefaultsAndEveryKeySetRoundTrip) {
  const auto& table = pics_settings();
  EXPECT_EQ(render(table, PicsConfig{}), kDefaults);

  PicsConfig set;
  set.directory = "/home/u/my pics";
  set.size = 128;
  set.interval = 5;
  set.shuffle = true;
  set.viewer = "feh -F";
  set.clicks.left_click = "gimp";
  set.clicks.middle_click = "true";
  set.clicks.right_click = "xmessage hi";
  set.background = set.verbose = set.quiet = true;
  const std::string text = render(table, set);
  // The newline at both ends ties each match to a whole line: a key still behind "# ", or extra
  // text after the value, wouldn't match.
  for (const char* line : {"\ndirectory = /home/u/my pics\n", "\nsize = 128\n", "\ninterval = 5\n",
                           "\nshuffle = true\n", "\nviewer = feh -F\n", "\nleft_click = gimp\n",
                           "\nmiddle_click = true\n", "\nright_click = xmessage hi\n",
                           "\nbackground = true\n", "\nverbose = true\n", "\nquiet = true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  // Three header lines, two lines for each of the eleven settings and ten blank lines between them
  // make 3 + 22 + 10 = 35. A set value therefore takes the place of its commented line and adds
  // none.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 35);
  const PicsConfig back = parse(table, text);
  EXPECT_EQ(back.directory, set.directory);
  EXPECT_EQ(back.size, 128u);
  EXPECT_EQ(back.interval, 5u);
  EXPECT_TRUE(back.shuffle && back.background && back.verbose && back.quiet);
  EXPECT_EQ(back.viewer, set.viewer);
  EXPECT_EQ(back.clicks.right_click, set.clicks.right_click);
}

TEST(PicsLoader, EdgeCasesKeyByKey) {
  const auto& table = pics_settings();
  struct Case {
    const char* text;
    std::uint64_t size, interval;
    bool shuffle;
    std::optional<std::string> directory, viewer;
  };
  // Bad values leave the default and raise no error: -1 doesn't wrap to a huge interval, and
  // 18446744073709551616 is 2^64, one more than 64 bits hold. The last of repeated keys wins, with
  // +9 read as 9, and an empty value undoes an earlier true. Only the exact word true turns
  // shuffle on. A carriage return before the newline is dropped, the tilde stays unexpanded, and
  // key names are case-sensitive.
  const Case cases[] = {
      {"size = -96\ninterval = -1\n", 96, 0, false, {}, {}},
      {"interval = 7\ninterval = +9\n", 96, 9, false, {}, {}},
      {"interval = 18446744073709551616\n", 96, 0, false, {}, {}},
      {"shuffle = yes\n", 96, 0, false, {}, {}},
      {"shuffle = True\n", 96, 0, false, {}, {}},
      {"shuffle = true\n", 96, 0, true, {}, {}},
      {"shuffle = true\nshuffle =\n", 96, 0, false, {}, {}},
      {"viewer =\ndirectory =\n", 96, 0, false, {}, {}},
      {"directory = ~/pics\r\nviewer = eog --fullscreen\n", 96, 0, false, "~/pics",
       "eog --fullscreen"},
      {"Directory = /x\ntheme = zenburn\n", 96, 0, false, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PicsConfig got = parse(table, c.text);
    EXPECT_EQ(got.size, c.size);
    EXPECT_EQ(got.interval, c.interval);
    EXPECT_EQ(got.shuffle, c.shuffle);
    EXPECT_EQ(got.directory, c.directory);
    EXPECT_EQ(got.viewer, c.viewer);
    // Holds for the row with a theme line too: this table doesn't take that key from the file.
    EXPECT_EQ(got.theme, std::nullopt);
  }
}

// Puts the program name first, as in a real argument vector. The config is taken by value, so a
// caller's starting record can be used again for the next check.
PicsConfig with_args(std::vector<std::string> args, PicsConfig config = {}) {
  args.insert(args.begin(), "quorPics");
  settings::apply_overrides(pics_settings(), config, args);
  return config;
}

TEST(PicsOverrides, LastValueWinsAndEmptyViewerMeansDetect) {
  EXPECT_EQ(with_args({"--interval", "7", "--interval", "9"}).interval, 9u);
  // Starting from 4 instead of the default 0 separates the two outcomes: "0" is a real value and
  // replaces it, while "x" is not a number and leaves 4.
  PicsConfig four;
  four.interval = 4;
  EXPECT_EQ(with_args({"--interval", "0"}, four).interval, 0u);
  EXPECT_EQ(with_args({"--interval", "x"}, four).interval, 4u);
  // A last option with no value after it is ignored, so the earlier 64 stands. Below, 63 is one
  // under the minimum and leaves the default 96.
  EXPECT_EQ(with_args({"--size", "64", "--size"}).size, 64u);
  EXPECT_EQ(with_args({"--size", "63"}).size, 96u);
  // An empty argument still counts as a value and sets an empty directory; a missing argument
  // leaves the field unset.
  EXPECT_EQ(with_args({"--directory", ""}).directory, "");
  EXPECT_EQ(with_args({"--directory"}).directory, std::nullopt);
  EXPECT_EQ(with_args({"--viewer", "feh -F"}).viewer, "feh -F");
  PicsConfig configured;
  configured.viewer = "eog";
  EXPECT_EQ(with_args({"--viewer", ""}, configured).viewer, std::nullopt);
  EXPECT_TRUE(with_args({"x", "--shuffle"}).shuffle);
  const PicsConfig themed = with_args({"--theme", "zenburn"});
  EXPECT_EQ(themed.theme, std::nullopt);
  EXPECT_EQ(themed.color, kDefaultColor);
}

TEST(PicsOptions, TheAcceptedOptionsAndNothingElse) {
  const auto known = settings::option_spec(pics_settings());
  // Each row pairs the arguments with the option expected back, or nullopt when all pass. Plain
  // words pass, and so do --theme and --dock, but a bare "--" is reported like an unknown option
  // and doesn't end the options.
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{"--theme", "zenburn", "word", "-h", "--shuffle", "--dock", "2"}, std::nullopt},
      {{"--font", "f.ttf"}, "--font"},
      {{"--"}, "--"},
      {{"--directory", "--pics"}, "--pics"},  // values are checked too
      {{"--size", "64", "--color", "1,2,3"}, "--color"},
  };
  for (const auto& [args, unknown] : cases) {
    std::vector<std::string> all{"quorPics"};
    all.insert(all.end(), args.begin(), args.end());
    EXPECT_EQ(find_unknown_option(all, known), unknown) << ::testing::PrintToString(args);
  }
}

// Verbose and quiet are never asked about, which leaves nine questions for the eleven settings.
TEST(PicsWizard, NineQuestionsWithTheirHints) {
  const auto table = table_finding("imv");
  {
    // One line answers one question. 50 is under 64, so the size stays 96 and the question isn't
    // repeated; the next line, 5, already answers the interval.
    test::PipedTerminal t("/pics\n50\n5\ny\n\nxdg-open\nmiddle cmd\nright cmd\nyes\n");
    PicsConfig config;
    settings::run_configure_wizard(table, config, t.terminal);
    // Piped answers aren't echoed, so the prompts run together on one line except after the size
    // message.
    EXPECT_EQ(t.output(),
              "quorPics: interactive configuration\n\n"
              "Image directory: "
              "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
              "Auto-rotate interval in seconds (0 = manual) [0]: "
              "Shuffle images? [y/N]: "
              "Image viewer command [auto: imv]: "
              "Left click command (default: open in viewer): "
              "Middle click command: "
              "Right click command (default: next image): "
              "Run in the background? [y/N]: ");
    EXPECT_EQ(config.directory, "/pics");
    EXPECT_EQ(config.size, 96u);
    EXPECT_EQ(config.interval, 5u);
    EXPECT_TRUE(config.shuffle);
    EXPECT_EQ(config.viewer, std::nullopt) << "an empty answer keeps detection";
    EXPECT_EQ(config.clicks.left_click, "xdg-open");
    EXPECT_EQ(config.clicks.middle_click, "middle cmd");
    EXPECT_EQ(config.clicks.right_click, "right cmd");
    EXPECT_TRUE(config.background);
  }
  {
    // Set values are shown; end of input keeps every one of them.
    test::PipedTerminal t("\nabc\n");
    PicsConfig config;
    config.directory = "/d";
    config.viewer = "feh";
    config.shuffle = true;
    config.clicks.left_click = "l";
    // Input ends after two lines, an empty one and abc, so the other seven questions get no answer
    // at all.
    const PicsConfig before = config;
    settings::run_configure_wizard(table_finding(std::nullopt), config, t.terminal);
    const std::string out = t.output();
    EXPECT_NE(out.find("Image directory [/d]: Window size (64-1024) [96]: Auto-rotate"),
              std::string::npos)
        << "abc keeps the size without a word: " << out;
    // The capital letter in the brackets follows the current value, Y here because shuffle is on,
    // and a viewer already set is shown in place of the detection hint.
    EXPECT_NE(out.find("Shuffle images? [Y/n]: Image viewer command [feh]: "
                       "Left click command (default: open in viewer) [l]: "),
              std::string::npos)
        << out;
    // Comparing the rendered text covers every key in the table at once.
    EXPECT_EQ(render(pics_settings(), config), render(pics_settings(), before));
  }
  {
    test::PipedTerminal t("");
    PicsConfig config;
    // With nothing detected and nothing set, the viewer prompt has no brackets. It's still printed
    // though the input is empty from the start, so end of input doesn't cut the questions short.
    settings::run_configure_wizard(table_finding(std::nullopt), config, t.terminal);
    EXPECT_NE(t.output().find("Image viewer command: "), std::string::npos);
  }
}

}  // namespace
}  // namespace quor::pics
