// quorCPU's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, --write-config
// and --configure, and the start-up errors that come before X.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

const std::string kUsage = R"(quorCPU - CPU monitor dockapp for the Fluxbox slit

Usage: quorCPU [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --interval SECONDS     Update interval (minimum 1, default 2)
  --theme THEME          Color theme (e.g. zenburn)
  --background           Run in background
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorCPU/config)
  --help                 Show this help message

Behavior:
  Displays CPU usage percentage, bar graph, and 1-minute load average.
  CPU data is read from /proc/stat and /proc/loadavg.
  Left-click shows a popup with per-core usage details.

Config: ${XDG_CONFIG_HOME:-~/.config}/quorCPU/config
)";

TEST(CpuCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorCPU", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorCPU/config"));
}

TEST(CpuCommandLine, UnknownOptions) {
  expect_unknown_options("quorCPU",
                         {
                             {{"--bg"}, "--bg"},
                             {{"--"}, "--"},
                             // Values are checked too: "--x" after --theme is an unknown option.
                             {{"-x", "96", "--size", "64", "--theme", "--x"}, "--x"},
                         });
}

TEST(CpuCommandLine, WriteConfigAndConfigure) {
  Home home;
  auto r = run("quorCPU", {.args = {"--interval", "5", "--theme", "zenburn", "--write-config"},
                           .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  const std::string path = (home.path() / ".config/quorCPU/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  std::string text = home.read(".config/quorCPU/config");
  for (const char* line : {"\ninterval = 5\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
                           "\ndim_color = 180, 158, 125\n", "\n# background = false\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  r = run(
      "quorCPU",
      {.args = {"--configure"}, .home = &home, .stdin_text = "0\n200\n\n\n\nhtop\n\n\ny\n y \n"});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  EXPECT_NE(
      r.err.find("Update interval in seconds [5]:   Minimum interval is 1 second, keeping 5\n"),
      std::string::npos)
      << r.err;
  EXPECT_TRUE(r.err.ends_with("Config written to " + path + "\n")) << r.err;
  text = home.read(".config/quorCPU/config");
  for (const char* line :
       {"\ninterval = 5\n", "\nsize = 200\n", "\nleft_click = htop\n", "\nbackground = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // "none", as the hint of an unset command reads, unsets the left click:
  // stored, every click would run a program named none and the popup would
  // never open.
  r = run("quorCPU",
          {.args = {"--configure"}, .home = &home, .stdin_text = "\n\n\n\n\nnone\n\n\n\ny\n"});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  EXPECT_NE(r.err.find("Left click command [htop]: "), std::string::npos) << r.err;
  text = home.read(".config/quorCPU/config");
  EXPECT_NE(text.find("\n# left_click =\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("left_click = none"), std::string::npos) << text;
}

TEST(CpuCommandLine, StartUpErrorsBeforeAnyWindow) {
  // No settings path: status 1.
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r = run("quorCPU", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
    EXPECT_NE(r.err.find("Cannot determine config path (HOME not set)\n"), std::string::npos)
        << r.err;
  }
  // An empty --font fails the font read, also with quiet; no DISPLAY is
  // needed to get there.
  auto r = run("quorCPU", {.args = {"--font", "", "--quiet"}});
  EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_TRUE(r.err.starts_with("Error: \"Cannot read font '': ")) << r.err;
  // A settings file of garbage gives the defaults: the font set there is
  // not taken, so start-up gets as far as the X connection.
  Home home;
  home.write(".config/quorCPU/config", "\x01\x02 font\n= /x\n[font = /x]\n");
  r = run("quorCPU", {.args = {"--quiet"}, .unset_env = {"DISPLAY"}, .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_TRUE(r.err.starts_with("Error: \"")) << r.err;
  EXPECT_EQ(r.err.find("font"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace quor::test
