// Programs under test are started as a user would start them, in a home of
// their own, and never outlive the test.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

namespace fs = std::filesystem;

// Asks a real shell what it sees in its environment. `${NAME-unset}` without a colon replaces only
// a missing variable, so one set to nothing yields "" and not "unset". Any args in `options` are
// overwritten.
std::string env_of(const std::string& name, ProgramOptions options = {}) {
  options.args = {"-c", "printf '%s' \"${" + name + "-unset}\""};
  return run("/bin/sh", std::move(options)).out;
}

TEST(HarnessProgram, RunsInAPrivateHomeWithItsXdgDirectories) {
  Home home;
  ProgramOptions options{.display = ":97", .home = &home};
  const std::string root = home.path().string();
  const struct {
    const char* name;
    std::string expected;
  } cases[] = {
      {"HOME", root},
      {"XDG_CONFIG_HOME", root + "/.config"},
      {"XDG_DATA_HOME", root + "/.local/share"},
      {"XDG_RUNTIME_DIR", root + "/run"},
      {"DISPLAY", ":97"},
      {"XAUTHORITY", "unset"},
      {"MAILDIR", "unset"},
      {"PWD", root},
  };
  // Every case starts its own shell on a copy of `options`, but all share `home`, so the expected
  // paths stay the same.
  for (const auto& c : cases) EXPECT_EQ(env_of(c.name, options), c.expected) << c.name;

  struct stat st;
  ASSERT_EQ(stat(home.runtime_dir().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions to compare.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::is_directory(home.config_dir()));
  EXPECT_TRUE(fs::is_directory(home.data_dir()));
}

TEST(HarnessProgram, ExtraEnvironmentAndPathComeFirst) {
  // The script calls `upsc` by its bare name, so only the PATH lookup can find this one; HOME from
  // `env` must win over the private home.
  TempDir bin;
  bin.write("upsc", "#!/bin/sh\necho stand-in\n", fs::perms::owner_all);
  ProgramOptions options{
      .args = {"-c", "upsc; printf '%s|%s' \"$HOME\" \"$LANG\""},
      .env = {{"HOME", "/nowhere"}, {"LANG", "C"}},
      .path_prepend = {bin.path()},
  };
  const auto result = run("/bin/sh", options);
  EXPECT_EQ(result.out, "stand-in\n/nowhere|C");
  EXPECT_EQ(result.status, (ExitStatus{.code = 0, .signal = 0}));
}

TEST(HarnessProgram, ReportsHowItEnded) {
  const struct {
    const char* script;
    ExitStatus expected;
  } cases[] = {
      {"exit 0", {.code = 0, .signal = 0}},
      {"exit 3", {.code = 3, .signal = 0}},
      {"kill -KILL $$", {.code = -1, .signal = SIGKILL}},
  };
  // `$$` is the shell's own pid, so the last script kills itself: no exit code exists then and
  // `code` stays -1.
  for (const auto& c : cases) {
    EXPECT_EQ(run("/bin/sh", {.args = {"-c", c.script}}).status, c.expected) << c.script;
  }
}

TEST(HarnessProgram, MissingBinaryIsAnErrorAtStart) {
  EXPECT_THROW(Program("/no/such/binary"), std::runtime_error);
}

TEST(HarnessProgram, OutputCanBeReadWhileItRuns) {
  // `read` consumes the stdin text, and the long sleep keeps the shell alive for the checks below
  // that it is still running.
  Program p("/bin/sh", {.args = {"-c",
                                 "echo started >&2; echo out; read line; echo \"got $line\"; "
                                 "sleep 30"},
                        .stdin_text = "hello\n"});
  EXPECT_TRUE(p.wait_for_stderr("started\n"));
  EXPECT_TRUE(p.wait_for_stdout("got hello\n"));
  EXPECT_EQ(p.stdout_text(), "out\ngot hello\n");
  EXPECT_TRUE(p.running());
  EXPECT_FALSE(p.wait_exit(50ms)) << "still running";
  p.signal(SIGTERM);
  auto status = p.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->signal, SIGTERM);
}

// Counts a zombie as dead, since it has ended and merely awaits reaping. A missing /proc entry
// leaves the text empty, which is dead too.
bool alive(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The line looks like "123 (sh) S 1 ...": the state letter follows the parenthesised name, two
  // characters after the match.
  const auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] != 'Z';
}

TEST(HarnessProgram, StopEndsAStubbornProgramAndWhatItStarted) {
  pid_t leader = -1;
  pid_t helper = -1;
  {
    // It ignores SIGTERM and leaves a child behind, as a click command does.
    Program p("/bin/sh", {.args = {"-c",
                                   "trap '' TERM; sleep 60 & echo $! >helper; "
                                   "echo ready >&2; while :; do sleep 1; done"}});
    // "ready" is printed after the trap is set and the helper's pid is written, so the read below
    // finds the file filled and the SIGTERM cannot come before the trap.
    ASSERT_TRUE(p.wait_for_stderr("ready"));
    leader = p.pid();
    helper = std::stoi(p.home().read("helper"));
    EXPECT_TRUE(alive(helper));
    // The ignored SIGTERM uses up the 200 ms, so SIGKILL must be what ends it. The helper inherits
    // the ignored signal and needs SIGKILL as well.
    const auto status = p.stop(200ms);
    EXPECT_EQ(status.signal, SIGKILL);
    EXPECT_FALSE(p.running());
  }
  EXPECT_FALSE(alive(leader));
  // The helper is no child of this process, so nothing here waits for it and its end has to be
  // polled.
  EXPECT_TRUE(wait_until([&] { return !alive(helper); })) << "child of the program left behind";
}

TEST(HarnessProgram, DestructorStopsTheProgram) {
  pid_t pid = -1;
  {
    // The sleep far outlasts the block, so a dead process afterwards means that the destructor
    // ended it.
    Program p("/bin/sh", {.args = {"-c", "sleep 60"}});
    pid = p.pid();
    EXPECT_TRUE(alive(pid));
  }
  EXPECT_FALSE(alive(pid));
}

TEST(HarnessTempDir, WritesFilesWithTheirModeAndRemovesEverything) {
  fs::path where;
  {
    TempDir dir;
    where = dir.path();
    const auto file = dir.write("a/b/config", "size = 64\n");
    EXPECT_EQ(dir.read("a/b/config"), "size = 64\n");
    // perms::all limits the comparison to the rwx bits of owner, group and others.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    // Even what a program left unwritable goes.
    fs::permissions(where / "a", fs::perms::owner_read | fs::perms::owner_exec,
                    fs::perm_options::replace);
    // A missing file reads as empty text and does not throw.
    EXPECT_EQ(dir.read("missing"), "");
  }
  EXPECT_FALSE(fs::exists(where));
}

TEST(HarnessTempDir, RemovesWhatAKilledTestBinaryLeftBehind) {
  // A base of its own is needed: each one is swept once per process, so a directory already used
  // as TMPDIR would not be scanned again.
  TempDir base;
  // A pid that has certainly ended: a child we reaped.
  Program gone("/bin/true");
  const pid_t dead = gone.pid();
  gone.stop();
  // The three names differ in one respect each: `orphan` has a dead owner, `live` carries our own
  // pid, and `other` has the dead pid but a foreign prefix. All end in six characters, as
  // mkdtemp's names do.
  const auto orphan = base.path() / ("quor-home." + std::to_string(dead) + "-Ab12Cd");
  const auto live = base.path() / ("quor-home." + std::to_string(getpid()) + "-Ef34Gh");
  const auto other = base.path() / ("someone-else." + std::to_string(dead) + "-Ij56Kl");
  for (const auto& dir : {orphan, live, other}) fs::create_directories(dir / "sub");

  const char* old = std::getenv("TMPDIR");
  // Copied, because setenv may invalidate the pointer that getenv returned.
  const std::string saved = old != nullptr ? old : "";
  setenv("TMPDIR", base.path().c_str(), 1);
  {
    // Constructing it triggers the sweep of `base`.
    TempDir fresh;
    EXPECT_EQ(fresh.path().parent_path(), base.path());
  }
  // An unset TMPDIR is unset again rather than left empty, so later tests see the environment as
  // it was.
  if (old != nullptr) {
    setenv("TMPDIR", saved.c_str(), 1);
  } else {
    unsetenv("TMPDIR");
  }
  EXPECT_FALSE(fs::exists(orphan));
  EXPECT_TRUE(fs::exists(live)) << "its owner still runs";
  EXPECT_TRUE(fs::exists(other)) << "not ours";
}

}  // namespace
}  // namespace quor::test
