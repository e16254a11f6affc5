// Capture workers: the real `timeout` running a capture script written here.
#include "data/webcam.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <limits>

#include "data/tests/daemon_fixture.hpp"
#include "runtime/tests/scoped_env.hpp"

namespace quor::data {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

// A product too large for 64 bits becomes the largest value instead of wrapping.
TEST(CaptureSchedule, IntervalsBecomeSecondsWithoutWrapping) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  EXPECT_EQ(minutes_to_seconds(30), 1800u);
  // The largest count of minutes that still fits: 307445734561825860 × 60 is 15 below the maximum,
  // so it must come out exact.
  EXPECT_EQ(minutes_to_seconds(kMax / 60), kMax / 60 * 60);
  // 2152120141932781022 × 60 wraps to 8 in 64 bits: a daemon would fetch
  // every 8 seconds instead of never again.
  EXPECT_EQ(minutes_to_seconds(2152120141932781022u), kMax);
  EXPECT_EQ(minutes_to_seconds(kMax), kMax);

  const struct {
    std::uint64_t minutes;
    std::uint64_t limit;
  } cases[] = {{0, 30}, {1, 60}, {2, 120}, {3, 180}, {10, 180}, {2152120141932781022u, 180}};
  // The limit is the interval in seconds, kept between 30 and 180: 0 minutes gives 30, 2 give 120,
  // and 10 would be 600 but give 180. The huge value must land on 180; with a wrapped product of 8
  // seconds it would land on 30.
  for (const auto& c : cases) EXPECT_EQ(capture_time_limit(c.minutes), c.limit) << c.minutes;
}

// White space is trimmed from both ends, and a line with nothing else is passed over, so "  b  "
// followed by a blank line gives "b". A byte that is not valid UTF-8 is replaced by U+FFFD, the
// bytes EF BF BD. Without text the result is empty.
TEST(CaptureSchedule, LastErrorLineIsTheLastOneWithText) {
  const struct {
    std::string err;
    std::string line;
  } cases[] = {
      {"first\nsecond\n\n", "second"},
      {"only", "only"},
      {"a\r\n  b  \r\n \t \r\n", "b"},
      {"", ""},
      {"\n\n  \n", ""},
      {"bad \xff byte\n", "bad \xEF\xBF\xBD byte"},
  };
  for (const auto& c : cases) EXPECT_EQ(last_error_line(c.err), c.line) << c.err;
}

// Calls capture_webcam directly in the test process, so no daemon or settings file is involved.
class Capture : public ::testing::Test {
 protected:
  TempDir dir;

  std::string script(const std::string& name, const std::string& body) {
    const fs::path path = dir.path() / name;
    // The stream is a temporary and closes at the end of this statement. The file must not be open
    // for writing when it is run, or Linux refuses to execute it.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }

  // Runs one capture and returns what it wrote to standard error. The two flags take different
  // routes: quiet is set on the logger, verbose is handed to the capture itself.
  std::string capture(const std::string& path, Camera camera, bool quiet = false,
                      bool verbose = false) {
    Logger log("quordata");
    log.set_quiet(quiet);
    ::testing::internal::CaptureStderr();
    capture_webcam(path, camera, log, verbose);
    return ::testing::internal::GetCapturedStderr();
  }
};

// The script's parent is timeout, so /proc/$PPID/cmdline shows the exact command that was built.
// Its arguments each end in a zero byte, which tr turns into a space; hence the trailing space in
// the expected text. What the script prints must not show up in the log of a successful run.
TEST_F(Capture, RunsTheScriptUnderTimeoutWithNameAndUrl) {
  const std::string recorder =
      script("record.sh", "tr '\\0' ' ' < /proc/$PPID/cmdline > \"" + dir.path().string() +
                              "/$1.args\"\necho out; echo err >&2\n");
  const struct {
    std::uint64_t interval;
    const char* secs;
  } cases[] = {{1, "60"}, {2, "120"}, {10, "180"}};
  for (const auto& c : cases) {
    const std::string name = "cam" + std::to_string(c.interval);
    EXPECT_EQ(capture(recorder, {name, "http://x/" + name, c.interval}),
              "quordata: webcam " + name + " captured (0s)\n");
    EXPECT_EQ(
        read_text(dir.path() / (name + ".args")),
        std::string("timeout ") + c.secs + " " + recorder + " " + name + " http://x/" + name + " ");
  }
  EXPECT_EQ(capture(recorder, {"quiet", "u", 1}, /*quiet=*/true), "");
}

TEST_F(Capture, ReportsHowARunFailed) {
  // The script ends its errors with an empty line, so the summary has to step back to "second
  // problem", and the verbose dump leaves that empty line out.
  const std::string failing = script("fail.sh",
                                     "echo 'first problem' >&2\n"
                                     "echo 'second problem' >&2\n"
                                     "echo >&2\nexit 3\n");
  EXPECT_EQ(capture(failing, {"yard", "u", 10}),
            "quordata: webcam yard FAILED (exit 3): second problem\n");
  EXPECT_EQ(capture(failing, {"yard", "u", 10}, false, /*verbose=*/true),
            "quordata: webcam yard FAILED (exit 3): second problem\n"
            "quordata: webcam yard stderr:\nfirst problem\nsecond problem\n");
  // The settings key verbose adds the dump even when the settings key quiet
  // is true: quiet only hides the captured line.
  EXPECT_EQ(capture(failing, {"yard", "u", 10}, /*quiet=*/true, /*verbose=*/true),
            "quordata: webcam yard FAILED (exit 3): second problem\n"
            "quordata: webcam yard stderr:\nfirst problem\nsecond problem\n");

  // The shell kills itself, so there is no exit code and the word signal takes its place. Nothing
  // was written to standard error, which leaves the text after the colon empty.
  const std::string killed = script("killed.sh", "kill -KILL $$\n");
  EXPECT_EQ(capture(killed, {"porch", "u", 10}), "quordata: webcam porch FAILED (exit signal): \n");

  // A missing script is reported by timeout itself.
  const std::string missing = (dir.path() / "missing.sh").string();
  const std::string out = capture(missing, {"gate", "u", 10});
  // Only the start is compared, since the path and the system's reason follow.
  EXPECT_TRUE(
      out.starts_with("quordata: webcam gate FAILED (exit 127): timeout: failed to run "
                      "command"))
      << out;

  // The script writes an escape sequence that clears the screen and a bell. Both control bytes are
  // removed before logging, and the rest, [2J, stays as visible text.
  const std::string noisy = script("noisy.sh", "printf '\\033[2Jgone\\007\\n' >&2; exit 1\n");
  EXPECT_EQ(capture(noisy, {"x", "u", 10}), "quordata: webcam x FAILED (exit 1): [2Jgone\n");
}

// PATH holds only the scratch directory, where there is no timeout, so the launch itself fails.
// The message still names the script, although that file exists and is executable. The lambda ends
// the changed PATH before the result is compared.
TEST_F(Capture, TimeoutThatCannotStartIsALaunchFailure) {
  const std::string ok = script("ok.sh", "exit 0\n");
  const std::string out = [&] {
    const test::ScopedEnv path("PATH", dir.path().string());
    return capture(ok, {"yard", "u", 10});
  }();
  EXPECT_EQ(out,
            "quordata: webcam yard FAILED to launch '" + ok + "': No such file or directory\n");
}

// The workers inside the running daemon.
class Workers : public QuorDataTest {
 protected:
  void SetUp() override {
    // The base class sets up first; bin() is then created so that it can serve as a PATH entry
    // even while it is empty.
    QuorDataTest::SetUp();
    fs::create_directories(bin());
  }
  fs::path bin() const { return dir.path() / "bin"; }
  fs::path out() const { return dir.path() / "out"; }

  // Also creates out(), because the shell redirections and touch in these scripts do not create
  // directories.
  std::string script(const fs::path& path, const std::string& body) {
    fs::create_directories(out());
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  }
  // Records the command line of timeout in a file named after the camera, the script's first
  // argument, so parallel workers do not write over one another.
  std::string recorder(const fs::path& path) {
    return script(path,
                  "tr '\\0' ' ' < /proc/$PPID/cmdline > \"" + out().string() + "/$1.args\"\n");
  }

  // Daemons started in the same test share one daemon.err, so check a run's output before starting
  // the next.
  std::unique_ptr<Program> start(std::vector<std::string> args) {
    return std::make_unique<Program>(quordata_exe(), launch(std::move(args)),
                                     dir.path() / "daemon.err");
  }
};

// The cameras are listed out of order and with different intervals, so each time limit has to
// reach the right worker: 1 minute gives 60, 2 give 120, and the porch with the default 10 gives
// the capped 180.
TEST_F(Workers, OneWorkerPerCameraCapturesAtOnceAndStopsWithTheDaemon) {
  const std::string path = recorder(dir.path() / "capture.sh");
  write_config("latitude = 1\nlongitude = 2\nwebcam_script = " + path +
               "\nwebcam3 = porch http://u/3\nwebcam1 = yard http://u/1\n"
               "webcam1_interval = 1\nwebcam2 = gate http://u/2\nwebcam2_interval = 2\n");
  auto daemon = start({"--quiet"});
  // Four lines are the start message and one captured line per camera. A captured line follows the
  // end of its script, so the .args files are complete once they are there.
  ASSERT_TRUE(eventually([&] {
    return fs::exists(out() / "yard.args") && fs::exists(out() / "gate.args") &&
           fs::exists(out() / "porch.args") && lines_of(daemon->err()).size() >= 4;
  })) << daemon->err();
  EXPECT_EQ(read_text(out() / "yard.args"), "timeout 60 " + path + " yard http://u/1 ");
  EXPECT_EQ(read_text(out() / "gate.args"), "timeout 120 " + path + " gate http://u/2 ");
  EXPECT_EQ(read_text(out() / "porch.args"), "timeout 180 " + path + " porch http://u/3 ");

  // --quiet does not reach the workers; only the settings file's quiet does.
  auto lines = lines_of(daemon->err());
  ASSERT_EQ(lines.size(), 4u) << daemon->err();
  EXPECT_EQ(lines[0], "quordata: orchestrating 3 webcam(s) via " + path);
  // The workers run side by side and finish in any order, so only the first line has a fixed place
  // and the rest are sorted.
  std::sort(lines.begin() + 1, lines.end());
  EXPECT_EQ(lines[1], "quordata: webcam gate captured (0s)");
  EXPECT_EQ(lines[2], "quordata: webcam porch captured (0s)");
  EXPECT_EQ(lines[3], "quordata: webcam yard captured (0s)");

  // By now the workers are waiting out intervals of 1 to 10 minutes. Ending within 2.5 seconds
  // means that the signal has to cut those waits short.
  const auto sent = std::chrono::steady_clock::now();
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(seconds(10)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2500));
}

TEST_F(Workers, ACaptureInProgressDoesNotHoldUpTheStop) {
  const std::string slow =
      script(dir.path() / "slow.sh", "touch \"" + out().string() + "/started\"\nsleep 30\n");
  write_config("latitude = 1\nlongitude = 2\nquiet = true\nwebcam_script = " + slow +
               "\nwebcam1 = yard http://u/1\n");
  auto daemon = start({});
  // The script creates this file just before its sleep of 30 seconds, so the signal arrives while
  // a capture is running. Waiting for the script to end would break the 2.5 second limit below.
  ASSERT_TRUE(eventually([&] { return fs::exists(out() / "started"); }));
  const auto sent = std::chrono::steady_clock::now();
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(seconds(10)), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(2500));
  EXPECT_EQ(daemon->err(), "") << "settings quiet silences the workers and the main thread";
  EXPECT_FALSE(fs::exists(pid_file()));
}

TEST_F(Workers, TheDefaultScriptIsFoundOnceThroughPath) {
  write_config("latitude = 1\nlongitude = 2\nwebcam1 = yard http://u/1\n");

  // Not on PATH: a warning even with --quiet, and the fetches go on.
  extra_env["PATH"] = bin().string() + ":" + std::getenv("PATH");
  {
    // The block ends this daemon object before the script is created and the next daemon starts
    // with the same settings.
    auto daemon = start({"--quiet"});
    ASSERT_TRUE(eventually([&] { return fs::exists(data_file()); }));
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait(seconds(10)), 0);
    // The whole output is compared, so the warning must come once and nothing else may be logged.
    EXPECT_EQ(daemon->err(),
              "quordata: 1 webcam(s) configured but get-webcams.sh not found in PATH (set "
              "webcam_script)\n");
  }

  // On PATH: its full path is settled at start.
  const std::string path = recorder(bin() / "get-webcams.sh");
  auto daemon = start({"--quiet"});
  // The shell creates the file before tr has written into it.
  ASSERT_TRUE(eventually([&] {
    return fs::exists(out() / "yard.args") && !read_text(out() / "yard.args").empty();
  })) << daemon->err();
  // With no interval set, the default of 10 minutes gives the capped limit of 180.
  EXPECT_EQ(read_text(out() / "yard.args"), "timeout 180 " + path + " yard http://u/1 ");
  daemon->signal(SIGTERM);
  EXPECT_EQ(daemon->wait(seconds(10)), 0);
  // Only the first line is certain: the record can be there before the captured line is logged,
  // and the signal may come in between.
  EXPECT_TRUE(daemon->err().starts_with("quordata: orchestrating 1 webcam(s) via " + path + "\n"))
      << daemon->err();

  // A relative PATH entry is settled against the working directory at start.
  fs::remove(out() / "yard.args");
  extra_env["PATH"] = std::string("bin:") + std::getenv("PATH");
  auto relative = start({"--quiet"});
  ASSERT_TRUE(eventually([&] { return !read_text(out() / "yard.args").empty(); }))
      << relative->err();
  // The command must show the same absolute path as before, although PATH named only bin.
  EXPECT_EQ(read_text(out() / "yard.args"), "timeout 180 " + path + " yard http://u/1 ");
  relative->signal(SIGTERM);
  EXPECT_EQ(relative->wait(seconds(10)), 0);
}

}  // namespace
}  // namespace quor::data
