// The process helpers against real programs: sh, cat, grep, sleep.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "runtime/files.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/viewer.hpp"

namespace quor {
namespace {

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    ignore_sigpipe();
    char pattern[] = "/tmp/quor-process-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Waits (bounded) until the file holds `text` at its end.
  std::string wait_for_file(const std::filesystem::path& p, std::string_view ending) {
    std::string text;
    for (int i = 0; i < 3000; ++i) {
      text = read_file(p).value_or("");
      if (text.ends_with(ending)) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return text;
  }
  std::filesystem::path dir_;
};

RunOptions dying_with_caller(int death_signal) {
  RunOptions options;
  options.parent_death_signal = death_signal;
  return options;
}

TEST(RunCapture, OutputStatusAndSignals) {
  struct Case {
    std::vector<std::string> argv;
    std::optional<std::string> input;
    std::string out, err;
    std::optional<int> status, signal;
  };
  const Case cases[] = {
      {{"sh", "-c", "echo out; echo err >&2; exit 3"}, std::nullopt, "out\n", "err\n", 3, {}},
      {{"cat"}, std::string("piped\ninput"), "piped\ninput", "", 0, {}},
      {{"cat"}, std::nullopt, "", "", 0, {}},  // stdin is /dev/null, not ours
      {{"sh", "-c", "kill -TERM $$"}, std::nullopt, "", "", {}, SIGTERM},
      {{"printf", "%s", "a b"}, std::nullopt, "a b", "", 0, {}},
  };
  // A parent-death signal starts the child another way; it must get the
  // same streams.
  for (const int death_signal : {0, SIGKILL}) {
    for (const auto& c : cases) {
      RunOptions options;
      options.input = c.input;
      options.parent_death_signal = death_signal;
      auto r = run_capture(c.argv, options);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(r->out, c.out) << c.argv.back() << ", signal " << death_signal;
      EXPECT_EQ(r->err, c.err);
      EXPECT_EQ(r->exit_status, c.status);
      EXPECT_EQ(r->signal, c.signal);
      EXPECT_FALSE(r->timed_out);
    }
  }
}

TEST(RunCapture, LargeInputAndOutputBothWays) {
  // More than a pipe holds in each direction at once.
  std::string big(1 << 20, 'x');
  RunOptions options;
  options.input = big;
  auto r = run_capture({"cat"}, options);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->out.size(), big.size());
}

// Output past the cap ends the program at once, on either stream, and the
// run fails; output up to the cap is a normal run. Without a time-out a
// chattering child would otherwise be read for ever.
TEST(RunCapture, OutputPastItsCapKillsTheProgram) {
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool overflow;
  };
  const Case cases[] = {
      {"chattering on output", {"yes", "50%"}, true},
      {"chattering on error", {"sh", "-c", "yes 50% >&2"}, true},
      {"a grandchild chattering", {"sh", "-c", "yes & wait"}, true},
      {"exactly the cap", {"head", "-c", "1000", "/dev/zero"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RunOptions options;
    options.max_output = 1000;
    auto r = run_capture(c.argv, options);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->output_overflow, c.overflow);
    EXPECT_EQ(r->succeeded(), !c.overflow);
    EXPECT_FALSE(r->timed_out);
    EXPECT_EQ(r->out.size() + r->err.size(), 1000u);
  }
}

TEST(RunCapture, MissingProgramIsAnError) {
  for (const int death_signal : {0, SIGKILL}) {
    auto r = run_capture({"quor-no-such-program-here"}, dying_with_caller(death_signal));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "cannot run quor-no-such-program-here: No such file or directory");
  }
  EXPECT_FALSE(run_capture({}));
}

TEST(RunCapture, TimeoutKillsTheWholeGroup) {
  for (const int death_signal : {0, SIGKILL}) {
    RunOptions options;
    options.timeout = std::chrono::milliseconds(200);
    options.parent_death_signal = death_signal;
    // The grandchild holds the output pipe open too; both must go.
    auto r = run_capture({"sh", "-c", "sleep 30 & sleep 30"}, options);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->timed_out);
    EXPECT_FALSE(r->exit_status);
  }
}

// Started programs run side by side while the caller does other work; each
// finish() takes its own output, the time-out counts from the start, and a
// program dropped unfinished is killed and reaped, never left behind.
TEST_F(TempDir, StartedCapturesRunTogetherAndNoneOutlivesItsHandle) {
  auto first = start_capture({"sh", "-c", "echo one"});
  auto second = start_capture({"sh", "-c", "echo two >&2; exit 3"});
  ASSERT_TRUE(first && second);
  auto two = second->finish();
  auto one = first->finish();
  ASSERT_TRUE(one && two);
  EXPECT_EQ(one->out, "one\n");
  EXPECT_TRUE(one->succeeded());
  EXPECT_EQ(two->err, "two\n");
  EXPECT_EQ(two->exit_status, 3);
  EXPECT_FALSE(first->finish()) << "a second finish has nothing to wait for";

  RunOptions limit;
  limit.timeout = std::chrono::milliseconds(100);
  auto slow = start_capture({"sleep", "30"}, limit);
  ASSERT_TRUE(slow);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the caller's own work
  const auto started = std::chrono::steady_clock::now();
  auto late = slow->finish();
  ASSERT_TRUE(late);
  EXPECT_TRUE(late->timed_out);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20))
      << "the time-out counts from the start, not from finish()";

  const auto pid_file = dir_ / "pid";
  {
    auto dropped =
        start_capture({"sh", "-c", "echo $$ > \"$1\"; exec sleep 30", "sh", pid_file.string()});
    ASSERT_TRUE(dropped);
    ASSERT_FALSE(wait_for_file(pid_file, "\n").empty());
  }
  const std::string pid = read_file(pid_file).value_or("");
  ASSERT_FALSE(pid.empty());
  // Killed and reaped: not even a zombie is left.
  EXPECT_FALSE(std::filesystem::exists("/proc/" + pid.substr(0, pid.size() - 1)));
}

TEST_F(TempDir, DataDaemonCheckStartedFirstReportsLater) {
  // pidof cannot be found (a quorData of another test may run on this
  // machine): the hint, shown when quiet unless asked not to.
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", dir_.c_str(), 1);
  for (const bool when_quiet : {true, false}) {
    Logger log{"quorTest"};
    log.set_quiet(true);
    testing::internal::CaptureStderr();
    DataDaemonCheck::start().report(log, "quorData not running", when_quiet);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, when_quiet ? "quorTest: quorData not running\n" : "") << when_quiet;
  }
  ::setenv("PATH", path.c_str(), 1);
}

// The hint's place marked, later lines wait; finishing (or the check's end)
// prints the hint and then them, in order.
TEST_F(TempDir, DataDaemonCheckReportedLaterKeepsTheLinesInOrder) {
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", dir_.c_str(), 1);
  for (const bool finish_by_scope : {false, true}) {
    Logger log{"quorTest"};
    testing::internal::CaptureStderr();
    {
      auto check = DataDaemonCheck::start();
      log.info("using font f.ttf");
      check.report_later(log, "quorData not running");
      log.info("running (96x96)");
      log.error("held too");
      if (!finish_by_scope) {
        check.finish();
        log.info("after");
      }
    }
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, std::string("quorTest: using font f.ttf\n"
                                "quorTest: quorData not running\n"
                                "quorTest: running (96x96)\n"
                                "quorTest: held too\n") +
                        (finish_by_scope ? "" : "quorTest: after\n"))
        << finish_by_scope;
  }
  ::setenv("PATH", path.c_str(), 1);
}

TEST_F(TempDir, ProbesFindProgramsOnPathThroughWhich) {
  // A PATH holding the real sh and which, and two stand-in programs.
  for (const char* real : {"sh", "which"})
    std::filesystem::create_symlink(std::string("/usr/bin/") + real, dir_ / real);
  for (const char* name : {"mutt", "kmail"}) {
    const auto p = dir_ / name;
    std::ofstream(p) << "#!/bin/sh\n";
    std::filesystem::permissions(p, std::filesystem::perms::owner_all);
  }
  const std::string path = std::getenv("PATH");
  ::setenv("PATH", dir_.c_str(), 1);
  const ProbedCommand rows[] = {
      {"thunderbird", "thunderbird"},
      {"mutt", "xterm -e mutt", "xterm"},  // the terminal is missing
      {"kmail", "kmail"},
      {"mutt", "mutt"},
  };
  EXPECT_TRUE(command_exists("mutt"));
  EXPECT_FALSE(command_exists("thunderbird"));
  EXPECT_EQ(find_first_command(rows), "kmail");
  EXPECT_EQ(find_commands(rows), (std::vector<std::string>{"kmail", "mutt"}));
  ::setenv("PATH", "/nonexistent", 1);  // which itself cannot be started
  EXPECT_FALSE(command_exists("sh"));
  EXPECT_EQ(find_first_command(rows), std::nullopt);
  ::setenv("PATH", path.c_str(), 1);
}

// The ignored-signal mask of a process, from /proc/<pid>/status.
std::uint64_t ignored_mask(std::string_view status) {
  const auto at = status.find("SigIgn:");
  if (at == std::string_view::npos) return ~0ull;
  return std::strtoull(std::string(status.substr(at + 7, 24)).c_str(), nullptr, 16);
}
constexpr std::uint64_t kPipeBit = 1ull << (SIGPIPE - 1);

TEST_F(TempDir, SigpipeIgnoredHereAndDefaultInChildren) {
  ASSERT_TRUE(ignored_mask(*read_file("/proc/self/status")) & kPipeBit);
  auto r = run_capture({"cat", "/proc/self/status"});
  ASSERT_TRUE(r);
  EXPECT_FALSE(ignored_mask(r->out) & kPipeBit);

  const auto out = dir_ / "status";
  spawn_click_command("cat /proc/self/status > '" + out.string() + ".tmp' && mv '" + out.string() +
                      ".tmp' '" + out.string() + "'");
  const std::string text = wait_for_file(out, "\n");
  EXPECT_FALSE(ignored_mask(text) & kPipeBit) << text;

  auto detached =
      spawn_detached({"sh", "-c", "cat /proc/self/status > \"$0\"", (dir_ / "d").string()});
  ASSERT_TRUE(detached);
  EXPECT_FALSE(ignored_mask(wait_for_file(dir_ / "d", "\n")) & kPipeBit);
}

TEST_F(TempDir, ClickCommandRunsExactlyAsTypedDetachedNeverWaitedOn) {
  ::setenv("QUOR_MARK", "m a r k", 1);
  const auto out = dir_ / "out";
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Quotes, $ expansions, ';' and a trailing '&', as a user types them.
  const std::string command =
      "printf '%s|' \"q'uote\" 'd$ollar' \"semi;colon\" \"$QUOR_MARK\" > '" + out.string() +
      "'; cat '" + fifo.string() + "' > /dev/null; echo done >> '" + out.string() + "' &";
  spawn_click_command(command);
  // Back here while the command still blocks on the fifo.
  EXPECT_EQ(wait_for_file(out, "|"), "q'uote|d$ollar|semi;colon|m a r k|");
  // No child is left to reap: the outer shell was waited for, the inner
  // one is not ours.
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  EXPECT_EQ(wait_for_file(out, "done\n"), "q'uote|d$ollar|semi;colon|m a r k|done\n");

  // Absent and empty commands do nothing.
  spawn_click_command(std::nullopt);
  spawn_click_command(std::string());
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

TEST_F(TempDir, ClickCommandWithNullStreamsHasDevNullOnAllThree) {
  const auto out = dir_ / "fds";
  // $$ is the shell running the command, looked at from a subshell before
  // any redirection of its own.
  const std::string command =
      "f=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
      "printf '%s\\n' \"$f\" > '" +
      out.string() + ".tmp' && mv '" + out.string() + ".tmp' '" + out.string() + "'";
  spawn_click_command(command, ChildStreams::null);
  EXPECT_EQ(wait_for_file(out, "\n"), "/dev/null\n/dev/null\n/dev/null\n");
  // The default keeps ours: this test's standard error is no /dev/null
  // under ctest (a pipe or a file).
  std::filesystem::remove(out);
  spawn_click_command(command);
  const std::string kept = wait_for_file(out, "\n");
  char ours[256] = {};
  ASSERT_GT(::readlink("/proc/self/fd/2", ours, sizeof ours - 1), 0);
  EXPECT_TRUE(kept.ends_with(std::string(ours) + "\n")) << kept;
}

TEST_F(TempDir, SpawnDetachedReportsAStartFailureAndLeavesNoChild) {
  auto bad = spawn_detached({"quor-no-such-program-here"});
  ASSERT_FALSE(bad);
  EXPECT_NE(bad.error().message.find("cannot run quor-no-such-program-here"), std::string::npos);
  ASSERT_TRUE(spawn_detached({"sh", "-c", "echo $$ > \"$0\"", (dir_ / "pid").string()}));
  EXPECT_FALSE(wait_for_file(dir_ / "pid", "\n").empty());
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1);
}

// PATH replaced for one scope: `which` and `sh` by links, and stand-ins that
// write their arguments, each followed by a NUL byte, to `<name>.args`.
class StandInPath {
 public:
  explicit StandInPath(const std::filesystem::path& dir) : dir_(dir), saved_(std::getenv("PATH")) {
    std::filesystem::create_directories(dir_);
    std::filesystem::create_symlink("/usr/bin/which", dir_ / "which");
    std::filesystem::create_symlink("/bin/sh", dir_ / "sh");
    ::setenv("PATH", dir_.c_str(), 1);
  }
  ~StandInPath() { ::setenv("PATH", saved_.c_str(), 1); }
  std::filesystem::path add(const std::string& name, bool executable = true) {
    const auto path = dir_ / name;
    std::ofstream(path) << "#!/bin/sh\nfor a; do printf '%s\\0' \"$a\"; done > \"$0.args.tmp\"\n"
                           "/bin/mv \"$0.args.tmp\" \"$0.args\"\n";
    std::filesystem::permissions(
        path, executable ? std::filesystem::perms(0755) : std::filesystem::perms(0644));
    return path;
  }

 private:
  std::filesystem::path dir_;
  std::string saved_;
};

TEST_F(TempDir, CommandsAreLookedUpWithWhichInOrderEveryTime) {
  StandInPath path(dir_ / "bin");
  path.add("imv");
  path.add("xdg-open");
  path.add("feh", /*executable=*/false);
  EXPECT_TRUE(command_exists("imv"));
  EXPECT_FALSE(command_exists("feh")) << "not executable";
  EXPECT_FALSE(command_exists("eog"));
  EXPECT_FALSE(command_exists(""));
  EXPECT_EQ(command_path("imv"), (dir_ / "bin" / "imv").string());
  EXPECT_EQ(command_path("eog"), std::nullopt);

  EXPECT_EQ(find_image_viewer(), "imv");
  path.add("feh");
  EXPECT_EQ(find_image_viewer(), "feh") << "looked for again, first of the list wins";
  const std::string_view none[] = {"eom", "gpicview"};
  EXPECT_EQ(first_installed(none), std::nullopt);

  std::filesystem::remove(dir_ / "bin" / "which");
  EXPECT_FALSE(command_exists("feh")) << "without which nothing is found";
  EXPECT_EQ(find_image_viewer(), std::nullopt);
}

TEST_F(TempDir, ProgramWithArgGetsTheArgumentAsOneUnchangedWord) {
  StandInPath path(dir_ / "bin");
  const auto viewer = path.add("viewer");
  const std::string picture =
      (dir_ / "my \"holiday\" 'pics' $HOME `id`; rm -rf x &\nnew line.jpg").string();
  // The program text is shell words: options are split off.
  spawn_program_with_arg("viewer -F --zoom 'fit width'", picture);
  const std::string args = wait_for_file(viewer.string() + ".args", std::string(1, '\0'));
  const char nul = '\0';
  EXPECT_EQ(args, "-F" + std::string(1, nul) + "--zoom" + nul + "fit width" + nul + picture + nul);
  int status = 0;
  EXPECT_EQ(::waitpid(-1, &status, WNOHANG), -1) << "only the outer shell was ours";
  EXPECT_FALSE(std::filesystem::exists(dir_ / "x"));
}

// A caller's process group may be signalled the moment the backgrounding
// parent ends (a supervisor ending the group, a terminal closing): the
// child must have left the group by then, leading a session of its own, and
// its first line must follow the parent's (left out when quiet). The caller runs on this thread's
// CPU as an idle-class task: after the fork the parent goes on while the child waits for its turn,
// and the moment the parent ends, this thread takes the CPU before the child.
TEST_F(TempDir, BackgroundedChildHasLeftTheGroupWhenTheParentEnds) {
  struct OneCpu {
    cpu_set_t saved{};
    OneCpu() {
      ::sched_getaffinity(0, sizeof saved, &saved);
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(::sched_getcpu(), &one);
      ::sched_setaffinity(0, sizeof one, &one);
    }
    ~OneCpu() { ::sched_setaffinity(0, sizeof saved, &saved); }
  } one_cpu;
  const auto err = dir_ / "err";
  for (int round = 0; round < 10; ++round) {
    // Every other round quiet: the parent's line is left out.
    const bool quiet = round % 2 == 1;
    const pid_t caller = ::fork();
    ASSERT_GE(caller, 0);
    if (caller == 0) {
      ::setpgid(0, 0);
#if defined(__SANITIZE_ADDRESS__)
      // Done now, not in the parent's exit, where it would let the child run.
      __lsan_do_leak_check();
#endif
      const sched_param idle{};
      ::sched_setscheduler(0, SCHED_IDLE, &idle);
      const int fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0600);
      if (fd < 0 || ::dup2(fd, STDERR_FILENO) < 0) ::_exit(3);
      const Logger log("quorTest");
      daemonize(log, quiet);
      log.always("running as {}, {}", ::getpid(),
                 ::getsid(0) == ::getpid() ? "a session leader" : "in the caller's session");
      ::pause();
      ::_exit(0);
    }
    ::setpgid(caller, caller);
    // Signal the group as soon as the caller has ended, before reaping it
    // (so the group id stays ours).
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(caller), &info, WEXITED | WNOWAIT), 0);
    ::kill(-caller, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(caller, &status, 0), caller);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    const std::string text = wait_for_file(err, "a session leader\n");
    constexpr std::string_view kRunning = "quorTest: running as ";
    const auto running = text.find(kRunning);
    ASSERT_NE(running, std::string::npos) << text;
    const pid_t child = std::stoi(text.substr(running + kRunning.size()));
    ::kill(child, SIGKILL);
    const std::string parent_line =
        quiet ? "" : "quorTest: backgrounded (pid " + std::to_string(child) + ")\n";
    ASSERT_EQ(text,
              parent_line + std::string(kRunning) + std::to_string(child) + ", a session leader\n")
        << "round " << round;
  }
}

TEST(Sighup, HandlerOnlySetsTheFlagTakenOnce) {
  EXPECT_FALSE(take_reload_request());
  install_sighup_handler();
  ASSERT_EQ(::raise(SIGHUP), 0);
  EXPECT_TRUE(reload_requested().load());
  EXPECT_TRUE(take_reload_request());
  EXPECT_FALSE(take_reload_request());
  ::signal(SIGHUP, SIG_DFL);
}

}  // namespace
}  // namespace quor

namespace quor {
namespace {

bool no_child_left() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno == ECHILD;
}

TEST(ChildProcess, ExitNoticedWithoutBlockingAndReaped) {
  auto child = ChildProcess::start({"sleep", "30"});
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_FALSE(child->exited());
  ASSERT_GE(child->pidfd(), 0);
  child->kill();
  EXPECT_TRUE(child->exited());
  EXPECT_EQ(child->pidfd(), -1);
  EXPECT_TRUE(no_child_left());

  auto quick = ChildProcess::start({"true"});
  ASSERT_TRUE(quick);
  pollfd ready{quick->pidfd(), POLLIN, 0};
  ASSERT_EQ(::poll(&ready, 1, 10000), 1);  // readable once it has exited
  EXPECT_TRUE(quick->exited());
  EXPECT_TRUE(no_child_left());
}

TEST(ChildProcess, KillTakesTheWholeGroupAndDropStopsIt) {
  char pattern[] = "/tmp/quor-child-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  const auto pid_file = dir / "grandchild";
  pid_t grandchild = 0;
  {
    auto child = ChildProcess::start(
        {"sh", "-c", "sleep 60 & echo $! > \"$1\"; wait", "sh", pid_file.string()});
    ASSERT_TRUE(child);
    for (int i = 0; i < 1000 && grandchild == 0; ++i) {
      std::ifstream(pid_file) >> grandchild;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GT(grandchild, 0);
    EXPECT_EQ(::getpgid(grandchild), child->pid());
  }  // dropped while running
  EXPECT_TRUE(no_child_left());
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(grandchild) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, OutputGoesNowhereAndAMissingProgramFails) {
  for (const int death_signal : {0, SIGKILL}) {
    auto missing =
        ChildProcess::start({"no-such-program-for-quor"}, {.parent_death_signal = death_signal});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_TRUE(no_child_left());
    auto loud = ChildProcess::start({"sh", "-c", "echo out; echo err >&2"},
                                    {.parent_death_signal = death_signal});
    ASSERT_TRUE(loud);
    EXPECT_EQ(::getpgid(loud->pid()), loud->pid());
    while (!loud->exited()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// A program killed outright (SIGKILL: no destructor runs) while its child
// runs. With a parent-death signal the child goes with it; without one it
// is left running, which shows that the first case is the signal's doing.
TEST(ParentDeathSignal, ChildEndsWithAProgramKilledOutright) {
  enum class Helper { capture, kept };
  struct Case {
    Helper helper;
    int signal;
    bool survives;
  };
  const Case cases[] = {
      {Helper::capture, SIGKILL, false},
      {Helper::kept, SIGKILL, false},
      {Helper::capture, 0, true},
      {Helper::kept, 0, true},
  };
  char pattern[] = "/tmp/quor-death-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  const std::filesystem::path dir = pattern;
  for (const auto& c : cases) {
    const auto pid_file = dir / "child";
    std::filesystem::remove(pid_file);
    const std::vector<std::string> argv{"sh", "-c",
                                        "echo $$ > \"$1.tmp\"; mv \"$1.tmp\" \"$1\"; exec sleep 60",
                                        "sh", pid_file.string()};
    const pid_t program = ::fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
      if (c.helper == Helper::capture) {
        (void)run_capture(argv, dying_with_caller(c.signal));
      } else {
        auto child = ChildProcess::start(argv, {.parent_death_signal = c.signal});
        if (child) ::pause();
      }
      ::_exit(0);
    }
    pid_t child = 0;
    for (int i = 0; i < 1000 && child == 0; ++i) {
      std::ifstream(pid_file) >> child;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(program, SIGKILL);
    int status = 0;
    ::waitpid(program, &status, 0);
    ASSERT_GT(child, 0);
    auto running = [&] {
      std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
      std::string line;
      return std::getline(stat, line) && line.find(") Z ") == std::string::npos;
    };
    if (c.survives) {
      EXPECT_TRUE(running());
      ::kill(child, SIGKILL);
    } else {
      bool gone = false;
      for (int i = 0; i < 1000 && !gone; ++i) {
        gone = !running();
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      EXPECT_TRUE(gone) << (c.helper == Helper::capture ? "captured" : "kept") << " child";
    }
  }
  std::filesystem::remove_all(dir);
}

// A child started with a parent-death signal ends with the program that
// started it, also when that program is killed and cleans up nothing; its
// output can be read as it comes.
TEST(ChildProcess, ParentDeathSignalAndOutputPipe) {
  auto echo = ChildProcess::start({"sh", "-c", "echo one; echo two"},
                                  {.parent_death_signal = SIGTERM, .pipe_output = true});
  ASSERT_TRUE(echo) << echo.error().message;
  std::string said;
  for (int i = 0; i < 1000; ++i) {
    pollfd ready{echo->output_fd(), POLLIN, 0};
    ::poll(&ready, 1, 100);
    char buffer[64];
    const ssize_t n = ::read(echo->output_fd(), buffer, sizeof buffer);
    if (n == 0) break;
    if (n > 0) said.append(buffer, static_cast<std::size_t>(n));
  }
  EXPECT_EQ(said, "one\ntwo\n");
  // The end of its output comes a moment before its exit can be seen.
  bool exited = false;
  for (int i = 0; i < 1000 && !(exited = echo->exited()); ++i) {
    pollfd done{echo->pidfd(), POLLIN, 0};
    ::poll(&done, 1, 10);
  }
  EXPECT_TRUE(exited);
  EXPECT_EQ(echo->output_fd(), -1);
  EXPECT_FALSE(ChildProcess::start({"no-such-program-for-quor"}, {.parent_death_signal = SIGTERM}));

  int pid_pipe[2];
  ASSERT_EQ(::pipe(pid_pipe), 0);
  const pid_t starter = ::fork();
  ASSERT_GE(starter, 0);
  if (starter == 0) {
#if defined(__SANITIZE_ADDRESS__)
    __lsan_disable();
#endif
    auto child = ChildProcess::start({"sleep", "60"}, {.parent_death_signal = SIGKILL});
    const pid_t pid = child ? child->pid() : -1;
    (void)!::write(pid_pipe[1], &pid, sizeof pid);
    ::_exit(0);  // the handle is never dropped
  }
  ::close(pid_pipe[1]);
  pid_t child = -1;
  ASSERT_EQ(::read(pid_pipe[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(pid_pipe[0]);
  ASSERT_GT(child, 0);
  int status = 0;
  ::waitpid(starter, &status, 0);
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
    std::string line;
    gone = !std::getline(stat, line) || line.find(") Z ") != std::string::npos;
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

// A child left to the caller: its streams as asked, in a group of its own,
// its pidfd readable at its end, reaped by the caller; what it left running
// in its group is never killed, its end and reaping notwithstanding.
TEST_F(TempDir, SpawnedChildAndWhatItLeavesRunningAreTheCallers) {
  const auto out = dir_ / "said";
  const std::string script =
      "sleep 60 & f=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2); "
      "printf '%s\\n' \"$!\" \"$f\" > \"$1\"";
  auto child = spawn_child({"sh", "-c", script, "sh", out.string()},
                           {.streams = {kNullStream, kNullStream, kNullStream}});
  ASSERT_TRUE(child) << child.error().message;
  EXPECT_EQ(::getpgid(child->pid), child->pid);
  ASSERT_GE(child->pidfd, 0);
  pollfd ended{child->pidfd, POLLIN, 0};
  ASSERT_EQ(::poll(&ended, 1, 30000), 1);
  int status = 0;
  ASSERT_EQ(::waitpid(child->pid, &status, 0), child->pid);
  ::close(child->pidfd);
  EXPECT_TRUE(no_child_left());

  std::istringstream said(read_file(out).value_or(""));
  pid_t left = 0;
  said >> left;
  std::string line;
  std::getline(said, line);
  std::string streams((std::istreambuf_iterator<char>(said)), {});
  EXPECT_EQ(streams, "/dev/null\n/dev/null\n/dev/null\n");
  ASSERT_GT(left, 0);
  // Still asleep in the group of the child, now reaped.
  EXPECT_EQ(::getpgid(left), child->pid);
  std::ifstream stat("/proc/" + std::to_string(left) + "/stat");
  ASSERT_TRUE(std::getline(stat, line));
  EXPECT_EQ(line.find(") Z "), std::string::npos) << line;
  ::kill(left, SIGKILL);

  auto missing = spawn_child({"no-such-program-for-quor"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
  EXPECT_TRUE(no_child_left());
}

}  // namespace
}  // namespace quor
