// The daemon's life: the pid file, one instance per data file, backgrounding,
// and an orderly stop on SIGTERM and SIGINT.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include "data/tests/daemon_fixture.hpp"

namespace quor::data {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Keeps a started daemon in hand, so that a test can wait for its files, send it a signal and
// collect its exit status. The files are the sign of progress: the tests poll for them and do not
// sleep for a fixed time.
class Lifecycle : public QuorDataTest {
 protected:
  void SetUp() override {
    QuorDataTest::SetUp();
    write_config("latitude = 48.5\nlongitude = 9\n");
  }

  // name chooses the file that receives the error output, so two daemons alive in one test need
  // different names.
  std::unique_ptr<Program> start(std::vector<std::string> args,
                                 const std::string& name = "daemon") {
    return std::make_unique<Program>(quordata_exe(), launch(std::move(args)),
                                     dir.path() / (name + ".err"));
  }

  // Compares whole lines; a search in the text would also accept the line as part of a longer one.
  static bool has_line(const std::string& text, const std::string& line) {
    for (const auto& l : lines_of(text))
      if (l == line) return true;
    return false;
  }
};

TEST_F(Lifecycle, PidFileLivesAsLongAsTheDaemonAndStopSignalsEndIt) {
  for (int sig : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    // Without this the data file of the first round would satisfy the wait below before the second
    // daemon had done anything.
    fs::remove_all(home() / ".local");
    auto daemon = start({"--interval", "1"});
    const std::string pid = std::to_string(daemon->pid());
    ASSERT_TRUE(eventually([&] { return fs::exists(data_file()); })) << daemon->err();
    // The file holds the digits alone, with no line break, and names the started process itself,
    // since nothing is forked in the foreground.
    EXPECT_EQ(read_text(pid_file()), pid);

    const auto sent = std::chrono::steady_clock::now();
    daemon->signal(sig);
    const auto status = daemon->wait(seconds(10));
    const auto took = std::chrono::steady_clock::now() - sent;
    EXPECT_EQ(status, 0);
    // The interval is one minute, so stopping within 2.5 seconds means that the wait between two
    // fetches is broken off by the signal.
    EXPECT_LT(took, milliseconds(2500));
    EXPECT_FALSE(fs::exists(pid_file()));
    EXPECT_TRUE(fs::exists(data_file())) << "data.json is never removed";
    EXPECT_EQ(lines_of(daemon->err()),
              (std::vector<std::string>{"quordata: running in foreground (pid " + pid + ")",
                                        "quordata: shutting down"}));
  }
}

TEST_F(Lifecycle, ASecondInstanceForTheSameDataFileIsRefused) {
  auto first = start({});
  // Once data.json exists the first daemon has its pid in the pid file, so the second start below
  // meets a settled owner.
  ASSERT_TRUE(eventually([&] { return fs::exists(data_file()); })) << first->err();
  const std::string pid = std::to_string(first->pid());

  auto second = run({"--verbose"});
  // Even with --verbose the refusal is the sole output, so it comes before the line that reports
  // location and interval.
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, fmt::format("quordata: another quorData is already running as pid {} "
                                    "(pid file {})\n",
                                    pid, pid_file().string()));
  EXPECT_EQ(read_text(pid_file()), pid) << "the running daemon keeps its pid file";

  // Another data file is another instance.
  auto other = start({"--data-file", (dir.path() / "other/sky.json").string()}, "other");
  ASSERT_TRUE(eventually(
      [&] { return read_text(dir.path() / "other/sky.pid") == std::to_string(other->pid()); }));
  other->signal(SIGTERM);
  EXPECT_EQ(other->wait(seconds(10)), 0);

  first->signal(SIGTERM);
  EXPECT_EQ(first->wait(seconds(10)), 0);
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(Lifecycle, AStalePidFileFromACrashDoesNotBlock) {
  // Linux gives out no process id above 4194304, so this number cannot belong to a running
  // process.
  write_file(pid_file(), "99999999");
  auto daemon = start({});
  // Waits for the new pid and not for the file, which exists from the start here.
  ASSERT_TRUE(eventually([&] { return read_text(pid_file()) == std::to_string(daemon->pid()); }));
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(seconds(10)), 0);
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(Lifecycle, PidFileSitsBesideANamedDataFile) {
  // The extension is replaced by .pid, so sky.json gives sky.pid. A leading dot does not begin an
  // extension, so .hidden becomes .hidden.pid. Relative names count from the working directory,
  // which is the temporary one.
  const struct {
    std::string data_file;
    fs::path pid_file;
  } cases[] = {
      {"./x/sky.json", dir.path() / "x/sky.pid"},
      {"data.json", dir.path() / "data.pid"},
      {(dir.path() / "y/.hidden").string(), dir.path() / "y/.hidden.pid"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.data_file);
    auto daemon = start({"--data-file", c.data_file, "--quiet"});
    // The file is claimed (empty) before the location is settled and gets the
    // pid once the daemon is running, with its stop handlers in place.
    ASSERT_TRUE(eventually([&] { return read_text(c.pid_file) == std::to_string(daemon->pid()); }))
        << daemon->err();
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(seconds(10)), 0);
    EXPECT_FALSE(fs::exists(c.pid_file));
    // Covers the whole life of the daemon, including the lines for start and shutdown that appear
    // without --quiet.
    EXPECT_EQ(daemon->err(), "") << "--quiet";
  }
}

TEST_F(Lifecycle, APlantedSymlinkIsNeverFollowed) {
  const fs::path victim = dir.path() / "victim";
  write_file(victim, "precious");
  fs::create_directories(dir.path() / "shared");
  fs::create_symlink(victim, dir.path() / "shared/sky.pid");
  // The daemon goes on without a pid file, so the test has to wait for the data file. At the end
  // the link must still be there: stopping removes a pid file the daemon has claimed, not this
  // one.
  auto daemon = start({"--data-file", (dir.path() / "shared/sky.json").string()});
  ASSERT_TRUE(eventually([&] { return fs::exists(dir.path() / "shared/sky.json"); }))
      << daemon->err();
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(seconds(10)), 0);
  EXPECT_EQ(read_text(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(dir.path() / "shared/sky.pid"));
  EXPECT_TRUE(has_line(daemon->err(), "quordata: not using pid file " +
                                          (dir.path() / "shared/sky.pid").string() +
                                          ": it is a symbolic link"))
      << daemon->err();
}

TEST_F(Lifecycle, FailedStartUpRemovesThePidFile) {
  // Without coordinates in the config the geolocation service is asked, and its failure ends the
  // start. The pid file has been claimed by then and must be given up again.
  write_config("");
  server.serve(kGeolocationPath, {.status = 500, .body = "down"});
  auto run = this->run({});
  EXPECT_EQ(run.status, 1);
  EXPECT_TRUE(run.err.starts_with("quordata: cannot determine location: ")) << run.err;
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(Lifecycle, BackgroundParentReportsTheChildAndExits) {
  auto parent = run({"--background"});
  ASSERT_EQ(parent.status, 0) << parent.err;
  const std::string prefix = "quordata: daemon started (pid ";
  ASSERT_TRUE(parent.err.starts_with(prefix)) << parent.err;
  // The pid runs from the end of the prefix to the first closing bracket. Putting the line
  // together again from it, as below, shows that nothing else was printed.
  const std::string pid = parent.err.substr(prefix.size(), parent.err.find(')') - prefix.size());
  ASSERT_EQ(parent.err, prefix + pid + ")\n");

  // The parent may return before the child has filled the file, so both its existence and its
  // content are polled for.
  ASSERT_TRUE(eventually([&] { return fs::exists(pid_file()) && read_text(pid_file()) == pid; }));
  const pid_t child = std::stoi(pid);
  EXPECT_EQ(getsid(child), child) << "the child leads its own session";
  ::kill(child, SIGTERM);
  // The child is not a child of the test and cannot be waited for, so the vanished pid file is the
  // sign that it has stopped.
  EXPECT_TRUE(eventually([&] { return !fs::exists(pid_file()); }, seconds(10)));
}

TEST_F(Lifecycle, FailuresAtTheProcessLimitRemoveThePidFile) {
  // fork and thread creation fail once the user is at its process limit;
  // root is exempt from that limit, so root runs quorData as nobody.
  const fs::path setpriv = "/usr/bin/setpriv", prlimit = "/usr/bin/prlimit";
  if (!fs::exists(prlimit) || (::geteuid() == 0 && !fs::exists(setpriv)))
    GTEST_SKIP() << "needs prlimit (and setpriv as root)";
  const fs::path shared = dir.path() / "shared";
  fs::create_directories(shared);
  // The other user needs to pass through this directory but not to list it; the execute bit alone
  // allows that. The shared one below must be writable for the data and pid files.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_exec);
  fs::permissions(shared, fs::perms::all);

  const struct {
    const char* what;
    std::string config;
    std::vector<std::string> options;
    int status;
    std::string err;
  } cases[] = {
      {"fork", "", {"--background"}, 1, "quordata: fork failed\n"},
      // The script path holds a slash, so nothing is run before the thread.
      {"capture worker",
       "quiet = true\nwebcam_script = /bin/true\nwebcam1 = yard http://u/1\n",
       {},
       101,
       "quordata: failed to spawn thread: Resource temporarily unavailable\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(shared / "config", "latitude = 48.5\nlongitude = 9\n" + c.config);
    fs::permissions(shared / "config", fs::perms::all);
    // Sets the soft and the hard limit to one process. The program itself is already that one, so
    // the next fork or thread fails.
    std::vector<std::string> args = {"--nproc=1:1", quordata_exe().string(),
                                     "--config",    (shared / "config").string(),
                                     "--data-file", (shared / "sky.json").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    fs::path exe = prlimit;
    if (::geteuid() == 0) {
      exe = setpriv;
      // Put in front of the arguments built above, so that setpriv changes the user first and then
      // runs prlimit, which sets the limit and runs quorData. In the other order the limit would
      // be set while still root.
      args.insert(args.begin(),
                  {"--reuid=65534", "--regid=65534", "--clear-groups", prlimit.string()});
    }
    Launch l = launch(args);
    // The leak check at exit needs a thread of its own, which the limit forbids.
    l.env["ASAN_OPTIONS"] = l.env["ASAN_OPTIONS"] + ":detect_leaks=0";
    auto run = run_to_end(exe, l, dir.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    // In both cases the pid file is claimed before the failing step, so its absence means it was
    // cleaned up.
    EXPECT_FALSE(fs::exists(shared / "sky.pid"));
  }
}

// --once wins over --background: the fetch happens in the process the caller started, which is why
// its message and status arrive here.
TEST_F(Lifecycle, OnceNeverForksNorWritesAPidFile) {
  auto run = this->run({"--once", "--background"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "quordata: fetch complete\n");
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(Lifecycle, BadAnswersLeaveTheDaemonRunning) {
  write_file(data_file(), "previous");
  const struct {
    const char* what;
    LoopbackHttp::Reply reply;
  } cases[] = {
      {"deeply nested", {.body = std::string(300000, '{')}},
      {"100 MB", {.body = "[", .stream_bytes = 100u << 20}},
      {"truncated", {.body = fixture("usno_oneday.json").substr(0, 100)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    server.serve(kOneDayPath, c.reply);
    // Started anew for each case, after the reply is in place, so that the very first fetch meets
    // the bad answer.
    auto daemon = start({"--interval", "1"});
    ASSERT_TRUE(eventually([&] {
      return daemon->err().find("USNO fetch failed") != std::string::npos;
    })) << daemon->err();
    // No status after 300 ms means that the process has not ended. With --once the same failure
    // gives exit status 1; the daemon keeps the old file and goes on.
    EXPECT_EQ(daemon->wait(std::chrono::milliseconds(300)), std::nullopt) << "still running";
    EXPECT_EQ(read_text(data_file()), "previous");
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(seconds(10)), 0);
  }
}

TEST_F(Lifecycle, QuietWinsOverVerbose) {
  write_config("latitude = 48.5\nlongitude = 9\nverbose = true\n");
  auto daemon = start({"--quiet"});
  // Waiting for the data file ensures that a complete fetch has passed in silence before the
  // output is checked.
  ASSERT_TRUE(eventually([&] { return fs::exists(data_file()); }));
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(seconds(10)), 0);
  EXPECT_EQ(daemon->err(), "");
}

}  // namespace
}  // namespace quor::data
