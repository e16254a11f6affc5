// quorNetwork's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, an interface
// that is not there (before any fork), and --write-config and --configure
// with their exit statuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/net_stats.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// The text starts right after the opening parenthesis and ends with a newline, since the
// comparison is exact: an extra blank line at either end would fail it.
const std::string kUsage = R"(quorNetwork - Network monitor dockapp for the Fluxbox slit

Usage: quorNetwork [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --interface IFACE      Network interface to monitor
  --interval SECONDS     Sample interval (minimum 1, default 2)
  --max-speed MBPS       Bar graph full-scale speed in MB/s (log scale)
  --theme THEME          Color theme (e.g. zenburn)
  --background           Run in background
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorNetwork/config)
  --help                 Show this help message

Behavior:
  Displays download (DN) and upload (UP) speeds for a network interface.
  Vertical log-scale bar graphs along each edge: DN fills from top
  (left bar), UP fills from bottom (right bar).
  Speeds are read from /sys/class/net/<iface>/statistics/.

Interface detection order:
  CLI --interface > config file > default route > first non-lo interface

Speed format: 0, 123B, 1.2K, 4.5M, 1.1G (bytes/sec)

Config: ${XDG_CONFIG_HOME:-~/.config}/quorNetwork/config
)";

// The signal is compared too, so a run that was killed does not pass for one that exited with the
// same code.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(NetworkCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorNetwork", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // The usage goes to standard error even when asked for, and standard output stays empty.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
}

TEST(NetworkCommandLine, UnknownOptions) {
  // Each entry pairs the arguments with the one that must be named as unknown. In the third, "-v",
  // "word" and the known --interval are passed over, and the underscore in --max_speed is what
  // makes it unknown.
  expect_unknown_options("quorNetwork",
                         {
                             {{"--bg"}, "--bg"},
                             {{"--"}, "--"},
                             {{"-v", "word", "--interval", "3", "--max_speed", "1"}, "--max_speed"},
                             {{"--font", "--x"}, "--x"},  // values are checked too
                         });
}

TEST(NetworkCommandLine, AbsentInterfaceEndsBeforeTheFork) {
  struct Case {
    std::vector<std::string> args;
    const char* settings;
    // The name both messages must quote, which in the third case is the option's and not the
    // file's.
    const char* name;
    bool quiet;
  };
  // Background mode is asked for once by option and once in the file. In both cases the parent
  // itself still has to report the error and return the failing status, which it could not do
  // after handing over to a child.
  const Case cases[] = {
      {{"--interface", "ghost0", "--background"}, "", "ghost0", false},
      {{"--quiet"}, "interface = ghost1\nbackground = true\n", "ghost1", true},
      {{"--interface", "ghost2"}, "interface = lo\n", "ghost2", false},  // the option wins
      // Names that would lead out of class/net are absent whatever exists there.
      {{"--interface", "lo/../lo"}, "", "lo/../lo", false},
      {{"--interface", ".."}, "", "..", false},
      {{"--interface", ""}, "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    home.write(".config/quorNetwork/config", c.settings);
    const auto r = run("quorNetwork", {.args = c.args, .home = &home});
    EXPECT_EQ(r.status, kFailed);
    // The name goes into the path exactly as given, so the empty name yields
    // "/sys/class/net//statistics/rx_bytes".
    const std::string not_found = fmt::format(
        "quorNetwork: interface '{}' not found (no /sys/class/net/{}/statistics/rx_bytes)\n",
        c.name, c.name);
    // The whole of standard error is compared. Quiet drops the line that announces the interface
    // but keeps the error.
    EXPECT_EQ(r.err,
              c.quiet ? not_found : fmt::format("quorNetwork: interface {}\n", c.name) + not_found);
  }
}

TEST(NetworkCommandLine, WriteConfigShowsTheDetectedInterface) {
  Home home;
  auto r = run("quorNetwork", {.args = {"--write-config", "--interval", "5"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorNetwork/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string text = home.read(".config/quorNetwork/config");
  // The expected name comes from the same detection the program runs, so the test holds on a
  // machine with any interface or none, provided the interfaces do not change between the two
  // calls.
  const auto detected = network::detect_interface();
  // The newlines at both ends make the search match a whole line, not a part of a longer one.
  const std::string interface_line =
      detected ? "\n# interface = " + *detected + "  (auto-detected)\n" : "\n# interface = eth0\n";
  EXPECT_NE(text.find(interface_line), std::string::npos) << text;
  EXPECT_NE(text.find("\ninterval = 5\n"), std::string::npos) << text;

  // The relative path ends up in the temporary home, where home.read looks for it.
  r = run("quorNetwork",
          {.args = {"--write-config", "out.conf", "--max-speed", "12.5"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  EXPECT_NE(home.read("out.conf").find("\nmax_speed = 12.5\n"), std::string::npos);
}

TEST(NetworkCommandLine, ConfigureWithPipedAnswers) {
  Home home;
  // Neither setting is given again in the answers, so finding both in the new file shows that the
  // wizard starts from the existing one.
  home.write(".config/quorNetwork/config", "theme = zenburn\nquiet = true\n");
  // One line per question, in the order of the wizard's steps. "fast" is no number, so the speed
  // keeps its default; the empty lines keep what is set until "nmtui" reaches the middle click.
  // The last two are yes to background and yes to replacing the existing file.
  const auto r = run("quorNetwork", {.args = {"--configure"},
                                     .home = &home,
                                     .stdin_text = "eth7\n3\nfast\n64\n\n\n\n\nnmtui\n\ny\ny\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.err.find("quorNetwork: interactive configuration\n\nNetwork interface"),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Config already exists at "), std::string::npos);
  // This message appears although the loaded file says quiet = true.
  EXPECT_NE(r.err.find("Config written to "), std::string::npos);
  const std::string text = home.read(".config/quorNetwork/config");
  // The untouched speed is written as a comment, while answered or loaded values are live lines.
  // No answer and no line of the old file names a colour, so the colour line has to come from the
  // theme.
  for (const char* line :
       {"\ninterface = eth7\n", "\ninterval = 3\n", "\n# max_speed = 100\n", "\nsize = 64\n",
        "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n", "\nmiddle_click = nmtui\n",
        "\nbackground = true\n", "\nquiet = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
  }
}

TEST(NetworkCommandLine, NoSettingsPathEndsWithStatus1) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    // Both variables are removed because either one is enough to build a config path.
    const auto r = run("quorNetwork", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos)
        << r.err;
  }
}

}  // namespace
}  // namespace quor::test
