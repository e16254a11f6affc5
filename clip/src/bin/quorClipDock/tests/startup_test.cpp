// quorClipDock started as a user starts it, without an X server: what it
// does before it opens its window (command line, font, starting the daemon)
// and the error that ends it when no display is there.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "clip/src/bin/quorClipDock/daemon_start.hpp"
#include "clip/src/bin/quorClipDock/settings.hpp"
#include "clip/src/bin/quorClipDock/tests/scripted_daemon.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clipdock {
namespace {

namespace fs = std::filesystem;
using quor::test::ExitStatus;
using quor::test::Home;
using quor::test::Program;
using quor::test::ProgramOptions;
using quor::test::RunResult;
using quor::test::TempDir;
using quor::test::wait_until;
using test::ScriptedDaemon;
using test::three_contexts;

constexpr ExitStatus kFailed{.code = 1, .signal = 0};

std::string socket_of(const Home& home) {
  return (home.runtime_dir() / "quorClip.sock").string();
}

std::string usage_text() {
  std::string text;
  for (const auto line : clipdock_usage()) text += fmt::format("{}\n", line);
  return text;
}

// A script that notes its arguments in `marker` and does nothing else.
void write_stand_in(const fs::path& path, const fs::path& marker) {
  std::ofstream(path) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << marker.string() << "'\n";
  fs::permissions(path, fs::perms::owner_all);
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ClipDockStartup, HelpComesFirst) {
  Home home;
  home.write(".config/quorClipDock/config", "size = 2000\nfont = /nowhere.ttf\n");
  const RunResult r = quor::test::run(
      "quorClipDock", {.args = {"--size", "64", "--write-config", "--help"}, .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(r.err, usage_text());
  EXPECT_EQ(r.out, "");
}

TEST(ClipDockStartup, FontErrorsAreFatal) {
  Home home;
  home.write("big.ttf", std::string(10485761, 'x'));
  home.write("junk.ttf", "not a font");
  struct Case {
    std::vector<std::string> args;
    std::string config;
    std::string err;
  };
  const std::string big = (home.path() / "big.ttf").string();
  const Case cases[] = {
      {{"--font", ""}, "", "Error: \"cannot read font '': No such file or directory\"\n"},
      // The file's font is no more forgiving than --font: no fallback.
      {{},
       "font = /no/such.ttf\n",
       "Error: \"cannot read font '/no/such.ttf': No such file or directory\"\n"},
      {{"--font", big},
       "",
       fmt::format("Error: \"cannot read font '{}': font file too large (10485761 bytes, max "
                   "10485760)\"\n",
                   big)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    home.write(".config/quorClipDock/config", c.config);
    const RunResult r = quor::test::run("quorClipDock", {.args = c.args, .home = &home});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, c.err);
  }
  const RunResult r = quor::test::run(
      "quorClipDock", {.args = {"--font", (home.path() / "junk.ttf").string()}, .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"font: ")) << r.err;
}

// With a daemon listening nothing is started and nothing said about it; the
// first refresh has already asked its three questions when the missing
// display ends the program. Options no program has are passed over.
TEST(ClipDockStartup, DaemonAlreadyThere) {
  Home home;
  ScriptedDaemon daemon(socket_of(home), three_contexts("a"));
  const RunResult r = quor::test::run("quorClipDock", {.args = {"--bogus"}, .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err.find("daemon"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.starts_with("quorClipDock: using font ")) << r.err;
  EXPECT_NE(r.err.find("Error: "), std::string::npos) << r.err;
  EXPECT_GE(daemon.count("current"), 1u);
  EXPECT_GE(daemon.count("list"), 1u);
  EXPECT_FALSE(home.exists(".config/quorClipDock/config"));
}

TEST(ClipDockStartup, NoAutoStartMeansNoStart) {
  Home home;
  home.write(".config/quorClipDock/config", "auto_start_daemon = false\n");
  TempDir bin;
  write_stand_in(bin.path() / "quorClip", bin.path() / "started");
  const RunResult r =
      quor::test::run("quorClipDock", {.path_prepend = {bin.path()}, .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err.find("daemon"), std::string::npos) << r.err;
  EXPECT_FALSE(bin.exists("started"));
}

// A user out of processes: the fork into the background fails, which the
// dock says before it goes on in the foreground, and then its subscription
// thread cannot start either, which ends it. Run as nobody, whose process
// limit root can set to one.
TEST(ClipDockStartup, AFailedForkIsReported) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  const RunResult r = quor::test::run(
      "/usr/bin/setpriv",
      {.args = {"--reuid", "65534", "--regid", "65534", "--clear-groups", "/usr/bin/prlimit",
                "--nproc=1", quor::test::bin_path("quorClipDock").string(), "--background",
                "--socket", "/nonexistent/quorClip.sock", "--font",
                "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"},
       // The leak checker needs a process of its own at exit.
       .env = {{"ASAN_OPTIONS", "detect_leaks=0"}}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(
      r.err.starts_with("quorClipDock: cannot fork into the background (Resource "
                        "temporarily unavailable); running in the foreground\n"))
      << r.err;
  EXPECT_EQ(r.err.find("backgrounded"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.ends_with(
      "Error: \"cannot start the subscription thread: Resource temporarily unavailable\"\n"))
      << r.err;
}

// The dock installed beside a quorClip: a copy of the binary in a private
// directory, with a stand-in daemon next to it.
class BesideTheDock : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(dir_.path(), fs::perms::owner_all);
    fs::copy_file(quor::test::bin_path("quorClipDock"), dock_);
    fs::permissions(dock_, fs::perms::owner_all);
    write_stand_in(dir_.path() / "quorClip", marker_);
    write_stand_in(path_dir_.path() / "quorClip", path_marker_);
  }

  RunResult run_dock(std::vector<std::string> args = {}) {
    return quor::test::run(
        dock_.string(),
        {.args = std::move(args), .path_prepend = {path_dir_.path()}, .home = &home_});
  }

  Home home_;
  TempDir dir_;
  TempDir path_dir_;
  fs::path dock_ = dir_.path() / "quorClipDock";
  fs::path marker_ = dir_.path() / "started";
  fs::path path_marker_ = path_dir_.path() / "started";
};

TEST_F(BesideTheDock, StartsItAndWaitsForIt) {
  // The stand-in only notes its arguments; the daemon comes up when it has.
  std::unique_ptr<ScriptedDaemon> daemon;
  std::jthread comes_up([&](std::stop_token stop) {
    while (!stop.stop_requested() && !fs::exists(marker_))
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!stop.stop_requested())
      daemon = std::make_unique<ScriptedDaemon>(socket_of(home_), three_contexts("a"));
  });
  const RunResult r = run_dock();
  comes_up.request_stop();
  comes_up.join();
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find(fmt::format("quorClipDock: daemon not running, starting {}\n",
                                   (dir_.path() / "quorClip").string())),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("didn't come up"), std::string::npos) << r.err;
  EXPECT_EQ(read_text(marker_), fmt::format("--background --socket {}\n", socket_of(home_)));
  ASSERT_TRUE(daemon);
  EXPECT_GE(daemon->count("current"), 1u);
  EXPECT_FALSE(fs::exists(path_marker_));
}

TEST_F(BesideTheDock, OtherProgramsOptionsAreRefusedBeforeAnyDaemonStarts) {
  const struct {
    std::vector<std::string> args;
    std::string refused;  // empty: ignored, as every other unknown argument
  } cases[] = {
      {{"--write-config"}, "--write-config"},
      {{"--size", "64", "--configure"}, "--configure"},
      {{"--write-config", "/tmp/x", "--configure"}, "--write-config"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refused);
    const RunResult r = run_dock(c.args);
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err, "quorClipDock: unknown option '" + c.refused +
                         "'\nTry 'quorClipDock --help' for usage information.\n");
    EXPECT_FALSE(fs::exists(marker_));
    EXPECT_FALSE(fs::exists(home_.path() / ".config/quorClipDock/config"));
  }
  // Other unknown arguments still pass: the dock goes on to start a daemon.
  const RunResult r = run_dock({"--frobnicate"});
  EXPECT_EQ(r.err.find("unknown option"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::exists(marker_)) << r.err;
}

TEST_F(BesideTheDock, SaysSoWhenTheDaemonDoesNotComeUp) {
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    fs::remove(marker_);
    const RunResult r =
        run_dock(quiet ? std::vector<std::string>{"--quiet"} : std::vector<std::string>{});
    EXPECT_EQ(r.status, kFailed);
    EXPECT_EQ(r.err.find("starting") != std::string::npos, !quiet) << r.err;
    EXPECT_NE(r.err.find("quorClipDock: daemon didn't come up within 2s\n"), std::string::npos)
        << r.err;
    // The socket given by --socket or socket_path is the one passed on.
    EXPECT_TRUE(read_text(marker_).starts_with(
        fmt::format("--background --socket {}\n", socket_of(home_))));
  }
}

TEST_F(BesideTheDock, AnUntrustedNeighbourIsPassedOverForPath) {
  // Writable by the group: anyone in it could have put it there.
  fs::permissions(dir_.path() / "quorClip", fs::perms::group_write, fs::perm_options::add);
  home_.write(".config/quorClipDock/config", "socket_path = ~/elsewhere.sock\n");
  RunResult r = run_dock();
  EXPECT_NE(r.err.find("quorClipDock: daemon not running, starting quorClip\n"), std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(marker_));
  // socket_path's "~/" means the home directory, as in the daemon's file.
  EXPECT_TRUE(read_text(path_marker_)
                  .starts_with(fmt::format("--background --socket {}/elsewhere.sock\n",
                                           home_.path().string())));

  // Nothing to start at all.
  fs::remove(path_dir_.path() / "quorClip");
  r = run_dock();
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("quorClipDock: failed to spawn quorClip: No such file or directory (os "
                       "error 2)\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("didn't come up"), std::string::npos) << r.err;
}

TEST(ChooseDaemonProgram, OnlyATrustedNeighbour) {
  struct Case {
    const char* what;
    fs::perms dir_mode;
    std::optional<fs::perms> file_mode;  // none: no file
    uid_t owner;
    bool trusted;
  };
  const uid_t me = ::getuid();
  // Root's files are trusted too, so the stranger is root only for a tester
  // who is not root (and then the file cannot be given away: skipped).
  const uid_t stranger = me == 0 ? 4242 : 0;
  const auto rwx = fs::perms::owner_all;
  const auto group_w = fs::perms::group_write;
  const auto other_w = fs::perms::others_write;
  const auto read_x = fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                      fs::perms::others_exec;
  const Case cases[] = {
      {"private", rwx, rwx, me, true},
      {"readable by all", rwx | read_x, rwx | read_x, me, true},
      {"directory group-writable", rwx | group_w, rwx, me, false},
      {"directory world-writable", rwx | other_w, rwx, me, false},
      {"file group-writable", rwx, rwx | group_w, me, false},
      {"file world-writable", rwx, rwx | other_w, me, false},
      {"file of another user", rwx, rwx, stranger, me != 0},
      {"no file", rwx, std::nullopt, me, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path exe = dir.path() / "quorClipDock";
    const fs::path daemon = dir.path() / "quorClip";
    if (c.file_mode) {
      std::ofstream(daemon) << "#!/bin/sh\n";
      fs::permissions(daemon, *c.file_mode);
      if (c.owner != me && ::chown(daemon.c_str(), c.owner, static_cast<gid_t>(-1)) != 0) {
        GTEST_SKIP() << "cannot give a file away here";
      }
    }
    fs::permissions(dir.path(), c.dir_mode);
    EXPECT_EQ(choose_daemon_program(exe, me), c.trusted ? daemon.string() : "quorClip");
  }
  EXPECT_EQ(choose_daemon_program(std::nullopt, me), "quorClip");
  EXPECT_EQ(choose_daemon_program(fs::path("quorClipDock"), me), "quorClip");
}

}  // namespace
}  // namespace quor::clipdock
