// quorKeyboardLayout's command line run as a user runs it, for the paths
// that end before any window: the usage text, the unknown-option check,
// --write-config with the character maps found on PATH and the overwrite
// question, the wizard over piped answers, and an unreadable font.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "keyboard/tests/stand_ins.hpp"
#include "tests/harness/harness.hpp"

namespace quor::keyboard {
namespace {

using namespace quor::test;

// A full copy of the usage text, down to the last line break, which must follow each change to the
// array in settings.cpp. The text starts right after the opening bracket because a line break
// there would become part of the string.
const std::string kUsage = R"(quorKeyboardLayout - Keyboard layout dockapp for the Fluxbox slit

Usage: quorKeyboardLayout [OPTIONS]

Options:
  --layouts LIST         Comma-separated layout specs to cycle through
                         Default: us, us(dvorak) + auto-detected current
                         Examples: us, us(dvorak), de, fr, us(colemak)
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --theme THEME          Color theme (e.g. zenburn)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --background           Run in background (fork to daemon)
  --verbose              Show extra informational messages
  --quiet                Suppress informational messages
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorKeyboardLayout/config)
  --help                 Show this help message

Behavior:
  Left click       Cycle to next keyboard layout
  Right click      Open character map (gucharmap, kcharselect, etc.)
  Middle click     Run middle_click command (if configured)

The font is a single file with no fallback; characters it lacks are
drawn as boxes. Japanese/CJK text in layout labels needs a CJK-capable font,
e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf
  or /usr/share/fonts/droid/DroidSansFallback.ttf

Config: ${XDG_CONFIG_HOME:-~/.config}/quorKeyboardLayout/config
)";

// A normal exit has signal 0, so spelling it out keeps a crash from passing as a plain failure.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(KeyboardCommandLine, HelpAndUnknownOptions) {
  const auto r = run("quorKeyboardLayout", {.args = {"--help"}});
  EXPECT_EQ(r.status, kOk);
  // The help text is expected on standard error, although the status is 0.
  EXPECT_EQ(r.err, kUsage);
  // Each pair holds the arguments and the one that must be reported. "--layout" is not accepted as
  // a short form of "--layouts", "-v" and "word" before it go unreported, and "--x" is reported
  // even where the value of --font would stand.
  expect_unknown_options("quorKeyboardLayout",
                         {
                             {{"--bg"}, "--bg"},
                             {{"--"}, "--"},
                             {{"-v", "word", "--layouts", "us", "--layout", "de"}, "--layout"},
                             {{"--font", "--x"}, "--x"},
                         });
}

TEST(KeyboardCommandLine, WriteConfigListsTheCharacterMapsFound) {
  test::StandIns stand_ins;
  Home home;
  // No path follows --write-config, and the option after it must not be taken for one, so the file
  // goes to the default place under the home directory.
  const auto r = run("quorKeyboardLayout", {.args = {"--write-config", "--layouts", "de,fr"},
                                            .path_prepend = {stand_ins.dir()},
                                            .home = &home});
  EXPECT_EQ(r.status, kOk);
  const std::string path = (home.path() / ".config/quorKeyboardLayout/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string text = home.read(".config/quorKeyboardLayout/config");
  // "de,fr" comes back as "de, fr" through join. The leading line break ties the match to the
  // start of a line, so a commented `layouts` line would not pass. The labels are commented
  // because both are defaults.
  EXPECT_NE(text.find("\nlayouts = de, fr\n\n# Custom display labels (comma-separated, matching "
                      "layouts order)\n# labels = DE, FR\n"),
            std::string::npos)
      << text;
  // The right_click line must follow the list directly and stay commented, since finding programs
  // does not choose one.
  EXPECT_NE(text.find("# Character map programs detected on this system:\n"
                      "#   gucharmap\n"
                      "#   kcharselect\n"
                      "# right_click =\n"),
            std::string::npos)
      << text;
}

TEST(KeyboardCommandLine, WizardWritesItsAnswers) {
  test::StandIns stand_ins;
  Home home;
  // The answers in order: layouts, size, three blanks for font and colours, 2 for the right-click
  // menu, then blanks for middle click and background. --write-config supplies the target path
  // here.
  const auto r =
      run("quorKeyboardLayout", {.args = {"--configure", "--write-config", "out/kbd.conf"},
                                 .path_prepend = {stand_ins.dir()},
                                 .home = &home,
                                 .stdin_text = "us, ru\n128\n\n\n\n2\n\n\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string text = home.read("out/kbd.conf");
  EXPECT_NE(text.find("\nlayouts = us, ru\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos);
  // Answer 2 picks the second program found, after gucharmap.
  EXPECT_NE(text.find("\nright_click = kcharselect\n"), std::string::npos);
}

TEST(KeyboardCommandLine, AnUnreadableFontEndsTheStart) {
  Home home;
  // No display is expected at :9999, yet the font message must appear, so the font has to be read
  // before a failed connection ends the run.
  const auto r =
      run("quorKeyboardLayout",
          {.args = {"--font", "/nonexistent/font.ttf"}, .display = ":9999", .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("Error: \"Cannot read font '/nonexistent/font.ttf': No such file or "
                       "directory\"\n"),
            std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace quor::keyboard
