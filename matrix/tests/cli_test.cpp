// quorMatrix's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, --write-config
// and the --configure wizard with a stand-in fc-match that logs its queries.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// The signal is compared along with the code, so a run ended by a signal does not match either
// constant.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

// A separate copy of the help text, compared character by character. The raw string starts with a
// line break after its opening bracket, which the help test drops with substr(1).
const std::string kUsage = R"(
quorMatrix - Matrix rain dockapp for the Fluxbox slit

Usage: quorMatrix [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 96-1024 (default 96)
  --speed MS             Frame interval in milliseconds (default: 80, range: 10-1000)
  --density PCT          Percentage of columns active at once (default: 75, range: 1-100)
  --font PATH            Path to a TTF/OTF font file
  --theme THEME          Color theme (e.g. zenburn)
  --verbose              Enable verbose output
  --quiet                Suppress informational output
  --background           Run in background
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorMatrix/config)
  --help                 Show this help message

Config: ${XDG_CONFIG_HOME:-~/.config}/quorMatrix/config

Config options:
  size = 96                              Window size (96-1024)
  speed = 80                             Frame interval in ms (10-1000)
  density = 75                           Column density % (1-100)
  font = /path/to/font.ttf               Font file path
  color = 180, 255, 180                  Head color (R, G, B)
  trail_color = 0, 200, 0                Trail color (R, G, B)
  theme = zenburn                        Color theme
  left_click =                           Left click command
  middle_click =                         Middle click command
  right_click =                          Right click command
  verbose = false                        Enable verbose output
  quiet = false                          Suppress informational output
  background = true                      Run in background
)";

// A PATH holding only a stand-in fc-match that appends each query to a log
// and answers by `answers` (shell case arms), or none at all.
struct FcMatch {
  // Must be declared before `bin`, whose initialiser reads dir.path(): members are initialised in
  // the order of declaration.
  TempDir dir;
  fs::path bin = dir.path() / "bin";

  // The script logs and matches its third argument, the query. Each arm in `answers` must end in
  // `;;`, since `esac` follows directly. It gets by with what the shell itself provides, because
  // PATH holds nothing but this directory. Without answers the directory stays empty and no
  // fc-match can be found.
  explicit FcMatch(const std::optional<std::string>& answers) {
    fs::create_directories(bin);
    if (answers)
      dir.write("bin/fc-match",
                "#!/bin/sh\necho \"$3\" >> '" + (dir.path() / "log").string() +
                    "'\ncase \"$3\" in " + *answers + " esac\n",
                fs::perms::owner_all);
  }
  // One query per line in the order asked; a missing log means the script never ran and reads as
  // "".
  std::string queries() const { return dir.exists("log") ? dir.read("log") : ""; }
};

// PATH is replaced, not extended, so an fc-match installed on the machine cannot answer. `home` is
// passed on as a pointer and must outlive the run.
ProgramOptions options(Home& home, const FcMatch& fc, std::vector<std::string> args,
                       std::optional<std::string> input = std::nullopt) {
  return {.args = std::move(args),
          .env = {{"PATH", fc.bin.string()}},
          .home = &home,
          .stdin_text = std::move(input)};
}

TEST(MatrixCommandLine, HelpAndUnknownOptions) {
  const std::string usage = kUsage.substr(1);
  Home home;
  const auto r = run("quorMatrix", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, usage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorMatrix/config"));
  // Each row pairs the arguments with the one option that must be reported. In the last row --x
  // and --y count as the values of --size and --density, so the first unknown option is --speed-x.
  expect_unknown_options(
      "quorMatrix",
      {
          {{"--verbos"}, "--verbos"},
          {{"--write-config", "--frob"}, "--frob"},
          {{"-h", "foo", "--size", "--x", "--density", "--y", "--speed-x"}, "--speed-x"},
      });
}

TEST(MatrixCommandLine, WriteConfigTargets) {
  FcMatch fc(std::nullopt);
  struct Case {
    std::vector<std::string> args;
    const char* target;  // relative to HOME
    const char* line;
  };
  // A leading plus is accepted, so "+20" is written as 20. An option after --write-config is not
  // taken as its PATH, which leaves the default target. "-" names an ordinary file in HOME, not
  // standard output. The last row shows that the theme's trail colour reaches the file. The line
  // break before each expected line keeps a commented-out "# speed = 20" from matching.
  const Case cases[] = {
      {{"--write-config", "out.conf", "--speed", "+20"}, "out.conf", "\nspeed = 20\n"},
      {{"--write-config", "--size", "128"}, ".config/quorMatrix/config", "\nsize = 128\n"},
      {{"--write-config", "-", "--density", "10"}, "-", "\ndensity = 10\n"},
      {{"--theme", "zenburn", "--write-config"},
       ".config/quorMatrix/config",
       "\ntrail_color = 180, 158, 125\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    // A fresh home for each case, so a file left by an earlier one cannot satisfy the check.
    Home home;
    const auto r = run("quorMatrix", options(home, fc, c.args));
    EXPECT_EQ(r.status, kOk) << r.err;
    // The default target is reported as a full path under HOME, but a PATH from the command line
    // just as it was typed: "out.conf" stays "out.conf".
    const std::string shown =
        c.target[0] == '.' ? (home.path() / c.target).string() : std::string(c.target);
    EXPECT_EQ(r.err, "Config written to " + shown + "\n");
    EXPECT_NE(home.read(c.target).find(c.line), std::string::npos) << home.read(c.target);
  }
  EXPECT_EQ(fc.queries(), "");

  // Both variables are removed because either one could supply the path. Both options need a
  // target, so they end with status 1.
  for (const char* option : {"--write-config", "--configure"}) {
    const auto r = run("quorMatrix", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos)
        << r.err;
  }
}

// Eleven input lines answer eleven prompts: size, speed, density, six empty lines for the font,
// two colours and three clicks, then "maybe" for the background and "YES" for the overwrite
// question.
TEST(MatrixCommandLine, WizardKeepsValuesSilently) {
  struct Case {
    const char* name;
    std::optional<std::string> fc_match;
    const char* font_prompt;
    const char* queries;
  };
  // In the first case the Japanese query falls to the `*` arm and fails, so the plain one is asked
  // and its path appears in the prompt. In the second nothing can be run, so the prompt offers no
  // path.
  const Case cases[] = {
      {"second query answers", "monospace) echo /fonts/mono.ttf;; *) exit 1;;",
       "Font path (Enter for auto-detect) [auto: /fonts/mono.ttf]: ",
       "monospace:lang=ja\nmonospace\n"},
      {"no fc-match", std::nullopt, "Font path (Enter for auto-detect): ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    // The file supplies the [a b] and [Y/n] defaults in the prompts, and its existence brings up
    // the overwrite question.
    home.write(".config/quorMatrix/config", "background = true\nleft_click = a b\n");
    FcMatch fc(c.fc_match);
    // Not numbers, a density past 32 bits: kept without a word.
    const auto r = run("quorMatrix", options(home, fc, {"--configure", "--size", "128"},
                                             "abc\n+\n4294967346\n\n\n\n\n\n\nmaybe\nYES\n"));
    EXPECT_EQ(r.status, kOk) << r.err;
    const std::string path = (home.path() / ".config/quorMatrix/config").string();
    // The full error output is compared, so a message about a rejected answer between two prompts
    // would fail the test. [128] shows that --size is applied before the first question. The input
    // is not echoed, so the prompts run together on one line.
    EXPECT_EQ(r.err, std::string("quorMatrix: interactive configuration\n"
                                 "\n"
                                 "Window size (96-1024) [128]: "
                                 "Frame interval in ms (10-1000) [80]: "
                                 "Column density % (1-100) [75]: ") +
                         c.font_prompt +
                         "Head color R,G,B [180, 255, 180]: "
                         "Trail color R,G,B [0, 200, 0]: "
                         "Left click command [a b]: "
                         "Middle click command: "
                         "Right click command: "
                         "Run in the background? [Y/n]: "
                         "Config already exists at " +
                         path + ". Overwrite? [y/N] Config written to " + path + "\n");
    EXPECT_EQ(fc.queries(), c.queries);
    const std::string text = home.read(".config/quorMatrix/config");
    EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos);
    EXPECT_NE(text.find("\nleft_click = a b\n"), std::string::npos);
    // The loaded value was true, so this line proves that the answer changed it: false is written
    // as the commented line.
    EXPECT_NE(text.find("\n# background = true\n"), std::string::npos);  // "maybe" is no
  }
}

}  // namespace
}  // namespace quor::test
