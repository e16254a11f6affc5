// The start-up steps every dockapp takes from the settings kit, run through
// quorExample as a user runs it: --help before anything else, the
// unknown-option line, --write-config with its target and overwrite
// question, --configure, and no settings path. A program's command-line
// test covers its own usage text, options and keys.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using Args = std::vector<std::string>;

constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};
constexpr const char* kConfig = ".config/quorExample/config";

TEST(ExampleCommandLine, HelpWinsOverEverything) {
  const auto alone = run("quorExample", {.args = {"--help"}});
  EXPECT_EQ(alone.status, kOk);
  EXPECT_TRUE(alone.err.starts_with("quorExample - ")) << alone.err;
  EXPECT_EQ(alone.out, "");
  for (const Args& args : std::vector<Args>{{"--bogus", "--help"},
                                            {"--bg", "--help"},
                                            {"--configure", "--help"},
                                            {"--configure", "--size", "x", "--help"},
                                            {"--font", "--help"},
                                            {"--write-config", "--help"},
                                            {"--write-config", "x", "--help"},
                                            {"-x", "--help", "foo"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Home home;
    const auto r = run("quorExample", {.args = args, .home = &home, .stdin_text = "y\ny\ny\n"});
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(r.err, alone.err);
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(home.exists(kConfig));
    EXPECT_FALSE(home.exists("x"));
  }
}

TEST(ExampleCommandLine, UnknownOptionsEndStartUp) {
  const std::pair<Args, std::string> cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"--"}, "--"},
      {{"--Size", "96"}, "--Size"},
      {{"--quiet", "--interval", "1"}, "--interval"},  // another program's option
  };
  for (const auto& [args, unknown] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Home home;
    const auto r = run("quorExample", {.args = args, .home = &home});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, unknown_option_text("quorExample", unknown));
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(home.exists(kConfig));
  }
  // A single-dash word is no option: start-up goes on to the X connection,
  // which is not there.
  const auto r = run("quorExample", {.args = {"-x", "--quiet"}, .unset_env = {"DISPLAY"}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"")) << r.err;
  EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
}

TEST(ExampleCommandLine, WriteConfigTargetsAndTheOverwriteQuestion) {
  Home home;
  const std::string path = (home.path() / kConfig).string();
  auto r = run("quorExample",
               {.args = {"--theme", "zenburn", "--quiet", "--size", "128", "--write-config"},
                .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  EXPECT_EQ(r.out, "");
  const std::string written = home.read(kConfig);
  for (const char* line :
       {"\nsize = 128\n", "\ntheme = zenburn\n", "\ncolor = 220, 193, 153\n",
        "\ndim_color = 180, 158, 125\n", "\nquiet = true\n", "\n# background = false\n"}) {
    EXPECT_NE(written.find(line), std::string::npos) << line;
  }

  // An option after --write-config: the settings path, which exists now.
  // Only y, Y, yes and YES replace it; "written" shows also when quiet.
  for (const char* answer : {"Yes\n", "YeS\n", "no\n", "n\n", "yes please\n", "\n", ""}) {
    SCOPED_TRACE(answer);
    r = run("quorExample",
            {.args = {"--write-config", "--background"}, .home = &home, .stdin_text = answer});
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(r.err, "Config already exists at " + path + ". Overwrite? [y/N] Aborted.\n");
    EXPECT_EQ(home.read(kConfig), written);
  }
  for (const char* answer : {"y\n", " YES \n"}) {
    SCOPED_TRACE(answer);
    r = run("quorExample",
            {.args = {"--write-config", "--background"}, .home = &home, .stdin_text = answer});
    EXPECT_EQ(r.status, kOk);
    EXPECT_EQ(r.err, "Config already exists at " + path + ". Overwrite? [y/N] Config written to " +
                         path + "\n");
  }
  const std::string rewritten = home.read(kConfig);
  EXPECT_NE(rewritten.find("\nsize = 128\n"), std::string::npos) << "the file's settings stay";
  EXPECT_NE(rewritten.find("\nbackground = true\n"), std::string::npos);

  // A path after --write-config is the target: relative to the working
  // directory (HOME here), or absolute with its directories made.
  r = run("quorExample", {.args = {"--write-config", "out.conf", "--size", "64"}, .home = &home});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, "Config written to out.conf\n");
  EXPECT_NE(home.read("out.conf").find("\nsize = 64\n"), std::string::npos);
  r = run("quorExample", {.args = {"--write-config", "out.conf", "--size", "200"},
                          .home = &home,
                          .stdin_text = "n\n"});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, "Config already exists at out.conf. Overwrite? [y/N] Aborted.\n");
  EXPECT_NE(home.read("out.conf").find("\nsize = 64\n"), std::string::npos);
  const std::string elsewhere = (home.path() / "elsewhere/deeper/example.conf").string();
  r = run("quorExample", {.args = {"--write-config", elsewhere}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err, "Config written to " + elsewhere + "\n");
  EXPECT_TRUE(home.exists("elsewhere/deeper/example.conf"));
  EXPECT_NE(home.read(kConfig).find("\nsize = 128\n"), std::string::npos);

  // A directory that cannot be made: the failure, and status 1.
  home.write("plain", "");
  r = run("quorExample", {.args = {"--write-config", "plain/example.conf"}, .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"")) << r.err;
}

// The wizard starts from the file and the command line, then the file is
// written after the overwrite question.
TEST(ExampleCommandLine, ConfigureOverTheFileAndTheCommandLine) {
  Home home;
  home.write(kConfig, "size = 128\nright_click = xterm\n");
  const std::string path = (home.path() / kConfig).string();
  const auto r = run(
      "quorExample",
      {.args = {"--configure", "--font", "/f.ttf"}, .home = &home, .stdin_text = "64\n\ny\ny\n"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.err,
            "quorExample: interactive configuration\n"
            "\n"
            "Window size (64-1024) [128]: "
            "Font path (Enter for auto-detect) [/f.ttf]: "
            "Run in the background? [y/N]: "
            "Config already exists at " +
                path + ". Overwrite? [y/N] Config written to " + path + "\n");
  const std::string text = home.read(kConfig);
  for (const char* line :
       {"\nsize = 64\n", "\nfont = /f.ttf\n", "\nright_click = xterm\n", "\nbackground = true\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }

  // --configure after --write-config is no path: the wizard runs and the
  // settings file is the target.
  auto again = run("quorExample", {.args = {"--write-config", "--configure", "--font", "/f.ttf"},
                                   .home = &home,
                                   .stdin_text = "96\n\nn\ny\n"});
  EXPECT_EQ(again.status, kOk) << again.err;
  EXPECT_TRUE(
      again.err.starts_with("quorExample: interactive configuration\n\n"
                            "Window size (64-1024) [64]: "))
      << again.err;
  EXPECT_TRUE(again.err.ends_with("Config written to " + path + "\n")) << again.err;
  EXPECT_NE(home.read(kConfig).find("\n# background = false\n"), std::string::npos);

  // A path after --write-config is the wizard's target too.
  again = run("quorExample",
              {.args = {"--configure", "--write-config", "mine.conf", "--font", "/f.ttf"},
               .home = &home,
               .stdin_text = "200\n"});
  EXPECT_EQ(again.status, kOk) << again.err;
  EXPECT_TRUE(again.err.ends_with("Run in the background? [y/N]: Config written to mine.conf\n"))
      << again.err;
  EXPECT_NE(home.read("mine.conf").find("\nsize = 200\n"), std::string::npos);

  // End of input keeps every value and stops at the overwrite question.
  const std::string before = home.read(kConfig);
  again = run("quorExample", {.args = {"--configure", "--font", "/f.ttf"}, .home = &home});
  EXPECT_EQ(again.status, kOk);
  EXPECT_TRUE(again.err.ends_with("Run in the background? [y/N]: Config already exists at " + path +
                                  ". Overwrite? [y/N] Aborted.\n"))
      << again.err;
  EXPECT_EQ(home.read(kConfig), before);
}

TEST(ExampleCommandLine, NoSettingsPath) {
  for (const char* option : {"--write-config", "--configure"}) {
    SCOPED_TRACE(option);
    const auto r = run("quorExample", {.args = {option, "--font", "/f.ttf"},
                                       .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
    EXPECT_EQ(r.status, (ExitStatus{.code = 101, .signal = 0}));
    EXPECT_TRUE(r.err.ends_with("Cannot determine config path (HOME not set)\n")) << r.err;
  }
}

}  // namespace
}  // namespace quor::test
