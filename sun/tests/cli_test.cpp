// quorSun's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, and
// --write-config and --configure with their exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// The expected text is a second copy, kept apart from the table's own, so any change to the usage
// has to be made in both places. The raw string starts right after its opening parenthesis, which
// avoids a leading blank line, and ends with the newline of the last line.
const std::string kUsage = R"(quorSun - Sun info dockapp for the Fluxbox slit

Usage: quorSun [OPTIONS]

Reads sun data from quorData's data.json and displays
sunrise/sunset times with a procedural sun icon.

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --theme THEME          Color theme (e.g. zenburn)
  --label TEXT          Custom label drawn dim at the bottom (e.g. a city
                         name to tell instances apart)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --background           Run in background
  --verbose              Show extra information at startup
  --quiet                Suppress informational messages
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorSun/config)
  --data-file PATH       Read quorData's data.json from PATH (default:
                         $XDG_DATA_HOME/quorData/data.json)
  --help                 Show this help message

The font is a single file with no fallback; characters it lacks are
drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,
e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf
  or /usr/share/fonts/droid/DroidSansFallback.ttf

Config: ${XDG_CONFIG_HOME:-~/.config}/quorSun/config
Requires: quorData running to provide sun data

Config options:
  size = 96                          Window size (64-1024)
  font = /path/to/font.ttf           Font file path
  color = 0, 255, 0                  Main color (R, G, B)
  dim_color = 0, 200, 0              Dim color (R, G, B)
  data_file = ~/.local/share/quorData/data.json  data.json path
  theme = zenburn                    Color theme
  label = Varla                      Dim bottom label (instance tag)
  left_click = command               Left click command
  middle_click = command             Middle click command
  right_click = command              Right click command
  background = true                  Run in background
  verbose = true                     Show extra information
  quiet = true                       Suppress messages
)";

// The usage goes to standard error with status 0 and leaves standard output empty. Asking for help
// must not create a config file either.
TEST(SunCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorSun", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorSun/config"));
}

TEST(SunCommandLine, UnknownOptions) {
  // In the last case "-x" and "foo" pass because words without two leading dashes are not
  // reported, and 64 belongs to --size. That leaves --latitude as the reported one. A bare "--"
  // counts as an unknown option, not as an end-of-options mark.
  expect_unknown_options("quorSun",
                         {
                             {{"--x"}, "--x"},
                             {{"--"}, "--"},
                             {{"-x", "foo", "--size", "64", "--latitude", "1"}, "--latitude"},
                         });
}

TEST(SunCommandLine, WriteConfigWithOverrides) {
  Home home;
  // A value after --label is skipped by the option check, even "--x".
  auto r = run("quorSun",
               {.args = {"--label", "--x", "--theme", "zenburn", "--write-config"}, .home = &home});
  // The program's error output is added to the failure message, since a wrong status alone would
  // not tell what happened.
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  const std::string path = (home.path() / ".config/quorSun/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string text = home.read(".config/quorSun/config");
  // The newlines around each text make it match a whole line, so a commented "# label =" cannot
  // pass for a set one. No colour was given, yet both colour lines are written out with the values
  // that come with the theme. The background was not set, so its line stays a comment.
  for (const char* line : {"\nlabel = --x\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
                           "\ndim_color = 180, 158, 125\n", "\n# background = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(SunCommandLine, ConfigureWithPipedAnswers) {
  Home home;
  // The wizard has no question for these two keys. They can reach out.conf only if the existing
  // file is loaded first and its values are carried through.
  home.write(".config/quorSun/config", "label = Varla\ndata_file = /srv/data.json\n");
  // The eight answers in order: size 128, font empty, main colour "10, 20", dim colour empty, left
  // click empty, middle click xcalc, right click empty, background y. The main colour has two
  // parts instead of three and is refused. The path out.conf is relative and is read back from the
  // home, so the test relies on the program running there.
  const auto r = run("quorSun", {.args = {"--configure", "--write-config", "out.conf"},
                                 .home = &home,
                                 .stdin_text = "128\n\n10, 20\n\n\nxcalc\n\ny\n"});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  EXPECT_NE(r.err.find("quorSun: interactive configuration\n\nWindow size (64-1024) [96]: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("  Invalid color, keeping current\n"), std::string::npos);
  EXPECT_NE(r.err.find("Config written to out.conf\n"), std::string::npos);
  const std::string text = home.read("out.conf");
  // The refused colour leaves the default in force, which is why its line is still commented out.
  for (const char* line :
       {"\nsize = 128\n", "\nlabel = Varla\n", "\nmiddle_click = xcalc\n", "\nbackground = true\n",
        "\n# color = 0, 255, 0\n", "\ndata_file = /srv/data.json\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(SunCommandLine, NoSettingsPathEndsWith101) {
  // Both variables are unset because either one is enough to form the default path. Neither option
  // is given a path of its own here.
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r = run("quorSun", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, (ExitStatus{.code = 101, .signal = 0}));
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace quor::test
