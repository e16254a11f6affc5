// quorClip as a user starts it: a real X server, the real socket, xclip as
// the other clipboard client.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <thread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clip::test {
namespace {

namespace fs = std::filesystem;
using quor::test::ExitStatus;
using quor::test::Home;
using quor::test::Program;
using quor::test::ProgramOptions;
using quor::test::wait_until;

// The status is that of the path itself, not of a link's target, so a dangling link also counts as
// existing and a leftover cannot hide behind one.
bool exists(const std::string& path) {
  return fs::exists(fs::symlink_status(path));
}

// Gives the test's home to `uid`, for a daemon that runs as that user.
void hand_home_to(Home& home, uid_t uid) {
  // The iterator visits what lies below the home but not the home itself, which is why that gets
  // its own chown afterwards. A failed ASSERT here returns from this helper only; the calling test
  // goes on.
  for (const auto& entry : fs::recursive_directory_iterator(home.path()))
    ASSERT_EQ(::lchown(entry.path().c_str(), uid, uid), 0);
  ASSERT_EQ(::chown(home.path().c_str(), uid, uid), 0);
}

// Each test gets a fresh fixture object and with it a home of its own, so histories, state and
// sockets do not carry over. The Program objects live in the test bodies and are therefore
// destroyed before the home they run in.
class Daemon : public ::testing::Test {
 protected:
  void SetUp() override { quor::test::x_server(); }

  std::string socket_path(Home& h) const { return (h.runtime_dir() / "quorClip.sock").string(); }
  std::string socket_path() { return socket_path(home); }

  // Started and listening.
  std::unique_ptr<Program> start(std::vector<std::string> args = {"--verbose"}, Home* h = nullptr) {
    // A null home means the fixture's own; the address check below uses the same choice, so a
    // caller with a second home must also pass it to socket_path().
    Home& where = h ? *h : home;
    auto p = std::make_unique<Program>("quorClip",
                                       ProgramOptions{.args = std::move(args), .home = &where});
    // A connection that succeeds is the sign of readiness, since a stale socket file could exist
    // without a daemon. The daemon claims its socket before it connects to X, so a test that
    // depends on the restored clipboard must also wait for the listening line. EXPECT is used
    // because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(wait_until([&] { return Client(socket_path(where)).connected(); }))
        << p->stderr_text();
    return p;
  }

  // Each call opens a connection of its own and drops it after the reply. A subscription needs a
  // Client that the test keeps.
  std::string ask(std::string_view request) { return Client(socket_path()).ask(request); }

  // What a paste in another application would get.
  quor::test::RunResult xclip_out() {
    return quor::test::run("/usr/bin/xclip", {.args = {"-o", "-selection", "clipboard"}});
  }

  Home home;
};

TEST_F(Daemon, AFreshDaemonServesItsDefaultsAndQuitsLeavingNoSocket) {
  auto daemon = start();
  EXPECT_TRUE(daemon->wait_for_stderr("quorClip: listening on " + socket_path() + "\n"));
  struct stat st {};
  // lstat looks at the path itself, so a link to a socket would fail the type check that follows.
  ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
  EXPECT_TRUE(S_ISSOCK(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0600u);

  // The whole reply is compared, which fixes the contexts a home without a config file gets, their
  // order and their limits. The first one is active.
  EXPECT_EQ(ask(R"({"op":"contexts"})"),
            R"({"ok":true,"contexts":[)"
            R"({"name":"scratch","item_count":0,"max_items":50,"persist":false,"active":true},)"
            R"({"name":"regular","item_count":0,"max_items":200,"persist":true,"active":false},)"
            R"({"name":"secret","item_count":0,"max_items":5,"persist":false,"active":false}]})");
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"scratch"})");

  Client quitter(socket_path());
  EXPECT_EQ(quitter.ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_TRUE(quitter.closed());
  // The exit is awaited before the path is looked at: the daemon joins its listener, which removes
  // the file, before it returns from main.
  EXPECT_EQ(daemon->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_FALSE(exists(socket_path()));
  EXPECT_TRUE(daemon->stderr_text().ends_with("quorClip: exiting\n")) << daemon->stderr_text();
}

TEST_F(Daemon, PushPasteAndClearReachTheRealClipboard) {
  auto daemon = start();
  // The first 18 characters are the fixed part of the reply up to the colon after "head"; the id
  // behind them differs from run to run.
  EXPECT_EQ(ask(R"({"op":"push","context":"scratch","value":"first"})").substr(0, 18),
            R"({"ok":true,"head":)");
  ask(R"({"op":"push","context":"scratch","value":"second"})");
  EXPECT_EQ(xclip_out().out, "second");
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"scratch","head":"second"})");

  // The id "2" is a position counted from the newest item: after the two pushes, 1 is "second" and
  // 2 is "first".
  EXPECT_EQ(ask(R"({"op":"paste","context":"scratch","id":"2"})"), R"({"ok":true})");
  EXPECT_EQ(xclip_out().out, "first");
  // Pasting does not reorder the history.
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true,"value":"second"})");

  // A push to another context leaves CLIPBOARD alone.
  ask(R"({"op":"push","context":"regular","value":"elsewhere"})");
  EXPECT_EQ(xclip_out().out, "first");

  EXPECT_EQ(ask(R"({"op":"clear","context":"scratch"})"), R"({"ok":true})");
  // xclip exits with a failure when the selection has no owner, so the status tells an empty
  // clipboard from an empty text.
  EXPECT_NE(xclip_out().status.code, 0)
      << "nobody owns CLIPBOARD after clearing the active context";
}

TEST_F(Daemon, ACopyElsewhereIsAnnouncedAndKeptAfterItsOwnerExits) {
  auto daemon = start();
  Client sub(socket_path());
  // The reply is read before xclip starts. Without that the copy could be captured before the
  // subscription exists, and its event would never reach this client.
  ASSERT_EQ(sub.ask(R"({"op":"subscribe"})"), R"({"ok":true})");
  {
    // With -quiet xclip stays in the foreground, so this Program is the selection's owner itself
    // and the end of the block ends that ownership.
    Program xclip("/usr/bin/xclip", {.args = {"-quiet", "-selection", "clipboard", "-i"},
                                     .stdin_text = "copied text"});
    const auto event = sub.line();
    ASSERT_TRUE(event) << daemon->stderr_text();
    EXPECT_TRUE(event->starts_with(R"({"event":"copy","context":"scratch","id":")")) << *event;
    // The id in the middle is unpredictable, so only both ends of the event are compared. The size
    // counts the text alone: 6 + 1 + 4 = 11 for "copied text".
    EXPECT_TRUE(event->ends_with(R"(","preview":"copied text","size":11})")) << *event;
  }
  // xclip is gone; the daemon took CLIPBOARD over.
  EXPECT_TRUE(wait_until([&] { return xclip_out().out == "copied text"; }));
}

// Idle, every thread sleeps: the X loop, the listener and the signal
// watcher until something happens, housekeeping until the next expiry (a
// minute when no context has a ttl). A loop that looked every 50 or 100 ms
// would wake about forty times a second. After the quiet a copy is still
// captured, a list answered and quit obeyed at once.
TEST_F(Daemon, IdleThreadsSleepAndStillAnswerAtOnce) {
  auto daemon = start();
  // Start-up wakes the threads as well; this second keeps that out of the measurement.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  const std::uint64_t before = daemon->wakeups();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  // The bound covers all threads over three seconds. A single loop looking every 100 ms would
  // already add about 30.
  EXPECT_LE(daemon->wakeups() - before, 4u);

  Client sub(socket_path());
  ASSERT_EQ(sub.ask(R"({"op":"subscribe"})"), R"({"ok":true})");
  Program xclip("/usr/bin/xclip", {.args = {"-quiet", "-selection", "clipboard", "-i"},
                                   .stdin_text = "after the quiet"});
  // The event arrives once the copy has been committed, so the list asked for next must contain it
  // without further waiting.
  ASSERT_TRUE(sub.line()) << daemon->stderr_text();
  EXPECT_NE(ask(R"({"op":"list"})").find("after the quiet"), std::string::npos);
  EXPECT_EQ(ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_EQ(daemon->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_FALSE(exists(socket_path()));
}

TEST_F(Daemon, ExpiryAndAutoWipeEventsArriveInOrder) {
  // A config file with sections replaces the default contexts, and the first section, work, starts
  // as the active one; the first switch event below relies on that.
  home.write(".config/quorClipboard/config",
             "[work]\n[brief]\nttl = 1\n[secret]\nauto_wipe = switch_away\n");
  auto daemon = start();
  Client sub(socket_path());
  ASSERT_EQ(sub.ask(R"({"op":"subscribe"})"), R"({"ok":true})");

  ask(R"({"op":"push","context":"brief","value":"short-lived"})");
  auto copy = sub.line();
  // Every event has to be read in turn, because line() would otherwise hand this copy event to the
  // eviction check.
  ASSERT_TRUE(copy);
  // Items live one second and go within the second after; the guard is for
  // a loaded machine, not the expected wait.
  const auto evicted = sub.line(std::chrono::seconds(30));
  ASSERT_TRUE(evicted) << daemon->stderr_text();
  EXPECT_TRUE(evicted->starts_with(R"({"event":"evict","context":"brief","id":")")) << *evicted;
  EXPECT_TRUE(evicted->ends_with(R"(","reason":"ttl"})")) << *evicted;
  EXPECT_TRUE(daemon->wait_for_stderr("quorClip: TTL evicted 1 item(s)\n"));

  ASSERT_EQ(ask(R"({"op":"switch","context":"secret"})"), R"({"ok":true,"active":"secret"})");
  EXPECT_EQ(sub.line(), R"({"event":"switch","from":"work","to":"secret"})");
  // Holds the ids newest first, each inserted at the front: after pw1 and pw2 it is pw2, pw1, the
  // order in which the wipe reports them.
  std::vector<std::string> ids;
  for (const char* value : {"pw1", "pw2"}) {
    const std::string reply =
        ask(std::string(R"({"op":"push","context":"secret","value":")") + value + "\"}");
    // Offset 19 is the 18-character prefix plus the opening quote; the id itself is eight
    // characters long.
    ids.insert(ids.begin(), reply.substr(19, 8));  // {"ok":true,"head":"XXXXXXXX"}
    ASSERT_TRUE(sub.line());                       // its copy event
  }
  // Leaving secret triggers its wipe. Subscribers see one evict for each item, then the wipe, then
  // the switch, and the reads below depend on exactly this order.
  ASSERT_EQ(ask(R"({"op":"switch","context":"work"})"), R"({"ok":true,"active":"work"})");
  for (const std::string& id : ids)
    EXPECT_EQ(sub.line(),
              R"({"event":"evict","context":"secret","id":")" + id + R"(","reason":"auto_wipe"})");
  EXPECT_EQ(sub.line(), R"({"event":"wipe","context":"secret"})");
  EXPECT_EQ(sub.line(), R"({"event":"switch","from":"secret","to":"work"})");
}

TEST_F(Daemon, TheActiveContextsNewestItemIsPasteableFromTheStart) {
  // The context other comes first and would be active by default, so only state.json can make keep
  // the active one.
  home.write(".config/quorClipboard/config", "[other]\n[keep]\npersist = true\n");
  home.write(".local/share/quorClipboard/state.json", R"({"active":"keep"})");
  // A history file is in order of age with the newest item on its last line, so the second entry
  // is the one to be served.
  home.write(".local/share/quorClipboard/contexts/keep.jsonl",
             R"({"id":"00000001","ts":1,"mime":"text/plain;charset=utf-8",)"
             R"("targets":{"UTF8_STRING":{"text":"older"}}})"
             "\n"
             R"({"id":"00000002","ts":2,"mime":"text/plain;charset=utf-8",)"
             R"("targets":{"UTF8_STRING":{"text":"from the last run"}}})"
             "\n");
  auto daemon = start();
  // The connection that start() waits for can succeed before X is set up. The daemon logs this
  // line after it has served the restored item, so xclip must not run earlier.
  ASSERT_TRUE(daemon->wait_for_stderr("quorClip: listening on "));
  EXPECT_EQ(xclip_out().out, "from the last run");
}

TEST_F(Daemon, ASecondInstanceStopsBeforeTouchingTheClipboard) {
  auto first = start({});
  ask(R"({"op":"push","context":"scratch","value":"from the first"})");
  ASSERT_EQ(xclip_out().out, "from the first");

  // Had the second one connected to X, it would have served its own last item.
  Home other;
  other.write(".config/quorClipboard/config", "[keep]\npersist = true\n");
  other.write(".local/share/quorClipboard/contexts/keep.jsonl",
              R"({"id":"0000beef","ts":1,"mime":"text/plain;charset=utf-8",)"
              R"("targets":{"UTF8_STRING":{"text":"from the second"}}})"
              "\n");
  // The second daemon has its own home and so gets its own state directory lock; it is the claim
  // on the first one's socket that stops it.
  const auto second =
      quor::test::run("quorClip", {.args = {"--socket", socket_path()}, .home = &other});
  EXPECT_EQ(second.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(second.err,
            "Error: \"another quorClip appears to be running (" + socket_path() + " is live)\"\n");

  EXPECT_EQ(xclip_out().out, "from the first");
  // A start that fails on a live socket must leave the file alone, or the first daemon would
  // become unreachable.
  EXPECT_TRUE(exists(socket_path()));
  EXPECT_EQ(ask(R"({"op":"get"})"), R"({"ok":true,"value":"from the first"})");
  EXPECT_TRUE(first->running());
}

TEST_F(Daemon, AStartAfterAKillReplacesTheStaleSocket) {
  auto first = start();
  // SIGKILL cannot be handled, so no shutdown code runs and the socket file stays behind, as the
  // two checks below confirm before the real test begins.
  first->signal(SIGKILL);
  ASSERT_TRUE(first->wait_exit());
  ASSERT_TRUE(exists(socket_path()));
  ASSERT_FALSE(Client(socket_path()).connected());

  auto second = start();
  EXPECT_TRUE(second->wait_for_stderr("quorClip: listening on "));
  EXPECT_EQ(ask(R"({"op":"current"})"), R"({"ok":true,"active":"scratch"})");
}

TEST_F(Daemon, ARemovedRuntimeDirectoryIsMadeAgainAndNoSecondDaemonSharesTheHistory) {
  auto first = start();
  ask(R"({"op":"push","context":"regular","value":"before"})");
  // Moved aside in one step, then removed: the daemon makes the directory
  // again as soon as it sees it gone, which must not race the removal.
  const fs::path gone = home.path() / "run.gone";
  fs::rename(home.runtime_dir(), gone);
  fs::remove_all(gone);
  ASSERT_TRUE(first->wait_for_stderr("quorClip: " + socket_path() +
                                     " was removed; listening on it again\n"))
      << first->stderr_text();
  ASSERT_TRUE(wait_until([&] { return Client(socket_path()).connected(); }));
  // The directory made again must be as private as before: exactly 0700, whatever the umask.
  EXPECT_EQ(fs::status(home.runtime_dir()).permissions(), fs::perms::owner_all);
  EXPECT_EQ(ask(R"({"op":"get","context":"regular"})"), R"({"ok":true,"value":"before"})");

  // A second daemon on the same state directory is refused whatever its
  // socket, and a start on the same socket hears of the first.
  const fs::path state = home.path() / ".local/share/quorClipboard";
  // The state directory's lock is refused first. Nothing answers at other.sock, so the lock's own
  // error is reported; for the start on the usual socket a daemon answers, and the message names
  // that socket instead.
  const auto elsewhere = quor::test::run(
      "quorClip", {.args = {"--socket", (home.path() / "other.sock").string()}, .home = &home});
  EXPECT_EQ(elsewhere.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(elsewhere.err, "Error: \"another quorClip is using " + state.string() + "\"\n");
  const auto same = quor::test::run("quorClip", {.home = &home});
  EXPECT_EQ(same.err,
            "Error: \"another quorClip appears to be running (" + socket_path() + " is live)\"\n");

  ask(R"({"op":"push","context":"regular","value":"after"})");
  EXPECT_EQ(Client(socket_path()).ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_EQ(first->wait_exit(), (ExitStatus{.code = 0, .signal = 0})) << first->stderr_text();
  EXPECT_FALSE(exists(socket_path()));
  const std::string history = home.read(".local/share/quorClipboard/contexts/regular.jsonl");
  // One line for each push, "before" and "after": the loss of the directory neither dropped an
  // item nor wrote one twice.
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 2) << history;
}

TEST_F(Daemon, ASocketPathThatCannotBeMadeAgainEndsTheDaemonWithAFailure) {
  auto daemon = start({});
  // The directory and a file swap places in one step, so the daemon never
  // finds the path free to make again.
  home.write("run.file", "a file where the directory was");
  // RENAME_EXCHANGE swaps the two names atomically. Afterwards "run" is a regular file, so no
  // directory can be made there and no socket bound below it.
  ASSERT_EQ(::renameat2(AT_FDCWD, (home.path() / "run.file").c_str(), AT_FDCWD,
                        home.runtime_dir().c_str(), RENAME_EXCHANGE),
            0)
      << std::strerror(errno);
  // The shutdown is still an orderly one; the status 1 comes from the exit status that the
  // daemon's shared state carries to the end of daemon_main.
  EXPECT_EQ(daemon->wait_exit(), (ExitStatus{.code = 1, .signal = 0})) << daemon->stderr_text();
  EXPECT_NE(daemon->stderr_text().find("quorClip: " + socket_path() +
                                       " was removed and cannot be made again: "),
            std::string::npos)
      << daemon->stderr_text();
  EXPECT_EQ(home.read("run"), "a file where the directory was");
}

TEST_F(Daemon, AContextThatCannotBeSavedWorksInMemoryAndIsNamedOnce) {
  // Neither name works as a file name: one contains a separator, the other means the parent
  // directory. Used as they are, they would lead to paths outside the contexts directory's flat
  // layout.
  home.write(".config/quorClipboard/config", "[a/b]\npersist = true\n[..]\npersist = true\n");
  auto daemon = start({});
  ask(R"({"op":"push","context":"a/b","value":"kept"})");
  EXPECT_EQ(ask(R"({"op":"get","context":"a/b"})"), R"({"ok":true,"value":"kept"})");
  EXPECT_EQ(ask(R"({"op":"contexts"})"),
            R"({"ok":true,"contexts":[)"
            R"({"name":"a/b","item_count":1,"max_items":100,"persist":true,"active":true},)"
            R"({"name":"..","item_count":0,"max_items":100,"persist":true,"active":false}]})");
  EXPECT_EQ(Client(socket_path()).ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_EQ(daemon->wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  // The whole output is compared after the exit, so a repeated warning, for instance at the push,
  // would fail here. The warnings precede the listening line because the store is loaded before
  // the socket is claimed.
  EXPECT_EQ(daemon->stderr_text(),
            "quorClip: context 'a/b' will not be saved: its name cannot be a file name\n"
            "quorClip: context '..' will not be saved: its name cannot be a file name\n"
            "quorClip: listening on " +
                socket_path() + "\nquorClip: exiting\n");
  EXPECT_FALSE(exists((home.path() / ".local/share/quorClipboard/contexts/a").string()));
}

TEST_F(Daemon, SomethingElseAtTheSocketPathIsNotRemoved) {
  home.write("run/quorClip.sock", "not a socket");
  const auto run = quor::test::run("quorClip", {.home = &home});
  EXPECT_EQ(run.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(run.err, "Error: \"IPC server: " + socket_path() +
                         " exists and is not a socket; quorClip will not remove it\"\n");
  // The refused start must leave the file's content as it was, not just its name.
  EXPECT_EQ(home.read("run/quorClip.sock"), "not a socket");
}

// Without XDG_RUNTIME_DIR the socket goes to /tmp/quorClip-UID, where
// anybody could have made the directory first. The daemon runs as a user id
// of its own here, so that the directory is this test's alone.
TEST_F(Daemon, TheTmpFallbackDirectoryMustBePrivate) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the daemon as another user";
  // The pid spreads parallel runs over ids from 3000000 to 3999999; pid 1234567 gives 3234567. The
  // thread limit test starts at 4000000, so the two ranges do not meet.
  const uid_t uid = 3000000 + static_cast<uid_t>(::getpid() % 1000000);
  const fs::path dir = "/tmp/quorClip-" + std::to_string(uid);
  const std::string socket = (dir / "quorClip.sock").string();
  // Declared before any daemon, so it is destroyed after them, also when an ASSERT leaves the test
  // early. The error_code overload keeps the destructor from throwing.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(dir, ignored);
    }
  } cleanup{dir};
  fs::remove_all(dir);
  hand_home_to(home, uid);
  const std::string id = std::to_string(uid);
  // setpriv replaces itself with the daemon, so the signal sent below and the exit status read are
  // the daemon's own.
  const ProgramOptions as_user{.args = {"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                        quor::test::bin_path("quorClip").string(), "--quiet"},
                               .unset_env = {"XDG_RUNTIME_DIR"},
                               .home = &home};

  {
    Program daemon("/usr/bin/setpriv", as_user);
    ASSERT_TRUE(wait_until([&] { return exists(socket); })) << daemon.stderr_text();
    struct stat st {};
    ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(st.st_uid, uid);
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // We are root, so the file mode does not keep us out; the peer check does.
    Client root(socket);
    // Connecting succeeds because the kernel queues the connection before the daemon looks at the
    // peer; the refusal shows only as a close without any reply.
    ASSERT_TRUE(root.connected());
    root.send("{\"op\":\"current\"}\n");
    EXPECT_TRUE(root.closed());
    EXPECT_FALSE(root.line(100ms));
    daemon.signal(SIGTERM);
    EXPECT_EQ(daemon.wait_exit(), (ExitStatus{.code = 0, .signal = 0})) << daemon.stderr_text();
    EXPECT_FALSE(exists(socket));
  }

  struct Case {
    mode_t mode;
    uid_t owner;
    std::string error;
  };
  // Each case breaks one rule and keeps the other: the right owner with an open mode, then a
  // private mode with the wrong owner.
  const Case cases[] = {
      {0755, uid, "socket directory " + dir.string() + " has mode 0755; it must be private (0700)"},
      {0700, 0, "socket directory " + dir.string() + " belongs to uid 0, not to uid " + id},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir);
    ASSERT_TRUE(fs::create_directory(dir));
    // The mode is set explicitly because what create_directory gives depends on the umask.
    ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
    ASSERT_EQ(::chown(dir.c_str(), c.owner, c.owner), 0);
    Program daemon("/usr/bin/setpriv", as_user);
    EXPECT_EQ(daemon.wait_exit(), (ExitStatus{.code = 1, .signal = 0}));
    EXPECT_EQ(daemon.stderr_text(), "Error: \"IPC server: " + c.error + "\"\n");
    EXPECT_FALSE(exists(socket));
  }
}

// Under a limit of one process for its user, the daemon's first thread
// cannot start.
TEST_F(Daemon, AThreadThatCannotStartEndsTheStartWithAnError) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the daemon as a user of its own";
  // The process limit counts everything that runs under the user id, threads included, so the id
  // must be one that nothing else uses. Root is exempt, which lets prlimit set the limit before
  // setpriv changes the user.
  const uid_t uid = 4000000 + static_cast<uid_t>(::getpid() % 1000000);
  hand_home_to(home, uid);
  const std::string id = std::to_string(uid);
  Program daemon("/usr/bin/prlimit",
                 {.args = {"--nproc=1", "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id,
                           "--clear-groups", quor::test::bin_path("quorClip").string(), "--quiet"},
                  // The leak check at exit needs a thread of its own.
                  .env = {{"ASAN_OPTIONS", "detect_leaks=0"}},
                  .home = &home});
  EXPECT_EQ(daemon.wait_exit(), (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(daemon.stderr_text(),
            "Error: \"cannot start a thread: Resource temporarily unavailable\"\n");
  // The socket was already claimed when the thread failed, and no listener exists to remove it, so
  // the start-up path has to do so itself.
  EXPECT_FALSE(exists(socket_path()));
}

// `ulimit -n 40` and 60 idle clients: the daemon runs through the shortage
// instead of giving up its socket, and what it was given meanwhile is in the
// history at the end.
TEST_F(Daemon, ADescriptorShortageIsWaitedOutAndTheHistorySurvivesIt) {
  Program daemon("/usr/bin/prlimit",
                 {.args = {"--nofile=40", quor::test::bin_path("quorClip").string(), "--verbose"},
                  .home = &home});
  ASSERT_TRUE(wait_until([&] { return Client(socket_path()).connected(); }))
      << daemon.stderr_text();
  // This client is accepted while descriptors are still free, and its answered push proves it. It
  // therefore keeps working during the shortage, when new connections can only wait.
  Client early(socket_path());
  EXPECT_EQ(early.ask(R"({"op":"push","context":"regular","value":"before"})").substr(0, 18),
            R"({"ok":true,"head":)");

  std::vector<std::unique_ptr<Client>> idle;
  for (int i = 0; i < 60; ++i) idle.push_back(std::make_unique<Client>(socket_path()));
  ASSERT_TRUE(daemon.wait_for_stderr(
      "quorClip: accept error: Too many open files (os error 24); trying again\n"))
      << daemon.stderr_text();
  EXPECT_EQ(early.ask(R"({"op":"push","context":"regular","value":"during"})").substr(0, 18),
            R"({"ok":true,"head":)");
  EXPECT_TRUE(daemon.running());
  EXPECT_TRUE(exists(socket_path()));

  // Closing the idle clients frees their descriptors in the daemon. The next ask() uses a new
  // connection, so its answer shows that accepting works again.
  idle.clear();
  EXPECT_EQ(ask(R"({"op":"get","context":"regular"})"), R"({"ok":true,"value":"during"})");
  EXPECT_TRUE(daemon.wait_for_stderr("quorClip: accepting connections again\n"));
  EXPECT_EQ(ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_EQ(daemon.wait_exit(), (ExitStatus{.code = 0, .signal = 0})) << daemon.stderr_text();
  const std::string history = home.read(".local/share/quorClipboard/contexts/regular.jsonl");
  EXPECT_EQ(std::count(history.begin(), history.end(), '\n'), 2) << history;
  EXPECT_NE(history.find("\"before\""), std::string::npos) << history;
  EXPECT_NE(history.find("\"during\""), std::string::npos) << history;
}

TEST_F(Daemon, TermStopsInOrderAndQuietHidesOnlyTheInformation) {
  struct Case {
    std::string config;
    std::vector<std::string> args;
    bool informs;
  };
  // The middle case shows that quiet in the file wins over --verbose on the command line.
  const Case cases[] = {
      {"", {"--verbose"}, true},
      {"quiet = yes\n", {"--verbose"}, false},
      {"", {"--quiet"}, false},
  };
  for (const Case& c : cases) {
    Home h;
    h.write(".config/quorClipboard/config", c.config);
    auto daemon = start(c.args, &h);
    // The signal may arrive before the threads run. The handlers are installed before the socket
    // is claimed, so it is remembered and carried out later, and both lines are still printed.
    daemon->signal(SIGTERM);
    EXPECT_EQ(daemon->wait_exit(), (ExitStatus{.code = 0, .signal = 0})) << c.config;
    EXPECT_FALSE(exists(socket_path(h)));
    const std::string err = daemon->stderr_text();
    const std::string informed =
        "quorClip: listening on " + socket_path(h) + "\nquorClip: exiting\n";
    EXPECT_EQ(err, c.informs ? informed : "") << c.config;
  }
}

TEST_F(Daemon, NoXServerStopsTheStartWithoutASocket) {
  const auto run = quor::test::run("quorClip", {.display = ":65000", .home = &home});
  EXPECT_EQ(run.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_TRUE(run.err.starts_with("Error: \"X11 setup: ")) << run.err;
  // The socket is claimed before X is tried, so a failed connection has to take the file away
  // again.
  EXPECT_FALSE(exists(socket_path()));
}

TEST_F(Daemon, LosingTheXServerEndsWithAFailureStatus) {
  // A server of its own, because stopping the one from SetUp would take it from the other tests.
  quor::test::XServer own;
  Program daemon("quorClip", {.display = own.display(), .home = &home});
  // The socket answers before the X connection is made; the listening line
  // comes once it is.
  ASSERT_TRUE(daemon.wait_for_stderr("quorClip: listening on ")) << daemon.stderr_text();
  own.stop();
  const auto status = daemon.wait_exit();
  EXPECT_EQ(status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_NE(daemon.stderr_text().find("quorClip: event loop ended: "), std::string::npos)
      << daemon.stderr_text();
  EXPECT_FALSE(exists(socket_path()));
}

TEST_F(Daemon, BackgroundedDaemonAnswersAfterItsParentExits) {
  const auto run = quor::test::run("quorClip", {.args = {"--background"}, .home = &home});
  EXPECT_EQ(run.status, (ExitStatus{.code = 0, .signal = 0}));
  ASSERT_TRUE(run.err.starts_with("quorClip: backgrounded (pid ")) << run.err;
  // stoi stops at the first character that is not a digit, so the rest of the message after the
  // pid does no harm.
  const pid_t child = std::stoi(run.err.substr(std::string("quorClip: backgrounded (pid ").size()));
  ASSERT_TRUE(wait_until([&] { return Client(socket_path()).connected(); }));
  EXPECT_EQ(ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_TRUE(wait_until([&] { return !exists(socket_path()); }));
  // Signal 0 only asks whether the process exists. The daemon is not this test's child and cannot
  // be waited for, so it is polled, and killed if it outlives the wait.
  if (!wait_until([&] { return ::kill(child, 0) != 0; })) ::kill(child, SIGKILL);
}

}  // namespace
}  // namespace quor::clip::test
