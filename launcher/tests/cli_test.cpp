// quorLauncher's command line run as a user runs it, for the paths that end
// before any window: the usage text (checked before anything else), the
// unknown-option check (option values included), --write-config with the
// settings in effect and the overwrite question, --configure over piped
// answers, and no settings path.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// Compared whole with what the program prints, so a changed space or default in the usage text
// fails the test. The raw string starts right after the parenthesis and ends with a newline; the
// output must do the same.
const std::string kUsage = R"(quorLauncher - App launcher dockapp for the Fluxbox slit

Usage: quorLauncher [OPTIONS]

Displays up to four application launcher buttons (1 fills the tile,
2 = halves, 3 = two over one, 4 = 2x2 grid) with
auto-discovered XDG icons. Left-click launches the app.

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --theme THEME          Color theme (e.g. zenburn)
  --background           Run in background
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorLauncher/config)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

Button layout:
  [1] [2]
  [3] [4]

Config: ${XDG_CONFIG_HOME:-~/.config}/quorLauncher/config

Config options:
  size = 96                   Window size (64-1024)
  color = 0, 255, 0           Main color (R, G, B)
  dim_color = 0, 200, 0       Dim color (R, G, B)
  theme = zenburn                        Color theme
  command1 = firefox          Button 1 command
  icon1 = /path/to/icon.png   Button 1 icon override
  middle1 = command           Button 1 middle click
  right1 = command            Button 1 right click
  middle_click = command      Global middle click fallback
  verbose = false             Extra informational messages
  quiet = false               Suppress non-error output
  background = true           Run in background
)";

// Both fields are compared, so a run killed by a signal cannot pass as an ordinary exit with code
// 0 or 1.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(LauncherCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorLauncher", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  // The usage is expected on stderr and stdout must stay empty. Asking for help must not create a
  // settings file either.
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorLauncher/config"));
}

TEST(LauncherCommandLine, UnknownOptions) {
  // Each pair holds the arguments and the one option the program must name as unknown. Words with
  // a single dash or none ("-h", "word") are passed over. "--bg" shows that a shortened
  // --background is refused, and "--frob" is not taken as the optional path of --write-config.
  expect_unknown_options("quorLauncher", {
                                             {{"--frobnicate"}, "--frobnicate"},
                                             {{"--"}, "--"},
                                             {{"--font", "x.ttf"}, "--font"},
                                             {{"--bg"}, "--bg"},
                                             {{"-h", "word", "--size", "--big"},
                                              "--big"},  // a value beginning "--" is checked too
                                             {{"--write-config", "--frob"}, "--frob"},
                                         });
}

TEST(LauncherCommandLine, WriteConfigWritesTheSettingsInEffect) {
  Home home;
  home.write(".config/quorLauncher/config", "command1 = firefox\nsize = 128\n");
  auto r = run(
      "quorLauncher",
      {.args = {"--write-config", "p.conf", "--theme", "zenburn", "--size", "64"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to p.conf\n");
  const std::string text = home.read("p.conf");
  // The newline at both ends of each string makes it match a live line only: "# size = 64" would
  // not do. The two colours appear in neither the file nor the arguments; they come from the
  // zenburn theme and are written out as values.
  for (const char* line : {"\nsize = 64\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
                           "\ndim_color = 180, 158, 125\n", "\ncommand1 = firefox\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}

TEST(LauncherCommandLine, ConfigureAsksAndWritesWithoutADisplay) {
  Home home;
  // --configure with --write-config and a path: the wizard, then that path.
  const auto r = run("quorLauncher", {.args = {"--configure", "--write-config", "w.conf"},
                                      .unset_env = {"DISPLAY"},
                                      .home = &home,
                                      .stdin_text = "128\n\n\nfirefox\n\n\n\nn\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  // Eight answers were piped for eight prompts: size, two colours, four commands, background.
  // Piped input is not echoed, so the prompts run together on one line, and the confirmation
  // follows the last one directly.
  EXPECT_EQ(r.err,
            "quorLauncher: interactive configuration\n\n"
            "Window size (64-1024) [96]: Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: Button 1 command: Button 2 command: "
            "Button 3 command: Button 4 command: Run in the background? [y/N]: "
            "Config written to w.conf\n");
  const std::string text = home.read("w.conf");
  EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ncommand1 = firefox\n"), std::string::npos) << text;
  // The answer "n" leaves the flag off, which is the default, so the line stays commented out. The
  // commented line reads true because it shows how to turn the flag on, not the current value.
  EXPECT_NE(text.find("\n# background = true\n"), std::string::npos) << text;
}

TEST(LauncherCommandLine, NoSettingsPathEndsWithStatus1) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    // Both variables are removed, since either one would be enough to give a settings path.
    const auto r =
        run("quorLauncher", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    // Only the end of stderr is compared, which leaves room for anything printed before the
    // message.
    EXPECT_TRUE(r.err.ends_with("Cannot determine config path (HOME not set)\n")) << r.err;
  }
}

}  // namespace
}  // namespace quor::test
