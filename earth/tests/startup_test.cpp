// quorEarth's start-up steps run as a user runs them: the driver program
// started with real arguments, environment, files and piped answers.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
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

TEST_F(Startup, HelpWinsOverEverything) {
  for (std::vector<std::string> args :
       {std::vector<std::string>{"--bogus", "--help"}, {"--help", "--size", "1"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        r.err.starts_with("quorEarth - Day/night world map dockapp for the Fluxbox slit\n\n"
                          "Usage: quorEarth [OPTIONS]\n"));
    EXPECT_NE(r.err.find("\n  --label TEXT          Custom label"), std::string::npos);
    EXPECT_TRUE(
        r.err.ends_with("Config: ${XDG_CONFIG_HOME:-~/.config}/quorEarth/config\n"
                        "Requires: quorData running for sun data\n"));
  }
}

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

TEST_F(Startup, WriteConfigWritesTheRunningSettingsAndAsksBeforeOverwriting) {
  auto r = run({"--write-config", "--quiet", "--size", "128"});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_EQ(r.err, "Config written to " + config_file().string() + "\n");
  EXPECT_EQ(r.out, "");
  std::string text = read(config_file());
  EXPECT_NE(text.find("\nquiet = true\n"), std::string::npos);
  EXPECT_NE(text.find("\nsize = 128\n"), std::string::npos);

  // A user's data_file survives a rewrite, and the file keeps its mode.
  std::ofstream(config_file(), std::ios::app) << "data_file = ~/d.json\n";
  ::chmod(config_file().c_str(), 0640);
  r = run({"--write-config"}, "n\n");
  EXPECT_EQ(r.err,
            "Config already exists at " + config_file().string() + ". Overwrite? [y/N] Aborted.\n");
  EXPECT_EQ(r.exit_status, 0);
  r = run({"--write-config"}, "y\n");
  EXPECT_EQ(r.exit_status, 0);
  text = read(config_file());
  EXPECT_NE(text.find("\ndata_file = " + home_.string() + "/d.json\n"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat(config_file().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  // An explicit path; missing directories are made.
  const auto out = home_ / "a/b/out.conf";
  r = run({"--write-config", out.string()});
  EXPECT_EQ(r.exit_status, 0);
  EXPECT_TRUE(read(out).starts_with("# quorEarth configuration\n"));
}

TEST_F(Startup, WriteConfigWithoutAnyPath) {
  for (const char* option : {"--write-config", "--configure"}) {
    RunOptions options;
    options.input = "";
    auto r = run_capture({"env", "-i", "PATH=" + path_, driver(), option}, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 101);
    EXPECT_TRUE(r->err.ends_with("Cannot determine config path (HOME not set)\n")) << r->err;
  }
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

TEST_F(Startup, BackgroundParentReportsTheChildAndTheChildRunsInANewSession) {
  for (bool quiet : {false, true}) {
    const std::string tag = quiet ? "quiet" : "loud";
    const auto report = home_ / (tag + ".report");
    const auto err = home_ / (tag + ".err");
    // The child keeps the standard streams, so they go to a file here: a
    // pipe would stay open as long as the child runs.
    std::vector<std::string> argv{"env",
                                  "-i",
                                  "HOME=" + home_.string(),
                                  "PATH=" + path_,
                                  "QUOR_DRIVER_REPORT=" + report.string(),
                                  "sh",
                                  "-c",
                                  "err=$1; shift; exec \"$@\" 2>\"$err\" >/dev/null",
                                  "sh",
                                  err.string(),
                                  driver(),
                                  "--background"};
    if (quiet) argv.push_back("--quiet");
    RunOptions options;
    options.timeout = std::chrono::seconds(60);
    const auto r = run_capture(argv, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_status, 0);
    // The parent has exited; the child reports once it runs.
    for (int i = 0; i < 3000 && !std::filesystem::exists(report); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::istringstream in(read(report));
    pid_t pid = 0, sid = 0;
    in >> pid >> sid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(sid, pid);  // setsid made it a session leader
    EXPECT_EQ(::kill(pid, 0), 0);
    // The child's data-daemon hint may follow, depending on whether some
    // quorData runs on this machine.
    const std::string line = "quorEarth: backgrounded (pid " + std::to_string(pid) + ")\n";
    if (quiet) {
      EXPECT_EQ(read(err).find("backgrounded"), std::string::npos);
    } else {
      EXPECT_TRUE(read(err).starts_with(line)) << read(err);
    }
    ::kill(pid, SIGTERM);
  }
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
