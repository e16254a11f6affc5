// quorPics' command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, the missing
// folder (after the configuration commands, before any fork), and
// --write-config and --configure with their exit statuses and the wizard's
// detected viewer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

// Spelled out in full rather than taken from settings.cpp, so a change to the usage there fails
// the help test until it is repeated here. The raw string ends with the newline after the last
// line.
const std::string kUsage = R"(quorPics - Picture viewer dockapp for the Fluxbox slit

Usage: quorPics [OPTIONS]

Displays images from a directory, cycling through them.
Left-click opens image in viewer, right-click advances.

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --directory PATH       Path to image directory
  --interval SECS        Auto-rotate interval (0 = manual)
  --viewer CMD           Image viewer command
  --shuffle              Display images in random order (same as
                         shuffle = true; reshuffled each cycle)
  --background           Run in background
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorPics/config)
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --help                 Show this help message

Config: ${XDG_CONFIG_HOME:-~/.config}/quorPics/config
)";

// Both demand signal 0, so a run killed by a signal matches neither.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

// The first line goes through log.error and carries the program's name; the second is written by
// Logger::line without it.
const std::string kNoDirectory =
    "quorPics: no directory configured\n"
    "Set directory in ${XDG_CONFIG_HOME:-~/.config}/quorPics/config or use --directory PATH\n";

// The usage goes to standard error and standard output stays empty. Asking for help must not leave
// a settings file in the fresh home.
TEST(PicsCommandLine, HelpPrintsTheUsage) {
  Home home;
  const auto r = run("quorPics", {.args = {"--help"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_FALSE(home.exists(".config/quorPics/config"));
}

// Each case pairs the arguments with the option to be reported. In the last, -h and word pass
// unreported, yet --pics is reported although it stands where the value of --directory would.
TEST(PicsCommandLine, UnknownOptions) {
  expect_unknown_options("quorPics", {
                                         {{"--font", "x.ttf"}, "--font"},
                                         {{"--"}, "--"},
                                         {{"-h", "word", "--directory", "--pics"}, "--pics"},
                                     });
}

// The settings file has an empty directory and asks for the background. An empty value therefore
// counts as no folder, a final --directory without a value supplies none, and neither --quiet nor
// the background setting may hide the message or change the exit status.
TEST(PicsCommandLine, NoFolderEndsInTheForegroundEvenWhenQuiet) {
  const std::vector<std::string> cases[] = {
      {},
      {"--directory"},  // the last argument has no value
      {"--background", "--quiet", "--theme", "zenburn", "-h", "word"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Home home;
    home.write(".config/quorPics/config", "directory =\nbackground = true\n");
    const auto r = run("quorPics", {.args = args, .home = &home});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, kNoDirectory);
  }
}

TEST(PicsCommandLine, WriteConfigWritesTheSettingsInEffect) {
  Home home;
  auto r = run("quorPics",
               {.args = {"--write-config", "p.conf", "--directory", "/pics"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to p.conf\n");
  // The leading newline in each search ties the match to the start of a line, so a commented "#
  // directory = " line would not pass for a set one. The size was not given and appears as a
  // comment with its default, 96.
  const std::string text = home.read("p.conf");
  EXPECT_NE(text.find("\ndirectory = /pics\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n# size = 96\n"), std::string::npos) << text;

  // No folder is needed to write the file; the settings path is the target.
  r = run("quorPics", {.args = {"--write-config", "--quiet"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorPics/config").string();
  // --quiet is read as an option here, not as the target path, and the confirmation is printed in
  // spite of it.
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  EXPECT_NE(home.read(".config/quorPics/config").find("\nquiet = true\n"), std::string::npos);
}

TEST(PicsCommandLine, ConfigureShowsTheDetectedViewer) {
  Home home;
  // A stand-in feh, the first viewer looked for; `which` stays the real one.
  home.write("bin/feh", "#!/bin/sh\nexit 0\n", std::filesystem::perms(0755));
  // The answers in order: the folder, size 128, interval 10, y for shuffle, then five empty lines
  // for the viewer, the three clicks and the background.
  auto r = run("quorPics", {.args = {"--configure"},
                            .path_prepend = {home.path() / "bin"},
                            .home = &home,
                            .stdin_text = "/my pics\n128\n10\ny\n\n\n\n\n\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.err.find("quorPics: interactive configuration\n\nImage directory: "),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("Image viewer command [auto: feh]: "), std::string::npos) << r.err;
  // The detected viewer is only a hint: the empty answer leaves the setting unset, so the file
  // gets the commented sample and not "viewer = feh".
  const std::string text = home.read(".config/quorPics/config");
  for (const char* line : {"\ndirectory = /my pics\n", "\nsize = 128\n", "\ninterval = 10\n",
                           "\nshuffle = true\n", "\n# viewer = feh\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in " << text;
}

TEST(PicsCommandLine, NoSettingsPathEndsWithStatus1) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r = run("quorPics", {.args = {option}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, kFailed);
    // Only the end is compared, so text printed ahead of this line does not matter.
    EXPECT_TRUE(r.err.ends_with("Cannot determine config path (HOME not set)\n")) << r.err;
  }
}

}  // namespace
}  // namespace quor::test
