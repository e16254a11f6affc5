// quorClipCtrl against the real quorClip on a private Xvfb, with xclip as
// the application that pastes: the client found through the default socket
// of its session, as a user runs it.
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "clip/src/protocol/protocol.hpp"
#include "runtime/files.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clip::ctrl {
namespace {

using quor::test::ExitStatus;
using quor::test::Home;
using quor::test::Program;
using quor::test::ProgramOptions;
using quor::test::RunResult;
using quor::test::wait_until;

// A normal exit has signal 0. Comparing both fields keeps a run that was killed from passing for
// one that returned the code.
ExitStatus exited(int code) {
  return ExitStatus{.code = code, .signal = 0};
}

// A new home and a new daemon for each test, so histories start empty and a switch, clear or quit
// in one test can't reach the next.
class CtrlEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Comes before the daemon, which needs a display to own the clipboard.
    quor::test::x_server();
    daemon_ = std::make_unique<Program>("quorClip", ProgramOptions{.home = &home_});
    // A started process is not yet listening. The client exits with 2 until the socket is there,
    // so the first status 0 means that the daemon answers.
    ASSERT_TRUE(wait_until([&] { return ctrl({"current"}).status == exited(0); }))
        << daemon_->stderr_text();
  }

  // Passes the home and no --socket, so the client has to find the socket by its default path.
  RunResult ctrl(std::vector<std::string> args, std::optional<std::string> stdin_text = {}) {
    return quor::test::run("quorClipCtrl", ProgramOptions{.args = std::move(args),
                                                          .home = &home_,
                                                          .stdin_text = std::move(stdin_text)});
  }

  // What another application pastes.
  std::string pasted() {
    return quor::test::run("/usr/bin/xclip", {.args = {"-o", "-selection", "clipboard"}}).out;
  }

  // The history of a context as the daemon reports it, newest first.
  std::vector<ItemSummary> items(const std::string& context) {
    // Uses --json because the plain listing alters control characters.
    const RunResult r = ctrl({"list", context, "--json"});
    EXPECT_EQ(r.status, exited(0)) << r.err;
    auto reply = parse_response(r.out);
    EXPECT_TRUE(reply && reply->items) << r.out;
    // On a bad reply an empty list comes back, but the checks above have by then failed the test,
    // so a caller's empty() can't hide it.
    return reply && reply->items ? *reply->items : std::vector<ItemSummary>{};
  }

  // Declared before daemon_ and so destroyed after it: the daemon's directories outlive the
  // daemon.
  Home home_;
  std::unique_ptr<Program> daemon_;
};

TEST_F(CtrlEndToEnd, ContextsCurrentAndSwitch) {
  RunResult r = ctrl({"contexts"});
  EXPECT_EQ(r.status, exited(0)) << r.err;
  EXPECT_EQ(r.out,
            "*  scratch                 0/50    persist=no\n"
            "   regular                 0/200   persist=yes\n"
            "   secret                  0/5     persist=no\n");
  r = ctrl({"current"});
  EXPECT_EQ(r.out, "scratch\n");

  // The extra word is ignored. The confirmation goes to standard error, which leaves standard
  // output empty for scripts.
  r = ctrl({"switch", "regular", "extra"});
  EXPECT_EQ(r.status, exited(0)) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "active context: regular\n");
  // A separate run sees the change, so the active context is kept by the daemon and not by the
  // client.
  EXPECT_EQ(ctrl({"current"}).out, "regular\n");

  // A refusal by the daemon gives status 1; status 2 is for a daemon that can't be reached.
  r = ctrl({"switch", "nope"});
  EXPECT_EQ(r.status, exited(1));
  EXPECT_EQ(r.err, "quorClipCtrl: nope (no_such_context)\n");
}

TEST_F(CtrlEndToEnd, PushListGetPasteAndClear) {
  EXPECT_EQ(ctrl({"push", "scratch", "first", "item"}).status, exited(0));
  RunResult r = ctrl({"push", "scratch"}, "second\n");
  EXPECT_EQ(r.status, exited(0)) << r.err;
  // A copied escape sequence: listed harmlessly, got back byte for byte.
  r = ctrl({"push", "scratch"}, "\x1b[31mred");
  EXPECT_EQ(r.status, exited(0)) << r.err;
  // A push also puts the new item on the clipboard; no paste is needed.
  EXPECT_EQ(pasted(), "\x1b[31mred");

  const auto history = items("scratch");
  // Newest first: 0 is the red text, 1 is "second\n" and 2 is "first item". The indexes below rely
  // on it.
  ASSERT_EQ(history.size(), 3u);
  r = ctrl({"list", "--limit", "2"});
  EXPECT_EQ(r.status, exited(0)) << r.err;
  // Sizes count every format the daemon keeps of an item.
  EXPECT_EQ(r.out, fmt::format("  1  {}  {:>6}B  \uFFFD[31mred\n"
                               "  2  {}  {:>6}B  second\n",
                               history[0].id, history[0].size, history[1].id, history[1].size));
  // Without a context get reads the active one, scratch here, and returns the newest item.
  EXPECT_EQ(ctrl({"get"}).out, "\x1b[31mred");

  // By position and by id.
  EXPECT_EQ(ctrl({"paste", "scratch", "2"}).status, exited(0));
  EXPECT_EQ(pasted(), "second\n");
  // The id was read before the paste above and still names the same item.
  EXPECT_EQ(ctrl({"paste", "scratch", history[2].id}).status, exited(0));
  EXPECT_EQ(pasted(), "first item");
  // With three items 99 is no position, and it is no item's id either.
  r = ctrl({"paste", "scratch", "99"});
  EXPECT_EQ(r.status, exited(1));
  EXPECT_EQ(r.err, "quorClipCtrl: 99 (no_such_item)\n");

  EXPECT_EQ(ctrl({"clear", "scratch"}).status, exited(0));
  EXPECT_TRUE(items("scratch").empty());
  // An empty history is a success that prints nothing.
  r = ctrl({"list"});
  EXPECT_EQ(r.status, exited(0));
  EXPECT_EQ(r.out, "");
}

TEST_F(CtrlEndToEnd, RefusalsLeaveTheDaemonUntouched) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"subscribe"}, "quorClipCtrl: unknown command: subscribe\n"},
      {{"paste", "scratch"}, "quorClipCtrl: usage: paste <context> <id|N>\n"},
      {{"push"}, "quorClipCtrl: usage: push <context> [text...]\n"},
      {{"list", "--limit", "five"},
       "quorClipCtrl: invalid --limit value 'five': expected an unsigned number\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = ctrl(c.args);
    EXPECT_EQ(r.status, exited(1));
    EXPECT_EQ(r.err, c.err);
  }
  // 20 << 20 is 20971520 bytes, above the limit of 16 << 20, or 16777216.
  const RunResult big = ctrl({"push", "scratch"}, std::string(20 << 20, 'x'));
  EXPECT_EQ(big.status, exited(1));
  EXPECT_EQ(big.err,
            "quorClipCtrl: stdin: input is longer than 16777216 bytes, the most push sends; "
            "nothing was sent\n");
  // No shortened piece of the large input was stored either.
  EXPECT_TRUE(items("scratch").empty());
  EXPECT_TRUE(daemon_->running());
}

TEST_F(CtrlEndToEnd, ReloadQuitAndThenNobodyAnswers) {
  EXPECT_EQ(ctrl({"reload"}).status, exited(0));
  RunResult r = ctrl({"--json", "quit"});
  EXPECT_EQ(r.status, exited(0)) << r.err;
  EXPECT_EQ(r.out, "{\"ok\":true}\n");
  // Waits for the daemon to end before the runs below, which expect its socket to be gone.
  EXPECT_EQ(daemon_->wait_exit(), exited(0));

  const std::string socket = (home_.runtime_dir() / "quorClip.sock").string();
  // With a daemon, bogus and a bare switch would give status 1. Connecting comes first, so here
  // they give 2 like any other command.
  for (const auto& args : {std::vector<std::string>{"current"}, {"bogus"}, {"switch"}}) {
    r = ctrl(args);
    EXPECT_EQ(r.status, exited(2));
    EXPECT_EQ(r.err, "quorClipCtrl: connect " + socket +
                         ": No such file or directory (os error 2)\nIs quorClip running?\n");
  }
}

TEST_F(CtrlEndToEnd, ADaemonAtItsClientLimitSaysSo) {
  // The daemon takes 128 connections at once, idle ones included.
  const std::string path = (home_.runtime_dir() / "quorClip.sock").string();
  // UniqueFd closes the connections on clear() and also when an ASSERT leaves the test early.
  std::vector<quor::UniqueFd> held;
  for (int i = 0; i < 128; ++i) {
    quor::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies the path without its terminator; the zeroed struct supplies it. The path has to be
    // shorter than sun_path.
    std::memcpy(address.sun_path, path.data(), path.size());
    // Success only means that the connection is queued; the daemon may not have accepted it yet.
    ASSERT_EQ(::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    held.push_back(std::move(fd));
  }
  // Connections are counted as the daemon takes them; wait until it is full.
  RunResult r;
  ASSERT_TRUE(wait_until([&] {
    r = ctrl({"current"});
    return r.status == exited(1);
  })) << r.err;
  EXPECT_EQ(r.err, "quorClipCtrl: quorClip refused the connection (too many clients)\n");

  // The daemon notices the closed connections in its own time, hence another wait before the
  // client gets through.
  held.clear();
  EXPECT_TRUE(wait_until([&] { return ctrl({"current"}).status == exited(0); }));
}

}  // namespace
}  // namespace quor::clip::ctrl
