// quorPowerControl's command line run as a user runs it, for the paths that
// end before any window: the usage text, the unknown-option check,
// --write-config and --configure, and start-up up to the X connection (the
// commands it resolves, the font). The program's PATH is a directory of
// stand-ins that log their runs, beside the real sh and which: no lock or
// suspend program of this machine is ever reachable.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// Both constants also demand signal 0, so a crash cannot pass for an ordinary failure.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

// The raw string begins with a line break, so that the text can start at the left margin; the help
// test cuts it off with substr(1). The wording is a second copy on purpose: comparing the program
// with its own array would prove nothing.
const std::string kUsage = R"(
quorPowerControl - Power control dockapp for the Fluxbox slit

Usage: quorPowerControl [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --icon power|lock      Icon style (default: power)
  --lock-command CMD     Command to lock screen (left click)
  --right-click CMD      Right click command
  --theme THEME          Color theme (e.g. zenburn)
  --background           Run in background
  --verbose              Enable verbose output
  --quiet                Suppress informational messages
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorPowerControl/config)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

Behavior:
  Left click             Lock screen
  Middle click           Run middle_click command (if configured)
  Right click            Run right_click command (if configured)

Commands are resolved in order: CLI flag > config file > auto-detect.
Auto-detect probes for: i3lock, slock, swaylock, xscreensaver-command,
  xscreensaver-demo, systemctl, loginctl, pm-suspend, etc.

Config: ${XDG_CONFIG_HOME:-~/.config}/quorPowerControl/config

Config options:
  size = 96                          Window size (64-1024)
  font = /path/to/font.ttf           Font file path
  color = 0, 255, 0                  Main color (R, G, B)
  dim_color = 0, 200, 0              Dim color (R, G, B)
  theme = zenburn                    Color theme
  icon = power                       Icon style (power, lock)
  lock_command = i3lock               Screen lock command
  right_click = command               Right click command
  middle_click = command              Middle click command
  background = true                   Run in background
  verbose = true                      Enable verbose output
  quiet = true                        Suppress informational messages
)";

ProgramOptions options(Home& home, const StandIns& tools, std::vector<std::string> args,
                       std::optional<std::string> input = std::nullopt) {
  return {.args = std::move(args),
          .env = {{"PATH", tools.path()}},
          .home = &home,
          .stdin_text = std::move(input)};
}

// The program prints this full path in its messages, while home.read and home.exists take the part
// below the home directory.
std::string config_file(const Home& home) {
  return (home.path() / ".config/quorPowerControl/config").string();
}

TEST(PowerCommandLine, HelpPrintsTheUsage) {
  Home home;
  const StandIns tools{"i3lock"};
  const auto r = run("quorPowerControl", options(home, tools, {"--help"}));
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, kUsage.substr(1));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorPowerControl/config"));
  EXPECT_EQ(tools.logged(), "");
}

// Each row pairs the arguments with the one that must be named. A bare "--" is refused, and so is
// "--frob" in the place of a lock command, since values are examined too. "-x" passes because one
// dash is not checked, which leaves "--middle-click" as the first unknown in its row. After
// --write-config, "--left-click" is not taken for a path.
TEST(PowerCommandLine, UnknownOptionsEndWithStatusOne) {
  Home home;
  const StandIns tools{"i3lock"};
  expect_unknown_options("quorPowerControl",
                         {
                             {{"--frob"}, "--frob"},
                             {{"--"}, "--"},
                             {{"--lock-command", "--frob"}, "--frob"},
                             {{"-x", "--size", "64", "--middle-click", "xterm"}, "--middle-click"},
                             {{"--write-config", "--left-click"}, "--left-click"},
                         },
                         options(home, tools, {}));
  EXPECT_EQ(tools.logged(), "");
}

TEST(PowerCommandLine, WriteConfigListsWhatIsInstalled) {
  Home home;
  const StandIns tools{"i3lock", "systemctl"};
  // No settings file exists yet, so no overwrite question is asked and no input is needed.
  auto r = run("quorPowerControl", options(home, tools, {"--write-config"}));
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to " + config_file(home) + "\n");
  const std::string text = home.read(".config/quorPowerControl/config");
  // The blocks hold the line breaks around them, which pins the order: comment, list heading,
  // programs, then the key. systemctl has no row among the lock commands, so it shows up under the
  // right click alone.
  for (const char* block :
       {"\n# Screen lock command (left click)\n# Auto-detected options on this system:\n"
        "#   i3lock\n# lock_command =\n",
        "\n# Right click command\n# Auto-detected options on this system:\n"
        "#   systemctl suspend\n# right_click =\n",
        "\n# Run in the background\n# background = true\n"})
    EXPECT_NE(text.find(block), std::string::npos) << block << text;
  // Nothing was set by file or option, so the written file must change nothing when it is loaded:
  // each line is blank or a comment.
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);)
    EXPECT_TRUE(line.empty() || line.starts_with("#")) << "a live line: " << line;
  EXPECT_EQ(tools.logged(), "") << "probing never runs a program";

  // The file from the first run is still there, so this one asks before overwriting; "YES" shows
  // that the answer may be a whole word in capitals. The --icon override is applied before the
  // write and comes out as a live line.
  r = run("quorPowerControl", options(home, tools, {"--write-config", "--icon", "lock"}, "YES\n"));
  EXPECT_EQ(r.status, kOk);
  EXPECT_NE(home.read(".config/quorPowerControl/config").find("\nicon = lock\n"),
            std::string::npos);

  // A path after --write-config is the target; nothing found, no lists.
  const StandIns none;
  r = run("quorPowerControl", options(home, none, {"--write-config", "out.conf"}));
  EXPECT_EQ(r.err, "Config written to out.conf\n");
  EXPECT_EQ(home.read("out.conf").find("Auto-detected"), std::string::npos);
}

// "file" is a regular file, so nothing can be created below it. That fails for root as well, which
// a directory without write permission would not.
TEST(PowerCommandLine, WriteFailuresAndNoPath) {
  Home home;
  const StandIns tools;
  home.write("file", "x");
  auto r = run("quorPowerControl", options(home, tools, {"--write-config", "file/config"}));
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"")) << r.err;

  // This run gets no home and drops both variables from which the default path could be made. The
  // status 1 comes from the table's no_path_status.
  r = run("quorPowerControl", {.args = {"--write-config"},
                               .env = {{"PATH", tools.path()}},
                               .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "Cannot determine config path (HOME not set)\n");
}

// The wizard's questions with the lock menu of three programs and the
// right-click menu of two, and the answers that walk every branch.
TEST(PowerCommandLine, ConfigureMenusWithPipedAnswers) {
  // answers holds one line for each question in order. The strings in lines carry a line break on
  // both sides, so "\n# size = 96\n" cannot be satisfied by a live "size = 96".
  struct Case {
    const char* name;
    std::string answers;
    std::string transcript;  // after the two menus are printed
    std::vector<std::string> lines;
  };
  const std::string lock_menu =
      "Lock command options:\n"
      "  1) i3lock\n"
      "  2) slock\n"
      "  3) loginctl lock-session\n"
      "  0) Enter custom command\n";
  const std::string right_menu =
      "Right click command options:\n"
      "  1) systemctl suspend\n"
      "  2) loginctl suspend\n"
      "  0) Enter custom command\n";
  // In the first case the nine answers meet nine questions: 80 is stored, the empty line keeps the
  // font, 1,2,3 is stored, "bad" is refused, 2 picks slock, 9 is beyond the two entries, and
  // "Lock" fails on its capital. The second case needs ten, because 0 opens a further question for
  // the lock command. Its right-click answer is neither number nor empty and is taken as the
  // command itself. Piped answers are not echoed, so the prompts run together on one line.
  const Case cases[] = {
      {"numbers in range, invalid values",
       "80\n\n1,2,3\nbad\n2\n9\nxterm -e top\nLock\nyes\n",
       "Window size (64-1024) [96]: "
       "Font path (Enter for auto-detect) [auto: " +
           std::string(kTestFontPath) +
           "]: "
           "Main color R,G,B [0, 255, 0]: "
           "Dim color R,G,B [0, 200, 0]: "
           "  Invalid color, keeping current\n" +
           lock_menu + "Choose [auto: i3lock]: " + right_menu +
           "Choose [auto: systemctl suspend]: "
           "  Invalid choice, keeping current\n"
           "Middle click command: "
           "Icon style (power, lock) [power]: "
           "  Invalid icon, keeping power\n"
           "Run in the background? [y/N]: ",
       {"\nsize = 80\n", "\ncolor = 1, 2, 3\n", "\n# dim_color = 0, 200, 0\n",
        "\nlock_command = slock\n", "\n# right_click =\n", "\nmiddle_click = xterm -e top\n",
        "\n# icon = power\n", "\nbackground = true\n"}},
      {"custom entries and typed commands",
       "2000\n/f.ttf\n\n\n0\nxsecurelock\nsystemctl hibernate --now\n\nlock\nn\n",
       "Window size (64-1024) [96]: "
       "  Invalid size, keeping 96\n"
       "Font path (Enter for auto-detect) [auto: " +
           std::string(kTestFontPath) +
           "]: "
           "Main color R,G,B [0, 255, 0]: "
           "Dim color R,G,B [0, 200, 0]: " +
           lock_menu + "Choose [auto: i3lock]: Enter lock command: " + right_menu +
           "Choose [auto: systemctl suspend]: "
           "Middle click command: "
           "Icon style (power, lock) [power]: "
           "Run in the background? [y/N]: ",
       {"\n# size = 96\n", "\nfont = /f.ttf\n", "\nlock_command = xsecurelock\n",
        "\nright_click = systemctl hibernate --now\n", "\n# middle_click =\n", "\nicon = lock\n",
        "\n# background = true\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home for each case keeps an earlier case's file from adding an overwrite question,
    // which would upset both the answers and the transcript.
    Home home;
    StandIns tools{"i3lock", "slock", "loginctl", "systemctl"};
    // fc-match's answer is what the font prompt offers.
    tools.write("fc-match", "printf '%s' '" + std::string(kTestFontPath) + "'\n");
    const auto r = run("quorPowerControl", options(home, tools, {"--configure"}, c.answers));
    EXPECT_EQ(r.status, kOk) << r.err;
    // The whole of standard error is compared, so a question too many, too few or out of order
    // fails here.
    EXPECT_EQ(r.err, "quorPowerControl: interactive configuration\n\n" + c.transcript +
                         "Config written to " + config_file(home) + "\n");
    const std::string text = home.read(".config/quorPowerControl/config");
    for (const auto& line : c.lines) EXPECT_NE(text.find(line), std::string::npos) << line << text;
    // The written file lists what is installed whatever was chosen, even in the case that typed
    // xsecurelock, which is on no list.
    EXPECT_NE(text.find("# Auto-detected options on this system:\n#   i3lock\n#   slock\n"),
              std::string::npos);
    // Choosing a command in the wizard stores it but does not run it.
    EXPECT_EQ(tools.logged(), "");
  }
}

TEST(PowerCommandLine, ConfigureWithoutLockProgramsAndAtEndOfInput) {
  Home home;
  // systemctl is absent from the lock table, so the lock question becomes a plain prompt with no
  // menu. There is no fc-match either, so the font prompt has no path to offer.
  const StandIns tools{"systemctl"};
  // The old file has two uses: its size must show up as [64] in the first prompt, and its presence
  // brings the overwrite question.
  home.write(".config/quorPowerControl/config", "lock_command = slock\nsize = 64\n");
  // --write-config followed by --configure: the wizard runs and writes the
  // settings file, after the overwrite question.
  auto r = run("quorPowerControl", options(home, tools, {"--write-config", "--configure"},
                                           "\n\n\n\nmy-locker --now\n1\n\n\n\ny\n"));
  // The ten answers are four empty lines for size, font and the two colours, my-locker --now, 1
  // for systemctl suspend, three empty lines for middle click, icon and background, and y for the
  // overwrite.
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err,
            "quorPowerControl: interactive configuration\n\n"
            "Window size (64-1024) [64]: "
            "Font path (Enter for auto-detect): "
            "Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: "
            "Lock command (none detected): "
            "Right click command options:\n"
            "  1) systemctl suspend\n"
            "  0) Enter custom command\n"
            "Choose [auto: systemctl suspend]: "
            "Middle click command: "
            "Icon style (power, lock) [power]: "
            "Run in the background? [y/N]: "
            "Config already exists at " +
                config_file(home) +
                ". Overwrite? [y/N] "
                "Config written to " +
                config_file(home) + "\n");
  // This text is kept to be compared after the second run. The size of 64 came from the old file
  // and had to survive an empty answer, while the old slock gave way to the typed command.
  const std::string text = home.read(".config/quorPowerControl/config");
  for (const char* line : {"\nsize = 64\n", "\nlock_command = my-locker --now\n",
                           "\nright_click = systemctl suspend\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;

  // End of input keeps every value and aborts at the overwrite question.
  r = run("quorPowerControl", options(home, tools, {"--configure"}, ""));
  // Declining to overwrite, here by the end of input, counts as a normal end with status 0.
  EXPECT_EQ(r.status, kOk);
  EXPECT_TRUE(r.err.ends_with(". Overwrite? [y/N] Aborted.\n")) << r.err;
  EXPECT_NE(r.err.find("Lock command (none detected): Right click command options:\n"),
            std::string::npos);
  // The first run stored this command in the file, so the prompt now offers it as the current
  // value, without the "auto:" that marks a detected one.
  EXPECT_NE(r.err.find("Choose [systemctl suspend]: "), std::string::npos) << r.err;
  // The whole file is compared, so an aborted run may not touch even a comment.
  EXPECT_EQ(home.read(".config/quorPowerControl/config"), text);
  EXPECT_EQ(tools.logged(), "");
}

// Start-up up to the X connection (there is no display here): the
// commands resolved and said, then the font, then the connection error.
TEST(PowerCommandLine, StartUpResolvesCommandsOnce) {
  // lines is what must be said before the font is opened, and probed is the exact record of the
  // searches, one name to a line. Together they show both what was chosen and where the search
  // stopped.
  struct Case {
    const char* name;
    std::vector<std::string> installed;
    std::string file;
    std::vector<std::string> args;
    std::string lines;
    std::string probed;  // the names `which` was asked for
  };
  // A search that finds nothing asks for every name, so these two lists repeat the tables in
  // order. A row added to or moved in a table has to be changed here too.
  const std::string all_lock =
      "i3lock\nslock\nswaylock\nxscreensaver-command\nlight-locker-command\ndm-tool\n"
      "loginctl\nxdg-screensaver\n";
  const std::string all_right =
      "xscreensaver-demo\ngnome-control-center\ncinnamon-screensaver-preferences\n"
      "mate-screensaver-preferences\nxfce4-screensaver-preferences\nlxqt-config-screensaver\n"
      "systemctl\nloginctl\npm-suspend\nzzz\n";
  // With loginctl alone, the lock search ends at its seventh name and the right-click search at
  // its eighth, each with its own command. The empty --right-click replaces the file's zzz and
  // counts as given, so there is no search and no message. Under quiet the searches are the same
  // as ever, and just the messages are gone.
  const Case cases[] = {
      {"nothing installed",
       {},
       "",
       {},
       "quorPowerControl: no lock command found (left-click disabled)\n"
       "quorPowerControl: no right-click command found (right-click disabled)\n",
       all_lock + all_right},
      {"only loginctl",
       {"loginctl"},
       "",
       {},
       "quorPowerControl: auto-detected lock command: loginctl lock-session\n"
       "quorPowerControl: auto-detected right-click command: loginctl suspend\n",
       "i3lock\nslock\nswaylock\nxscreensaver-command\nlight-locker-command\ndm-tool\nloginctl\n"
       "xscreensaver-demo\ngnome-control-center\ncinnamon-screensaver-preferences\n"
       "mate-screensaver-preferences\nxfce4-screensaver-preferences\nlxqt-config-screensaver\n"
       "systemctl\nloginctl\n"},
      {"the first found wins",
       {"slock", "xdg-screensaver", "zzz", "xscreensaver-demo"},
       "",
       {},
       "quorPowerControl: auto-detected lock command: slock\n"
       "quorPowerControl: auto-detected right-click command: xscreensaver-demo\n",
       "i3lock\nslock\nxscreensaver-demo\n"},
      {"given commands are not looked for",
       {"i3lock", "systemctl"},
       "lock_command = slock -v\nright_click = zzz\n",
       {"--lock-command", "xsecurelock", "--right-click", ""},
       "",
       ""},
      {"the file's lock command",
       {"i3lock", "systemctl"},
       "lock_command = slock -v\n",
       {},
       "quorPowerControl: auto-detected right-click command: systemctl suspend\n",
       "xscreensaver-demo\ngnome-control-center\ncinnamon-screensaver-preferences\n"
       "mate-screensaver-preferences\nxfce4-screensaver-preferences\nlxqt-config-screensaver\n"
       "systemctl\n"},
      {"quiet",
       {"i3lock", "systemctl"},
       "quiet = true\n",
       {},
       "",
       "i3lock\nxscreensaver-demo\ngnome-control-center\ncinnamon-screensaver-preferences\n"
       "mate-screensaver-preferences\nxfce4-screensaver-preferences\nlxqt-config-screensaver\n"
       "systemctl\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    StandIns tools;
    for (const auto& name : c.installed) tools.add(name);
    tools.log_which();
    if (!c.file.empty()) home.write(".config/quorPowerControl/config", c.file);
    // Naming the font keeps start-up from having to look for one, so the result does not depend on
    // the fonts of the machine.
    std::vector<std::string> args{"--font", kTestFontPath};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run("quorPowerControl", options(home, tools, args));
    // The run has to fail even when all went well, since there is no display to connect to.
    EXPECT_EQ(r.status, kFailed);
    // Quiet is recognised by the word in the case's file text, so a case that sets it by option
    // would need another test here.
    const bool quiet = !c.file.empty() && c.file.find("quiet") != std::string::npos;
    const std::string font_line =
        quiet ? "" : std::string("quorPowerControl: using font ") + kTestFontPath + "\n";
    // The order is part of the check: commands first, then the font, then the connection error.
    // The end of that error is left open.
    EXPECT_TRUE(r.err.starts_with(c.lines + font_line + "Error: \"")) << r.err;
    // An exact match also proves that no name is asked for twice within a search and none after
    // the first hit.
    EXPECT_EQ(tools.which_logged(), c.probed);
    EXPECT_EQ(tools.logged(), "");
  }

  // Without `which` nothing is found.
  Home home;
  StandIns tools{"i3lock", "systemctl"};
  // Both programs stay installed and executable; just the tool that finds them is gone. The clicks
  // must end up disabled, and start-up must carry on to the next step.
  tools.remove("which");
  auto r = run("quorPowerControl", options(home, tools, {"--font", kTestFontPath}));
  EXPECT_TRUE(
      r.err.starts_with("quorPowerControl: no lock command found (left-click disabled)\n"
                        "quorPowerControl: no right-click command found (right-click disabled)\n"))
      << r.err;

  // An unreadable font ends start-up.
  r = run("quorPowerControl", options(home, tools, {"--font", "/nonexistent/f.ttf", "--quiet"}));
  EXPECT_EQ(r.status, kFailed);
  // The whole output is compared: --quiet silences the two "not found" lines but not the error. No
  // connection error follows, so the font is read before the display is tried.
  EXPECT_EQ(r.err, "Error: \"Cannot read font '/nonexistent/f.ttf': No such file or directory\"\n");
}

}  // namespace
}  // namespace quor::test
