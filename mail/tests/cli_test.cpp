// quorMail's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, and
// --write-config and --configure with mail programs standing in on PATH.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

constexpr ExitStatus kOk{.code = 0, .signal = 0};

const std::string kUsage = R"(
quorMail - Mail notification dockapp for the Fluxbox slit

Usage: quorMail [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --maildir PATH         Override first mail directory
  --interval SECONDS     Poll interval (minimum 5)
  --theme THEME          Color theme (e.g. zenburn)
  --background           Run in background
  --verbose              Show extra diagnostic output
  --quiet                Suppress informational messages
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorMail/config)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

Behavior:
  Left click             Open mail client
  Middle click           Refresh mail count (or run custom command)
  Right click            Compose new email

Mail directories are auto-detected in order:
  $MAILDIR > ~/Maildir > ~/Mail > ~/.maildir > ~/.mail > /var/mail/$USER

Unread count: recursively finds all new/ directories and counts files.

Commands are resolved in order: CLI flag > config file > auto-detect.
Auto-detect probes for: thunderbird, evolution, geary, claws-mail,
  sylpheed, kmail, mutt, neomutt, alpine, xdg-email.

The font is a single file with no fallback; characters it lacks are
drawn as boxes. Japanese/CJK text in mailbox labels needs a CJK-capable font,
e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf
  or /usr/share/fonts/droid/DroidSansFallback.ttf

Config: ${XDG_CONFIG_HOME:-~/.config}/quorMail/config

Config options:
  maildir1 = ~/Mail                      First mail directory
  label1 = Mail                          Label for first directory
  maildir2 =                             Second mail directory
  label2 =                               Label for second directory
  maildir3 =                             Third mail directory
  label3 =                               Label for third directory
  interval = 30                          Check interval in seconds
  size = 96                              Window size (64-1024)
  font = /path/to/font.ttf               Font file path
  color = 0, 255, 0                      Main color (R, G, B)
  dim_color = 0, 200, 0                  Dim color (R, G, B)
  theme = zenburn                        Color theme
  left_click = thunderbird                Open mail client
  middle_click =                         Middle click command
  right_click = thunderbird -compose      Compose new email
  verbose = true                          Show extra diagnostic output
  quiet = true                            Suppress informational messages
  background = true                       Run in background
)";

ProgramOptions options(Home& home, const StandIns& tools, std::vector<std::string> args,
                       std::optional<std::string> input = std::nullopt) {
  return {.args = std::move(args),
          .env = {{"PATH", tools.path()}},
          .unset_env = {"MAILDIR"},
          .home = &home,
          .stdin_text = std::move(input)};
}

TEST(MailCommandLine, HelpAndUnknownOptions) {
  Home home;
  const auto r = run("quorMail", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, kUsage.substr(1));
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorMail/config"));
  expect_unknown_options("quorMail",
                         {
                             {{"--frob"}, "--frob"},
                             {{"--write-config", "--frob"}, "--frob"},
                             {{"-x", "--maildir", "--odd", "--interval", "9", "--mail"}, "--mail"},
                         });
}

TEST(MailCommandLine, WriteConfigWithDetectedDirectoryAndPrograms) {
  Home home;
  fs::create_directories(home.path() / "Mail" / "new");
  const StandIns tools{"thunderbird", "mutt", "xterm"};
  auto r = run("quorMail", options(home, tools, {"--write-config", "--size", "64"}));
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorMail/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string text = home.read(".config/quorMail/config");
  for (const char* block :
       {"\nmaildir1 = ~/Mail\nlabel1 = Mail\n# maildir2 =\n", "\nsize = 64\n",
        "# Left click: open mail client\n# Auto-detected options on this system:\n"
        "#   thunderbird\n#   xterm -e mutt\n# left_click = xdg-open",
        "# Right click: compose new email\n# Auto-detected options on this system:\n"
        "#   thunderbird -compose\n#   xterm -e mutt\n# right_click =\n"})
    EXPECT_NE(text.find(block), std::string::npos) << block << text;

  // Nothing found: no lists. A path after --write-config is the target.
  const StandIns no_tools;
  r = run("quorMail", options(home, no_tools, {"--write-config", "out.conf"}));
  EXPECT_EQ(r.err, "Config written to out.conf\n");
  EXPECT_EQ(home.read("out.conf").find("Auto-detected"), std::string::npos);
}

// A directory whose name is not UTF-8 would make the next load drop every
// setting: --write-config refuses it and writes nothing, and the wizard
// refuses it at its question, keeping the other answers.
TEST(MailCommandLine, ADirectoryTheFileCannotHoldIsRefused) {
  Home home;
  const StandIns tools;
  const std::string latin1 = (home.path() / "M\xfcll").string();
  fs::create_directories(latin1);
  auto r = run("quorMail", options(home, tools, {"--maildir", latin1, "--write-config"}));
  EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(r.err,
            "Error: \"cannot keep maildir1 in the settings file: its value is not valid UTF-8\"\n");
  EXPECT_FALSE(home.exists(".config/quorMail/config"));

  r = run("quorMail", options(home, tools, {"--configure"}, latin1 + "\n\n77\n"));
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.err.find("Mail directory 1: "
                       "  A directory name that is not valid UTF-8 cannot be kept, keeping "
                       "current\nMail directory 2: Check interval in seconds [30]: "),
            std::string::npos)
      << r.err;
  const std::string text = home.read(".config/quorMail/config");
  EXPECT_NE(text.find("\n# maildir1 =\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\ninterval = 77\n"), std::string::npos) << text;
}

// Without HOME (and XDG_CONFIG_HOME) there is no settings path and no mail
// directory to detect: a write needs a target of its own.
TEST(MailCommandLine, WriteConfigWithoutHome) {
  Home home;
  fs::create_directories(home.path() / "Maildir" / "new");
  ProgramOptions no_home{.args = {"--write-config"},
                         .unset_env = {"HOME", "XDG_CONFIG_HOME", "MAILDIR"},
                         .home = &home};
  auto r = run("quorMail", no_home);
  EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(r.err, "Cannot determine config path (HOME not set)\n");
  EXPECT_FALSE(home.exists(".config/quorMail/config"));

  no_home.args = {"--write-config", "out.conf"};
  r = run("quorMail", no_home);
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to out.conf\n");
  const std::string text = home.read("out.conf");
  EXPECT_NE(text.find("\n# maildir1 =\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("Maildir"), std::string::npos) << text;
}

TEST(MailCommandLine, ConfigureWithPipedAnswers) {
  Home home;
  fs::create_directories(home.path() / "Maildir");
  const StandIns tools{"thunderbird", "mutt", "xterm"};
  home.write(".config/quorMail/config", "maildir2 = /srv/b\nmaildir3 = /srv/c\n");
  const auto r = run(
      "quorMail", options(home, tools, {"--configure"},
                          "~/Mail\n\n\n3\n2000\n\n1,2,3\n1,2\n2\n9\nxterm -e mutt -y\nYES\ny\n"));
  // The overwrite question of the existing file comes after the questions.
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string home_dir = home.path().string();
  EXPECT_EQ(r.err,
            "quorMail: interactive configuration\n"
            "\n"
            "Mail directory configuration (up to 3):\n"
            "  Auto-detected: " +
                home_dir +
                "/Maildir\n"
                "Mail directory 1 [/srv/b]: "
                "  Label for dir 1 [Mail]: "
                "Mail directory 2 [/srv/c]: "
                "Check interval in seconds [30]: "
                "  Minimum interval is 5 seconds, keeping 30\n"
                "Window size (64-1024) [96]: "
                "  Invalid size, keeping 96\n"
                "Font path (Enter for auto-detect): "
                "Main color R,G,B [0, 255, 0]: "
                "Dim color R,G,B [0, 200, 0]: "
                "  Invalid color, keeping current\n"
                "Mail client options (left click):\n"
                "  1) thunderbird\n"
                "  2) xterm -e mutt\n"
                "  0) Enter custom command\n"
                "Choose [auto: thunderbird]: "
                "Compose options (right click):\n"
                "  1) thunderbird -compose\n"
                "  2) xterm -e mutt\n"
                "  0) Enter custom command\n"
                "Choose [auto: thunderbird -compose]: "
                "  Invalid choice, keeping current\n"
                "Middle click command [default: refresh count]: "
                "Run in the background? [y/N]: "
                "Config already exists at " +
                home_dir +
                "/.config/quorMail/config. Overwrite? [y/N] "
                "Config written to " +
                home_dir + "/.config/quorMail/config\n");
  const std::string text = home.read(".config/quorMail/config");
  for (const char* line :
       {"\nmaildir1 = ~/Mail\nlabel1 = Mail\nmaildir2 = /srv/c\nlabel2 = c\n# maildir3 =\n",
        "\n# interval = 30\n", "\n# size = 96\n", "\ncolor = 1, 2, 3\n",
        "\n# dim_color = 0, 200, 0\n", "\nleft_click = xterm -e mutt\n",
        "\nmiddle_click = xterm -e mutt -y\n", "\n# right_click =\n", "\nbackground = true\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
}

}  // namespace
}  // namespace quor::test
