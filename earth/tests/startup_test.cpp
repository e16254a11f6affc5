// quorEarth's start-up steps run as a user runs them: the driver program
// started with real arguments, environment, files and piped answers. The
// steps every dockapp shares (--help, the overwrite question, the write
// targets, the fork to the background) are tested through quorExample and
// beside the runtime; here, quorEarth's options, keys and hint.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/process.hpp"

namespace quor {
namespace {

std::string driver() {
  return std::string(std::getenv("QUOR_BUILD_DIR")) + "/tests/earth_startup_driver";
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quor-startup-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    home_ = pattern;
    // A PATH without quorData anywhere, but with the system tools.
    path_ = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // Runs the driver with HOME in the test's directory and no XDG variables.
  RunResult run(std::vector<std::string> args, std::optional<std::string> input = std::nullopt,
                std::vector<std::string> env = {}) {
    std::vector<std::string> argv{"env", "-i", "HOME=" + home_.string(), "PATH=" + path_};
    argv.insert(argv.end(), env.begin(), env.end());
    argv.push_back(driver());
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.timeout = std::chrono::seconds(60);
    options.input = input;
    auto result = run_capture(argv, options);
    EXPECT_TRUE(result.has_value());
    return result ? *result : RunResult{};
  }
  std::filesystem::path config_file() const { return home_ / ".config/quorEarth/config"; }
  std::string read(const std::filesystem::path& p) { return read_file(p).value_or("<missing>"); }

  std::filesystem::path home_;
  std::string path_;
};

TEST_F(Startup, UnknownOptions) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> unknown;
  };
  const Case cases[] = {
      {{"--sizes"}, "--sizes"},
      {{"--"}, "--"},
      {{"--label", "--x"}, "--x"},
      {{"-x", "foo"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    if (c.unknown) {
      EXPECT_EQ(r.exit_status, 1);
      EXPECT_EQ(r.err, "quorEarth: unknown option '" + *c.unknown +
                           "'\nTry 'quorEarth --help' for usage information.\n");
      EXPECT_EQ(r.out, "");
    } else {
      EXPECT_EQ(r.exit_status, 0) << r.err;
    }
  }
}

TEST_F(Startup, SettingsFileThenOverrides) {
  std::filesystem::create_directories(config_file().parent_path());
  std::ofstream(config_file()) << "size = 128\ncolor = 1, 2, 3\ntheme = zenburn\n"
                                  "data_file = ~/sky.json\nlatitude = nan\n";
  struct Case {
    std::vector<std::string> args;
    std::string want;
  };
  const std::string data = home_.string() + "/sky.json";
  const Case cases[] = {
      {{},
       "size=128 color=1, 2, 3 dim_color=180, 158, 125 theme=zenburn label=- latitude=- "
       "data_file=" +
           data},
      {{"--theme", "ZenBurn", "--size", "63", "--latitude", "40.5"},
       "size=128 color=220, 193, 153 dim_color=180, 158, 125 theme=ZenBurn label=- latitude=40.5 "
       "data_file=" +
           data},
      {{"--config", ""},
       "size=128 color=1, 2, 3 dim_color=180, 158, 125 theme=zenburn label=- "
       "latitude=- data_file=" +
           data},
      {{"--config", (home_ / "none").string(), "--label", ""},
       "size=96 color=0, 255, 0 dim_color=0, 200, 0 theme=- label= latitude=- data_file=-"},
  };
  for (const auto& c : cases) {
    const auto r = run(c.args);
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, c.want + "\n");
  }
  // XDG_CONFIG_HOME, when set and not empty, wins over HOME.
  const auto r = run({}, std::nullopt, {"XDG_CONFIG_HOME=" + (home_ / "xdg").string()});
  EXPECT_TRUE(r.out.starts_with("size=96 ")) << r.out;
  const auto empty_xdg = run({}, std::nullopt, {"XDG_CONFIG_HOME="});
  EXPECT_TRUE(empty_xdg.out.starts_with("size=128 ")) << empty_xdg.out;
}

TEST_F(Startup, WriteConfigWritesTheRunningSettings) {
  auto r = run({"--write-config", "--quiet", "--size", "128"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "Config written to " + config_file().string() + "\n");
  EXPECT_EQ(r.out, "");
  std::string text = read(config_file());
  EXPECT_NE(text.find("\nquiet = true\n"), std::string::npos);
  EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos);

  // A user's data_file survives a rewrite.
  std::ofstream(config_file(), std::ios::app) << "data_file = ~/d.json\n";
  r = run({"--write-config"}, "y\n");
  EXPECT_EQ(r.exit_status, 0);
  text = read(config_file());
  EXPECT_NE(text.find("\ndata_file = " + home_.string() + "/d.json\n"), std::string::npos) << text;
}

TEST_F(Startup, ConfigureAsksEverythingThenTheOverwriteQuestion) {
  std::filesystem::create_directories(config_file().parent_path());
  std::ofstream(config_file()) << "size = 128\nlabel = Oslo\n";
  const auto r = run({"--configure", "--background"},
                     "100\n\n\n\n\n\n\n\nnotify-send \"hi $USER\"; true &\n\nyes\n");
  EXPECT_EQ(r.exit_status, 0) << r.err;
  EXPECT_TRUE(
      r.err.starts_with("quorEarth: interactive configuration\n\nWindow size (64-1024) [128]: "));
  // --background on the same command line shows as the current answer.
  EXPECT_NE(r.err.find("Run in the background? [Y/n]: Config already exists at " +
                       config_file().string() + ". Overwrite? [y/N] Config written to "),
            std::string::npos)
      << r.err;
  const std::string text = read(config_file());
  EXPECT_NE(text.find("\nsize = 100\n"), std::string::npos);
  EXPECT_NE(text.find("\nlabel = Oslo\n"), std::string::npos);
  EXPECT_NE(text.find("\nright_click = notify-send \"hi $USER\"; true &\n"), std::string::npos);
  EXPECT_NE(text.find("\nbackground = true\n"), std::string::npos);
}

TEST_F(Startup, DataDaemonHintOnlyWhenQuorDataIsNotRunning) {
  // pidof sees every process of the machine; a private PID namespace keeps
  // a quorData of another test out of sight.
  auto probe = run_capture({"unshare", "-p", "-f", "--mount-proc", "true"});
  if (!probe || !probe->succeeded()) GTEST_SKIP() << "no private PID namespace here";
  const auto bin = home_ / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::copy_file("/bin/sleep", bin / "quorData");
  const std::string script =
      "\"$0\" --quiet; echo status=$?;"
      "\"$1\" 60 & fake=$!;"
      "while ! pidof quorData >/dev/null; do sleep 0.01; done;"
      "\"$0\"; echo status=$?; kill $fake";
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto ran =
      run_capture({"env", "-i", "HOME=" + home_.string(), "PATH=" + path_, "unshare", "-p", "-f",
                   "--mount-proc", "sh", "-c", script, driver(), (bin / "quorData").string()},
                  options);
  ASSERT_TRUE(ran);
  // Printed once, with --quiet too; not at all while quorData runs.
  EXPECT_EQ(ran->err, "quorEarth: quorData not running -- start quorData for sun data\n");
  EXPECT_EQ(std::count(ran->out.begin(), ran->out.end(), '\n'), 4);
  EXPECT_NE(ran->out.find("status=0\n"), std::string::npos);
}

}  // namespace
}  // namespace quor
