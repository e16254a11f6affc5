// quorMoon's settings table: the annotated file byte for byte (with and
// without detected astronomy programs), loading, the overrides and option
// check, the wizard over piped answers and its click menu.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "moon/settings.hpp"
#include "runtime/tests/piped_terminal.hpp"
#include "runtime/tests/scoped_env.hpp"

namespace quor::moon {
namespace {

namespace fs = std::filesystem;
using settings::parse;
using settings::render;

// The file as rendered from a default record, with each setting commented out. A commented value
// is a sample, not always the default in force: background shows true here, while the wizard
// offers [y/N] for a default record.
const std::string kDefaultTemplate =
    "# quorMoon configuration\n"
    "# See: quorMoon --help\n"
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
    "# Southern hemisphere (flips illumination side)\n"
    "# southern = false\n"
    "\n"
    "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
    "# --data-file on the command line wins over it\n"
    "# data_file = ~/.local/share/quorData/data.json\n"
    "\n"
    "# Left click command (default: toggle moon info popup)\n"
    "# left_click =\n"
    "\n"
    "# Middle click command (default: reload config)\n"
    "# middle_click =\n"
    "\n"
    "# Right click command\n"
    "# right_click =\n"
    "\n"
    "# Run as background daemon\n"
    "# background = true\n"
    "\n"
    "# Show extra status messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress informational messages\n"
    "# quiet = false\n";

// Gives each setting in the template a value, so that every line is rendered uncommented. The left
// click command holds quotes and a # to show that neither ends the value when it is read back.
MoonConfig changed_record() {
  MoonConfig c;
  c.size = 128;
  c.font = "/usr/share/fonts/x.ttf";
  c.theme = "zenburn";
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.southern = true;
  c.data_file = "/srv/sky/data.json";
  c.clicks.left_click = "xterm -e 'echo # not a comment'";
  c.clicks.middle_click = "kstars";
  c.clicks.right_click = "stellarium --full-screen";
  c.background = true;
  c.verbose = true;
  c.quiet = true;
  return c;
}

TEST(MoonTemplate, DefaultsGolden) {
  const std::string text = render(moon_settings(), MoonConfig{});
  EXPECT_EQ(text, kDefaultTemplate);
  // Walks the text line by line: each must be blank or start with #, so that a freshly written
  // file changes no setting.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    const std::string line = text.substr(start, end - start);
    EXPECT_TRUE(line.empty() || line[0] == '#') << line;
    start = end + 1;
  }
}

TEST(MoonTemplate, ChangedRecordWithProgramsGoldenAndRoundTrip) {
  MoonConfig c = changed_record();
  // Detected programs are not a setting of their own. They appear only as comment lines under the
  // middle and right click entries; the left click entry has no such list.
  c.astronomy_programs = {"kstars", "xephem"};
  const std::string text = render(moon_settings(), c);
  EXPECT_EQ(text,
            "# quorMoon configuration\n"
            "# See: quorMoon --help\n"
            "\n"
            "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
            "size = 128\n"
            "\n"
            "# Font file path (leave commented for auto-detect via fontconfig)\n"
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
            "# Southern hemisphere (flips illumination side)\n"
            "southern = true\n"
            "\n"
            "# quorData's data.json to read (default: $XDG_DATA_HOME/quorData/data.json);\n"
            "# --data-file on the command line wins over it\n"
            "data_file = /srv/sky/data.json\n"
            "\n"
            "# Left click command (default: toggle moon info popup)\n"
            "left_click = xterm -e 'echo # not a comment'\n"
            "\n"
            "# Middle click command (default: reload config)\n"
            "# Astronomy programs detected on this system:\n"
            "#   kstars\n"
            "#   xephem\n"
            "middle_click = kstars\n"
            "\n"
            "# Right click command\n"
            "# Astronomy programs detected on this system:\n"
            "#   kstars\n"
            "#   xephem\n"
            "right_click = stellarium --full-screen\n"
            "\n"
            "# Run as background daemon\n"
            "background = true\n"
            "\n"
            "# Show extra status messages\n"
            "verbose = true\n"
            "\n"
            "# Suppress informational messages\n"
            "quiet = true\n");
  const MoonConfig back = parse(moon_settings(), text);
  // The program list is lost in parsing because it exists only in comments, so the result is
  // compared with a rendering of the record without programs, not with the text above. Comparing
  // renderings covers every key of the table at once.
  EXPECT_EQ(render(moon_settings(), back), render(moon_settings(), changed_record()));
}

// The common keys and options and data_file are the kit's; here, quorMoon's
// southern switch and that data_file is in its table.
TEST(MoonLoad, OwnKeys) {
  struct Case {
    const char* text;
    bool southern;
    std::optional<std::string> data_file;
  };
  // The value is case-sensitive: "True" does not switch southern on, and only the key named on the
  // line departs from its default.
  const Case cases[] = {
      {"southern = True\n", false, std::nullopt},
      {"southern = true\n", true, std::nullopt},
      {"data_file = /srv/sky.json\n", false, "/srv/sky.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const MoonConfig config = parse(moon_settings(), c.text);
    EXPECT_EQ(config.southern, c.southern);
    EXPECT_EQ(config.data_file, c.data_file);
  }
}

TEST(MoonOverrides, Southern) {
  // In the second row --size has no value of its own. The --southern after it must still count as
  // the switch and not be swallowed as the size.
  for (const auto& [args, southern] :
       {std::pair{std::vector<std::string>{"quorMoon", "--southern"}, true},
        std::pair{std::vector<std::string>{"quorMoon", "--size", "--southern"}, true},
        std::pair{std::vector<std::string>{"quorMoon", "--size", "128"}, false}}) {
    MoonConfig config = parse(moon_settings(), "");
    settings::apply_overrides(moon_settings(), config, args);
    EXPECT_EQ(config.southern, southern) << ::testing::PrintToString(args);
  }
}

TEST(MoonOptions, UnknownOptionCheck) {
  const OptionSpec spec = settings::option_spec(moon_settings());
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  // The word after an option that takes a value is not checked, so --odd.json passes as the value
  // of --data-file; the word after --write-config is let through as well. A single-dash word such
  // as -x and a bare word such as stray are not reported. --bg and --label are refused because
  // quorMoon's table does not have them.
  const Case cases[] = {
      {{"quorMoon", "-x", "stray", "--southern", "--data-file", "--odd.json"}, std::nullopt},
      {{"quorMoon", "--write-config", "--bogus"}, std::nullopt},
      {{"quorMoon", "--dock", "2", "--size", "64", "--theme", "x", "--config", "c", "--font", "f"},
       std::nullopt},
      {{"quorMoon", "--bogus"}, "--bogus"},
      {{"quorMoon", "--bg"}, "--bg"},
      {{"quorMoon", "--label", "x"}, "--label"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(find_unknown_option(c.args, spec), c.unknown);
  }
}

// The wizard tests see "/auto/mono.ttf" as the font fc-match would find.
struct Piped : quor::test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

// PATH with stand-in astronomy programs (empty executables) in front of
// the system directories, where none of them is installed.
class AstronomyPath : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "moon-path-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer;
    // pattern then holds the name of the directory it made.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_.set(dir_.string() + ":/usr/bin:/bin");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary, closed at the end of its statement, so the file is complete before
  // its permissions change. The execute bit is what lets it pass for an installed program.
  void install(const std::string& name) {
    const fs::path program = dir_ / name;
    std::ofstream(program) << "#!/bin/sh\n";
    fs::permissions(program, fs::perms::owner_all);
  }

  fs::path dir_;
  test::ScopedEnv path_{"PATH"};
};

// The programs are installed in a different order from the expected one, so the result must follow
// the built-in list rather than the directory or the time of creation. The empty first result also
// shows that detection looks at PATH again on each call.
TEST_F(AstronomyPath, DetectionFollowsTheListOrder) {
  EXPECT_TRUE(detect_astronomy_programs().empty());
  install("xplns");
  install("celestia");
  install("stellarium");
  EXPECT_EQ(detect_astronomy_programs(),
            (std::vector<std::string>{"stellarium", "celestia", "xplns"}));
}

TEST_F(AstronomyPath, WizardWithoutProgramsAsksPlainly) {
  // One answer per question, in the order the wizard asks. An invalid answer leaves the old value
  // and moves on without asking again, so the count of answers stays at nine.
  Piped p(
      "5000\n"     // out of range: note, kept
      "\n"         // font kept
      "1,2\n"      // invalid colour: note
      "7, 8, 9\n"  // dim colour
      "YES\n"      // southern
      "\n"         // left click kept (default)
      "xterm\n"    // middle click
      "\n"         // right click kept
      "Yes\n");    // background: anything but y/Y/yes/YES is no
  MoonConfig c;
  // Both values differ from the defaults so that the prompts must show the record's current state:
  // [keep] for the right click and [Y/n] for the background question.
  c.clicks.right_click = "keep";
  c.background = true;
  settings::run_configure_wizard(moon_settings(), c, p.terminal);
  // Piped answers are not echoed, so no newline follows a prompt. The next prompt, or the note
  // about an invalid answer, continues on the same line.
  EXPECT_EQ(p.output(),
            "quorMoon: interactive configuration\n"
            "\n"
            "Window size (64-1024) [96]:   Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Southern hemisphere? [y/N]: "
            "Left click command (Enter for default) [toggle popup]: "
            "Middle click command: "
            "Right click command [keep]: "
            "Run as background daemon? [Y/n]: ");
  EXPECT_EQ(c.size, 96u);
  // The prompt shows the detected font only as information. Enter leaves the setting unset, so the
  // automatic choice is not written into the record.
  EXPECT_FALSE(c.font);
  EXPECT_EQ(c.color, kDefaultColor);
  EXPECT_EQ(c.dim_color, (Rgb{7, 8, 9}));
  // "YES" is accepted here while "Yes" for the last question is not. Since background started as
  // true, that answer visibly turns it off.
  EXPECT_TRUE(c.southern);
  EXPECT_FALSE(c.clicks.left_click);
  EXPECT_EQ(c.clicks.middle_click, "xterm");
  EXPECT_EQ(c.clicks.right_click, "keep");
  EXPECT_FALSE(c.background);
}

TEST_F(AstronomyPath, WizardOffersDetectedProgramsForMiddleAndRight) {
  install("kstars");
  install("gpredict");
  // Six empty answers pass size, font, the two colours, southern and left click. Then 2 picks the
  // second program for the middle click, 0 clears the right click, and the last empty line keeps
  // the background setting.
  Piped p("\n\n\n\n\n\n2\n0\n\n");
  MoonConfig c;
  c.clicks.right_click = "old";
  settings::run_configure_wizard(moon_settings(), c, p.terminal);
  // Only the part from the left click on is compared. The left click keeps its plain question even
  // with programs installed; the other two get a numbered menu with the current command, or none,
  // in brackets.
  EXPECT_NE(p.output().find("Left click command (Enter for default) [toggle popup]: "
                            "Middle click command options:\n"
                            "  0) (do nothing)\n"
                            "  1) kstars\n"
                            "  2) gpredict\n"
                            "Choose or enter custom command [none]: "
                            "Right click command options:\n"
                            "  0) (do nothing)\n"
                            "  1) kstars\n"
                            "  2) gpredict\n"
                            "Choose or enter custom command [old]: "
                            "Run as background daemon? [y/N]: "),
            std::string::npos)
      << p.output();
  EXPECT_EQ(c.clicks.middle_click, "gpredict");
  // The record held "old" before, so an unset value proves that 0 removes a command and does not
  // merely keep it.
  EXPECT_FALSE(c.clicks.right_click);
}

TEST(ChooseClickCommand, MenuAnswers) {
  const std::vector<std::string> programs = {"kstars", "xephem"};
  struct Case {
    std::string answer;
    std::optional<std::string> result;
    bool invalid_note;
  };
  // An answer counts as a menu number only if it reads as an unsigned number, with an optional
  // plus sign: "+1" picks kstars. With two programs 3 is out of range, so the command stays and a
  // note is printed. "+", "-1" and a number too large for 64 bits are taken as commands, word for
  // word. 0 and "none" both unset the command.
  const Case cases[] = {
      {"", "current", false},
      {"2", "xephem", false},
      {"+1", "kstars", false},
      {"3", "current", true},
      {"0", std::nullopt, false},
      {"kstars --fullscreen", "kstars --fullscreen", false},
      {"+", "+", false},
      {"-1", "-1", false},
      {"99999999999999999999", "99999999999999999999", false},
      {"none", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    Piped p(c.answer + "\n");
    // Starts from a set command in each case, so that keeping, replacing and unsetting give three
    // different results.
    std::optional<std::string> command = "current";
    choose_click_command(p.terminal, "Right click", command, programs);
    EXPECT_EQ(command, c.result);
    EXPECT_EQ(p.output().ends_with("  Invalid choice, keeping current\n"), c.invalid_note);
  }
  // No program installed: one question, "none" unsetting as in the menu.
  for (const auto& [answer, result] :
       {std::pair<std::string, std::optional<std::string>>{"stellarium", "stellarium"},
        {"none", std::nullopt},
        {"", "current"}}) {
    SCOPED_TRACE(answer);
    Piped p(answer + "\n");
    std::optional<std::string> command = "current";
    choose_click_command(p.terminal, "Right click", command, {});
    EXPECT_EQ(command, result);
    // The whole output is compared, so neither a menu nor a note may appear when the program list
    // is empty.
    EXPECT_EQ(p.output(), "Right click command [current]: ");
  }
}

}  // namespace
}  // namespace quor::moon
