// quorSystemInfo's command line run as a user runs it, for the paths that
// end before any window: the usage text, the option check, --write-config
// and --configure, and the start-up errors that come before X.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// Starts the quorSystemInfo program through run() with a given argument list, environment and
// standard input, then compares the exit status and the captured streams with literal text.
// Passing the same Home to several runs lets a settings file written by one run supply the
// starting values of the next. The usage text is compared as a whole, while settings files and
// start-up errors are searched for the parts that matter.
const std::string kUsage = R"(quorSystemInfo - System info dockapp for the Fluxbox slit

Usage: quorSystemInfo [OPTIONS]

Shows uptime, RAM usage, and one or two disks' usage on the tile.
Left-click opens a popup with hostname, kernel, WM/desktop, RAM +
swap, every configured mount, the process count, and the top
processes by memory or CPU.

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --interval SECONDS     Refresh interval (minimum 1, default 5)
  --disk PATH[,PATH]     Mount(s) whose usage shows on the tile, max 2
                         (default /; the user's $HOME shows as "Home")
  --theme THEME          Color theme (e.g. zenburn)
  --background, --bg     Run in background
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorSystemInfo/config)
  --help                 Show this help message

Config options:
  tile_disk = /, /home           Mount(s) shown on the tile (max 2)
  popup_disks = /, /home         Mounts shown in the popup
  process_sort = memory          Top-process ranking: memory or cpu
  process_count = 10             How many processes the popup lists

Config: ${XDG_CONFIG_HOME:-~/.config}/quorSystemInfo/config
)";

constexpr ExitStatus kOk{.code = 0, .signal = 0};
// The signal is pinned to 0 as well, so a run that should fail has to exit by itself with code 1.
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(SysInfoCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorSystemInfo", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // Help goes to the error stream and leaves standard output empty. The comparison is exact, so a
  // new option, default or change of spacing in the program needs the same edit in kUsage.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorSystemInfo/config"));
}

// Each entry pairs an argument list with the one argument that must be reported. "--disks" shows
// that a near miss of a known option is not accepted, and the last list shows that "-x" is passed
// over.
TEST(SysInfoCommandLine, UnknownOptions) {
  expect_unknown_options("quorSystemInfo",
                         {
                             {{"--"}, "--"},
                             {{"--disks", "/"}, "--disks"},
                             // A value that begins with "--" is checked like an option.
                             {{"-x", "--bg", "--disk", "/", "--theme", "--x"}, "--x"},
                         });
}

// The two runs depend on their order: the wizard offers 64 and "/a, /b" in brackets because the
// first run stored them.
TEST(SysInfoCommandLine, WriteConfigAndConfigure) {
  Home home;
  const std::string path = (home.path() / ".config/quorSystemInfo/config").string();
  // A fresh account: the settings directory is made.
  auto r = run(
      "quorSystemInfo",
      {.args = {"--size", "64", "--disk", "/a,/b,/c", "--write-config", "--quiet"}, .home = &home});
  // Three mounts are no error: the list is cut to the first two. The confirmation is printed in
  // spite of --quiet.
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  std::string text = home.read(".config/quorSystemInfo/config");
  EXPECT_NE(text.find("\nsize = 64\n"), std::string::npos);
  EXPECT_NE(text.find("\ntile_disk = /a, /b\n"), std::string::npos);

  // The answers are taken one line per prompt: the empty second line keeps the interval of 5, and
  // " YES " is accepted despite its blanks and capitals. The font has no prompt, so its value
  // comes from the command line.
  r = run("quorSystemInfo", {.args = {"--configure", "--font", "/f.ttf"},
                             .home = &home,
                             .stdin_text = "128\n\n/\n/, /home\ncpu\n YES \n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  // The prompts run together because the piped answers are not echoed and no prompt ends in a
  // newline.
  EXPECT_EQ(r.err,
            "Window size (64-1024) [64]: Refresh interval (seconds) [5]: "
            "Tile disk mounts (1-2, comma-separated) [/a, /b]: "
            "Popup disks (comma-separated) [/]: Process sort (memory/cpu) [memory]: "
            "Config already exists at " +
                path + ". Overwrite? [y/N] Config written to " + path + "\n");
  text = home.read(".config/quorSystemInfo/config");
  // A value equal to the default is written as a commented line, hence "# tile_disk = /". The
  // newlines around each string make it match a whole line, so a commented "# size = 128" would
  // not pass for a set one.
  for (const char* line : {"\nsize = 128\n", "\n# tile_disk = /\n", "\npopup_disks = /, /home\n",
                           "\nprocess_sort = cpu\n", "\nfont = /f.ttf\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(SysInfoCommandLine, StartUpErrorsBeforeAnyWindow) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r =
        run("quorSystemInfo", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos)
        << r.err;
  }
  auto r = run("quorSystemInfo", {.args = {"--font", "/no/such/font.ttf", "--quiet"}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"Cannot read font '/no/such/font.ttf': ")) << r.err;
  // A settings file of garbage gives the defaults: start-up goes on to X.
  Home home;
  // If a broken line were taken as a font setting, the error would be about the font. With DISPLAY
  // unset the run still fails, and the absence of "font" in the message shows that the failure
  // came later.
  home.write(".config/quorSystemInfo/config", "\x01\x02 font\n= /x\n[font = /x]\n");
  r = run("quorSystemInfo", {.args = {"--quiet"}, .unset_env = {"DISPLAY"}, .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"")) << r.err;
  EXPECT_EQ(r.err.find("font"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quor::test
