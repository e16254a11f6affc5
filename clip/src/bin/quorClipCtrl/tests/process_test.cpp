// quorClipCtrl run as a program against a stand-in daemon on a real socket:
// the order of its steps, its exit statuses and what it writes where.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip/src/client/tests/stand_in_daemon.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clip::ctrl {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using clip::test::StandInDaemon;
using quor::test::ExitStatus;
using quor::test::Home;
using quor::test::ProgramOptions;
using quor::test::RunResult;
using quor::test::TempDir;

constexpr std::string_view kUsageHead = "quorClipCtrl \u2014 interact with the quorClip daemon\n";

// Sets no home, so a test that needs a daemon names its socket with --socket.
RunResult ctrl(std::vector<std::string> args, std::optional<std::string> stdin_text = {}) {
  return quor::test::run(
      "quorClipCtrl", ProgramOptions{.args = std::move(args), .stdin_text = std::move(stdin_text)});
}

// Signal 0 is part of the comparison, so a client that was killed doesn't match.
ExitStatus exited(int code) {
  return ExitStatus{.code = code, .signal = 0};
}

TEST(CtrlProgram, UsageAndHelpNeverConnect) {
  TempDir dir("ctrl-usage");
  const std::string sock = (dir.path() / "d.sock").string();
  StandInDaemon daemon(sock, StandInDaemon::answer("{\"ok\":true}\n"));
  struct Case {
    std::vector<std::string> args;
    int code;
  };
  // Help and a missing command print the same text to standard error; the status tells them apart,
  // 0 when it was asked for and 1 when no command was given. In "--socket --help" the second word
  // counts as help, not as a path.
  const Case cases[] = {
      {{}, 1},
      {{"--help"}, 0},
      {{"--socket", sock, "list", "--help"}, 0},
      {{"--socket", "--help"}, 0},
      {{"--socket", sock, "--json"}, 1},
      {{"--socket", sock, "--limit", "5"}, 1},
  };
  for (const auto& c : cases) {
    const RunResult r = ctrl(c.args);
    EXPECT_EQ(r.status, exited(c.code)) << r.err;
    EXPECT_TRUE(r.err.starts_with(kUsageHead)) << r.err;
    EXPECT_EQ(r.out, "");
  }
  // The socket was there to be used, so zero connections shows that the usage check comes before
  // connecting.
  EXPECT_EQ(daemon.connections(), 0);
}

// Words are text: a byte string that is not UTF-8 is refused before
// anything else happens.
TEST(CtrlProgram, ArgumentsMustBeUtf8) {
  TempDir dir("ctrl-utf8");
  StandInDaemon daemon((dir.path() / "d.sock").string(), StandInDaemon::answer("{\"ok\":true}\n"));
  // Arguments are counted from the program name as 0: --socket is 1, its path 2, switch 3 and the
  // bad word 4. 0xE9 opens a three-byte sequence that the end of the word cuts off.
  const RunResult r = ctrl({"--socket", daemon.path(), "switch", "caf\xe9"});
  EXPECT_EQ(r.status, exited(1));
  EXPECT_EQ(r.err, "quorClipCtrl: argument 4 is not valid UTF-8\n");
  EXPECT_EQ(daemon.connections(), 0);
}

// Without a daemon every command ends with 2, whatever else is wrong with it.
TEST(CtrlProgram, NoDaemonIsStatusTwo) {
  TempDir dir("ctrl-down");
  const std::string missing = (dir.path() / "none.sock").string();
  const std::string base = dir.path().string() + "/";
  // Pads the path to exactly 108 bytes, the size of sun_path on Linux. With the terminator that is
  // one too many; 107 would fit. The base has to be shorter than 108, or the unsigned difference
  // wraps.
  const std::string too_long = base + std::string(108 - base.size(), 'x');
  struct Case {
    std::vector<std::string> args;
    std::string first_line;
  };
  const std::string no_file = "connect " + missing + ": No such file or directory (os error 2)";
  // The unknown command, the missing context and the bad limit would each be a usage error. The
  // request is built after connecting, so the failed connection is what gets reported.
  const Case cases[] = {
      {{"--socket", missing, "current"}, no_file},
      {{"--socket", missing, "subscribe"}, no_file},
      {{"--socket", missing, "switch"}, no_file},
      {{"--socket", missing, "list", "--limit", "five"}, no_file},
      {{"--socket", too_long, "current"},
       "connect " + too_long + ": path must be shorter than SUN_LEN"},
  };
  for (const auto& c : cases) {
    const RunResult r = ctrl(c.args);
    EXPECT_EQ(r.status, exited(2));
    EXPECT_EQ(r.err, "quorClipCtrl: " + c.first_line + "\nIs quorClip running?\n");
    EXPECT_EQ(r.out, "");
  }
}

// The socket is its owner's alone (0600): another user's connect is refused
// by the file mode, and that is no daemon missing.
TEST(CtrlProgram, AnotherUsersSocketIsPermissionDenied) {
  // Changing to another uid takes root.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the client as another user";
  TempDir dir("ctrl-perm");
  // Mode 0711 lets the other user pass through the directory to the socket. Without it the
  // directory would refuse first, and the socket's own mode would not be tested.
  fs::permissions(dir.path(),
                  fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const std::string path = (dir.path() / "quorClip.sock").string();
  StandInDaemon daemon(path, StandInDaemon::answer("{\"ok\":true}\n"));
  // Connecting to a Unix socket needs write permission on it, which 0600 gives to the owner.
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  // Gives a uid from 3000000 to 3999999; pid 1234 becomes 3001234. It is neither the owner nor
  // root, who would pass the mode check.
  const std::string uid = std::to_string(3000000 + ::getpid() % 1000000);
  const RunResult r = quor::test::run(
      "/usr/bin/setpriv",
      {.args = {"--reuid=" + uid, "--regid=" + uid, "--clear-groups",
                quor::test::bin_path("quorClipCtrl").string(), "--socket", path, "current"}});
  // The status is 2, as for a missing daemon, but the message has no "Is quorClip running?", since
  // something does own the socket.
  EXPECT_EQ(r.status, exited(2));
  EXPECT_EQ(r.err, "quorClipCtrl: connect " + path +
                       ": permission denied: the socket belongs to another user\n");
  EXPECT_EQ(daemon.connections(), 0);
}

// One run of the client against one prepared answer. An empty request means that the client
// connected and closed without sending a line.
struct Exchange {
  std::vector<std::string> args;  // after --socket PATH
  std::string reply;              // what the daemon answers
  std::string request;            // the line it must have read
  int code;
  std::string out;
  std::string err;
};

void run_exchanges(const std::vector<Exchange>& cases) {
  TempDir dir("ctrl-exchange");
  int n = 0;
  for (const auto& c : cases) {
    std::string words;
    for (const auto& w : c.args) words += "[" + w + "]";
    SCOPED_TRACE(words);
    // A daemon and socket of its own for each case, so requests() starts empty and entry 0 belongs
    // to this case.
    StandInDaemon daemon((dir.path() / fmt::format("{}.sock", n++)).string(),
                         StandInDaemon::answer(c.reply));
    std::vector<std::string> args{"--socket", daemon.path()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const RunResult r = ctrl(args);
    EXPECT_EQ(r.status, exited(c.code)) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    // A connection closed without a request is recorded too, as an empty string. A size of 1
    // therefore shows that the client connected once, even for a usage error. On a mismatch the
    // ASSERT ends the loop, as entry 0 might not exist.
    ASSERT_EQ(daemon.requests().size(), 1u);
    EXPECT_EQ(daemon.requests()[0], c.request);
  }
}

TEST(CtrlProgram, EveryCommandAgainstTheDaemon) {
  // The reply to get has no line break, so the end of the connection ends a reply as well. The
  // escape in the list preview is decoded and then shown as U+FFFD. The last case drops the
  // unknown member zzz from the JSON output.
  run_exchanges({
      {{"current"},
       "{\"ok\":true,\"active\":\"regular\"}\n",
       "{\"op\":\"current\"}\n",
       0,
       "regular\n",
       ""},
      {{"switch", "work", "extra"},
       "{\"ok\":true,\"active\":\"work\"}\n",
       "{\"op\":\"switch\",\"context\":\"work\"}\n",
       0,
       "",
       "active context: work\n"},
      {{"contexts"},
       "{\"ok\":true,\"contexts\":[{\"name\":\"regular\",\"item_count\":3,\"max_items\":100,"
       "\"persist\":true,\"active\":true}]}\n",
       "{\"op\":\"contexts\"}\n",
       0,
       "*  regular                 3/100   persist=yes\n",
       ""},
      {{"list", "--limit", "2"},
       "{\"ok\":true,\"items\":[{\"id\":\"a1\",\"preview\":\"he\\u001bllo\",\"size\":5,\"ts\":1}]}"
       "\n",
       "{\"op\":\"list\",\"context\":null,\"limit\":2}\n",
       0,
       "  1  a1       5B  he\uFFFDllo\n",
       ""},
      {{"get", "secret"},
       "{\"ok\":true,\"value\":\"abc\"}",
       "{\"op\":\"get\",\"context\":\"secret\"}\n",
       0,
       "abc",
       ""},
      {{"paste", "regular", "2"},
       "{\"ok\":true}\n",
       "{\"op\":\"paste\",\"context\":\"regular\",\"id\":\"2\"}\n",
       0,
       "",
       ""},
      {{"clear", "scratch"},
       "{\"ok\":true}\n",
       "{\"op\":\"clear\",\"context\":\"scratch\"}\n",
       0,
       "",
       ""},
      {{"push", "regular", "a  b", "c"},
       "{\"ok\":true,\"head\":\"0badcafe\"}\n",
       "{\"op\":\"push\",\"context\":\"regular\",\"value\":\"a  b c\"}\n",
       0,
       "",
       ""},
      {{"reload"}, "{\"ok\":true}\n", "{\"op\":\"reload\"}\n", 0, "", ""},
      {{"quit"}, "{\"ok\":true}\n", "{\"op\":\"quit\"}\n", 0, "", ""},
      {{"--json", "paste", "regular", "1"},
       "{\"ok\":true,\"zzz\":[1,{}]}\n",
       "{\"op\":\"paste\",\"context\":\"regular\",\"id\":\"1\"}\n",
       0,
       "{\"ok\":true}\n",
       ""},
  });
}

TEST(CtrlProgram, FailuresAfterConnecting) {
  const std::string current = "{\"op\":\"current\"}\n";
  // The connection was made in all of these, so the status is 1 and never 2. A refusal without
  // text or code is shown as "error (unknown)". The column in a parse message counts from 1:
  // {"ok":true} is 11 characters long, so what trails it starts at column 12.
  run_exchanges({
      // Usage errors close the connection without a request.
      {{"paste", "regular"}, "", "", 1, "", "quorClipCtrl: usage: paste <context> <id|N>\n"},
      {{"subscribe"}, "", "", 1, "", "quorClipCtrl: unknown command: subscribe\n"},
      {{"list", "--limit", "five", "regular"},
       "",
       "",
       1,
       "",
       "quorClipCtrl: invalid --limit value 'five': expected an unsigned number\n"},
      // Replies that say no, or say nothing useful.
      {{"switch", "nope"},
       "{\"ok\":false,\"error\":\"nope\",\"code\":\"no_such_context\"}\n",
       "{\"op\":\"switch\",\"context\":\"nope\"}\n",
       1,
       "",
       "quorClipCtrl: nope (no_such_context)\n"},
      {{"current"}, "{\"ok\":false}\n", current, 1, "", "quorClipCtrl: error (unknown)\n"},
      {{"current"}, "", current, 1, "", "quorClipCtrl: daemon closed the connection\n"},
      {{"current"},
       " \n",
       current,
       1,
       "",
       "quorClipCtrl: EOF while parsing a value at line 1 column 0\n"},
      {{"current"},
       "{\"ok\":true}{\"ok\":true}\n",
       current,
       1,
       "",
       "quorClipCtrl: trailing characters at line 1 column 12\n"},
  });
}

TEST(CtrlProgram, DefaultSocketUnderTheRuntimeDirectory) {
  Home home;
  // The client gets no --socket here. It has to arrive at this same path from the runtime
  // directory of the home.
  StandInDaemon daemon((home.runtime_dir() / "quorClip.sock").string(),
                       StandInDaemon::answer("{\"ok\":true,\"active\":\"regular\"}\n"));
  const RunResult r =
      quor::test::run("quorClipCtrl", ProgramOptions{.args = {"current"}, .home = &home});
  EXPECT_EQ(r.status, exited(0)) << r.err;
  EXPECT_EQ(r.out, "regular\n");
}

TEST(CtrlProgram, PushFromStandardInput) {
  TempDir dir("ctrl-push");
  StandInDaemon daemon((dir.path() / "d.sock").string(), StandInDaemon::answer("{\"ok\":true}\n"));
  // Ends inside the opened value string; the expected lines below add the text and close it.
  const std::string head = "{\"op\":\"push\",\"context\":\"regular\",\"value\":\"";

  // The option stands between the command and its context and is still taken out. The line break
  // of the input is escaped in the request, which therefore stays one line.
  RunResult r = ctrl({"push", "--socket", daemon.path(), "regular"}, "a\n");
  EXPECT_EQ(r.status, exited(0)) << r.err;
  // Exactly 16 MiB is taken whole.
  r = ctrl({"--socket", daemon.path(), "push", "regular"}, std::string(16 << 20, 'x'));
  EXPECT_EQ(r.status, exited(0)) << r.err;
  // One daemon serves every run in this test, so the entries follow the order of the runs.
  const auto requests = daemon.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0], head + "a\\n\"}\n");
  // The limit counts the bytes of the input, 16 << 20 or 16777216, so the request line around them
  // may be longer.
  EXPECT_EQ(requests[1], head + std::string(16 << 20, 'x') + "\"}\n");

  // Beyond that nothing is sent, and the run says why.
  r = ctrl({"--socket", daemon.path(), "push", "regular"}, std::string(20 << 20, 'x'));
  EXPECT_EQ(r.status, exited(1));
  EXPECT_EQ(r.err,
            "quorClipCtrl: stdin: input is longer than 16777216 bytes, the most push sends; "
            "nothing was sent\n");
  // 0xFF and 0xFE occur nowhere in valid UTF-8.
  r = ctrl({"--socket", daemon.path(), "push", "regular"}, std::string("\xff\xfe"));
  EXPECT_EQ(r.status, exited(1));
  EXPECT_EQ(r.err, "quorClipCtrl: stdin: stream did not contain valid UTF-8\n");
  // Four runs, four connections. The client connects before it reads standard input, so the two
  // refused texts leave empty entries and not missing ones.
  EXPECT_EQ(daemon.requests().size(), 4u);
  EXPECT_EQ(daemon.requests()[2], "");
  EXPECT_EQ(daemon.requests()[3], "");
}

// A daemon that accepts and then says nothing holds a run for the receive
// time-out only.
TEST(CtrlProgram, SilentDaemonTimesOut) {
  TempDir dir("ctrl-silent");
  StandInDaemon daemon((dir.path() / "d.sock").string(), [](StandInDaemon& d, int fd) {
    // Takes the request first, so that the client gets as far as waiting for its reply.
    d.read_request(fd);
    char buffer[64];
    // Holds the connection open until the client closes it, when read returns 0. Returning at once
    // would let the client see a closed connection instead of silence.
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
  });
  // The 20 seconds bound the whole run and must stay longer than the client's own time-out, or the
  // harness would end it first.
  const RunResult r = quor::test::run(
      "quorClipCtrl", ProgramOptions{.args = {"--socket", daemon.path(), "current"}}, 20s);
  EXPECT_EQ(r.status, exited(1));
  // Error 11 is EAGAIN, which a read on a blocking socket returns when its receive time-out runs
  // out. The status is 1 because the connection itself worked.
  EXPECT_EQ(r.err, "quorClipCtrl: read: Resource temporarily unavailable (os error 11)\n");
}

// A daemon that takes the connection but reads nothing: a push larger than
// the socket buffers ends after the idle wait instead of hanging the run.
TEST(CtrlProgram, DaemonThatStopsReadingEndsThePush) {
  TempDir dir("ctrl-stuck");
  StandInDaemon daemon((dir.path() / "d.sock").string(), [](StandInDaemon&, int fd) {
    // Waits for the client to close without asking for POLLIN, so arriving data neither wakes it
    // nor gets read and the socket buffers stay full. Its 30 seconds outlast the 20 given to the
    // run, so the daemon's side is not the one to give up.
    pollfd p{.fd = fd, .events = POLLRDHUP, .revents = 0};
    (void)::poll(&p, 1, 30000);
  });
  // 8 << 20 bytes is below the 16 MiB limit, so the push is sent and not refused, yet it is far
  // more than the socket buffers hold.
  const RunResult r =
      quor::test::run("quorClipCtrl",
                      ProgramOptions{.args = {"--socket", daemon.path(), "push", "regular"},
                                     .stdin_text = std::string(8 << 20, 'x')},
                      20s);
  EXPECT_EQ(r.status, exited(1));
  EXPECT_EQ(r.err, "quorClipCtrl: write: Resource temporarily unavailable (os error 11)\n");
}

// The value of `get` that cannot be written out is a failure, not status 0.
TEST(CtrlProgram, UnwritableOutputIsAnError) {
  TempDir dir("ctrl-full");
  StandInDaemon daemon((dir.path() / "d.sock").string(),
                       StandInDaemon::answer("{\"ok\":true,\"value\":\"abc\"}\n"));
  // Spawned directly, because standard output has to go to a chosen file here instead of being
  // captured.
  quor::test::SpawnSpec spec;
  spec.argv = {quor::test::bin_path("quorClipCtrl").string(), "--socket", daemon.path(), "get"};
  spec.env = quor::test::current_environment();
  // On Linux each write to /dev/full fails with ENOSPC, error 28, as on a full disk.
  spec.stdout_path = "/dev/full";
  spec.stderr_path = dir.path() / "err";
  const pid_t pid = quor::test::spawn(spec);
  auto status = quor::test::wait_exit(pid, quor::test::kDefaultTimeout);
  // Done before the ASSERT, which may leave the test, so that a client that hangs is not left
  // running.
  quor::test::terminate(pid, false, 1s);
  // Holds no status if the client did not end in time, so it is checked before it is dereferenced.
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, exited(1));
  EXPECT_EQ(dir.read("err"), "quorClipCtrl: stdout: No space left on device (os error 28)\n");
}

}  // namespace
}  // namespace quor::clip::ctrl
