// The connection side of the server: framing of request lines, limits on
// lines and clients, peer checks, subscribers and quit.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "tests/harness/wait.hpp"

namespace quor::clip::test {
namespace {

using quor::test::wait_until;

constexpr std::string_view kCurrent = R"({"ok":true,"active":"scratch"})";

class Connections : public ServerTest {};

TEST_F(Connections, TwoRequestsInOneWriteAreAnsweredInOrder) {
  start();
  auto c = connect();
  c->send("{\"op\":\"push\",\"context\":\"scratch\",\"value\":\"a\"}\n{\"op\":\"get\"}\n");
  EXPECT_EQ(c->line(), R"({"ok":true,"head":"00000001"})");
  EXPECT_EQ(c->line(), R"({"ok":true,"value":"a"})");
  // The last request may end with the stream instead of a line feed.
  c->send(R"({"op":"current"})");
  c->shut_write();
  EXPECT_EQ(c->line(), R"({"ok":true,"active":"scratch","head":"a"})");
  EXPECT_TRUE(c->closed());
}

TEST_F(Connections, BlankLinesAreSkippedAndCarriageReturnsTrimmed) {
  start();
  auto c = connect();
  c->send("\n   \n\t\r\n{\"op\":\"current\"}\r\n  \n");
  EXPECT_EQ(c->line(), kCurrent);
  EXPECT_TRUE(c->silent());
}

TEST_F(Connections, ALineThatIsNotUtf8EndsTheConnectionWithoutAReply) {
  start();
  auto c = connect();
  c->send("{\"op\":\"current\"}\n{\"op\":\"get\",\"context\":\"\xff\"}\n{\"op\":\"current\"}\n");
  EXPECT_EQ(c->line(), kCurrent);
  EXPECT_TRUE(c->closed());
}

TEST_F(Connections, AnUnreadableRequestIsRefusedAndTheConnectionGoesOn) {
  start();
  auto c = connect();
  EXPECT_EQ(c->ask(R"({"op":"nope"})"),
            R"({"ok":false,"error":"unknown variant `nope`, expected one of `switch`, `current`, )"
            R"(`contexts`, `list`, `get`, `paste`, `clear`, `push`, `subscribe`, `reload`, )"
            R"(`quit` at line 1 column 12","code":"bad_request"})");
  EXPECT_EQ(c->ask(R"({"op":"switch"})"),
            R"({"ok":false,"error":"missing field `context`","code":"bad_request"})");
  EXPECT_EQ(c->ask(R"({"op":"current"})"), kCurrent);
}

TEST_F(Connections, AnOverlongLineIsRefusedAndTheConnectionClosed) {
  start(ServerOptions("max_item_bytes = 1024\n"));
  const std::uint64_t limit = shared->max_line_bytes;
  ASSERT_EQ(limit, max_request_line(1024));
  auto c = connect();
  // Longer than the 8 KiB read buffer, yet within the limit: a push of a
  // text the store keeps must get through.
  const std::string text(limit - 100, 'x');
  EXPECT_EQ(c->ask(R"({"op":"push","context":"scratch","value":")" + text + "\"}"),
            R"({"ok":true,"head":"00000001"})");

  c->send(std::string(limit + 1, 'y'));
  c->send("\n{\"op\":\"current\"}\n");
  EXPECT_EQ(c->line(), R"({"ok":false,"error":"request line too long (more than )" +
                           std::to_string(limit) + R"x( bytes)","code":"bad_request"})x");
  EXPECT_TRUE(c->closed());
}

TEST_F(Connections, AnyTextTheStoreKeepsGetsThroughHoweverItIsEscaped) {
  // Control characters go as \u00XX, six bytes for one: the worst case of a
  // value exactly at the item limit.
  start(ServerOptions("max_item_bytes = 100000\n"));
  std::string escaped;
  for (int i = 0; i < 100000; ++i) escaped += "\\u001b";
  auto c = connect();
  EXPECT_EQ(c->ask(R"({"op":"push","context":"scratch","value":")" + escaped + "\"}"),
            R"({"ok":true,"head":"00000001"})");
  std::lock_guard lock(shared->store.lock);
  EXPECT_EQ(item_text(shared->store.store.active_context().history.front()),
            std::string(100000, '\x1b'));
}

TEST_F(Connections, AConnectionReusingItsReplyBufferAnswersAsAFreshOneDoes) {
  start(ServerOptions("max_item_bytes = 400000\n"));
  const std::string big(300000, 'b');
  auto c = connect();
  ASSERT_EQ(c->ask(R"({"op":"push","context":"scratch","value":")" + big + "\"}"),
            R"({"ok":true,"head":"00000001"})");
  ASSERT_EQ(c->ask(R"({"op":"push","context":"scratch","value":"small"})"),
            R"({"ok":true,"head":"00000002"})");
  // Long and short replies, written by the store and through a response,
  // in an order where each could show what the one before left.
  const std::string requests[] = {
      R"({"op":"list"})",
      R"({"op":"current"})",
      R"({"op":"list","limit":1})",
      R"({"op":"list","context":"nope"})",
      R"({"op":"get"})",
      R"({"op":"paste","context":"scratch","id":"2"})",
      R"({"op":"clear","context":"nope"})",
      R"({"op":"get"})",
  };
  for (const std::string& request : requests) EXPECT_EQ(c->ask(request), ask(request)) << request;
  EXPECT_EQ(c->ask(R"({"op":"push","context":"scratch","value":")" + big + "\"}"),
            R"({"ok":true,"head":"00000001"})");
  EXPECT_EQ(c->ask(R"({"op":"get"})"), R"({"ok":true,"value":")" + big + "\"}");
  EXPECT_EQ(c->ask(R"({"op":"list","limit":0})"), R"({"ok":true,"items":[]})");
  EXPECT_EQ(c->ask(R"({"op":"current"})"),
            R"({"ok":true,"active":"scratch","head":")" + big + "\"}");
}

TEST_F(Connections, TheLineLimitFollowsAReloadedItemLimit) {
  start(ServerOptions("max_item_bytes = 1024\n"));
  dir.write("config", "max_item_bytes = 200000\n");
  EXPECT_EQ(ask(R"({"op":"reload"})"), R"({"ok":true})");
  EXPECT_EQ(shared->max_line_bytes.load(), max_request_line(200000));
}

TEST_F(Connections, ClientsBeyondTheLimitAreClosedAtOnce) {
  ServerOptions options;
  options.limits.max_clients = 2;
  start(options);
  auto a = connect();
  auto b = connect();
  ASSERT_EQ(a->ask(R"({"op":"current"})"), kCurrent);
  ASSERT_EQ(b->ask(R"({"op":"current"})"), kCurrent);
  auto c = connect();
  EXPECT_TRUE(c->closed());
  // A slot that frees up is taken again.
  a.reset();
  EXPECT_TRUE(wait_until([&] {
    auto d = connect();
    return d->ask(R"({"op":"current"})") == kCurrent;
  }));
}

TEST_F(Connections, APeerOfAnotherUserIsClosedWithoutAReply) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
  start();
  // Open the way for the other user so that only the credential check stands.
  ::chmod(dir.path().c_str(), 0755);
  ::chmod((dir.path() / "run").c_str(), 0755);
  ::chmod(socket_path().c_str(), 0666);
  const std::string path = socket_path();
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    Client c(path);
    if (!c.connected()) ::_exit(4);
    c.send("{\"op\":\"current\"}\n");
    ::_exit(c.line(5s) ? 1 : (c.closed(5s) ? 0 : 2));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: answered, 2: left open, 3/4: set-up";
  EXPECT_EQ(ask(R"({"op":"current"})"), kCurrent);
}

// Many idle clients under a low descriptor limit: the listener waits the
// shortage out with the socket in place, and the client that came meanwhile
// is served once descriptors are free again.
TEST_F(Connections, AShortageOfDescriptorsIsWaitedOutAndTheWaitingClientServed) {
  start();
  auto open = connect();
  ASSERT_EQ(open->ask(R"({"op":"current"})"), kCurrent);

  // Use up every descriptor, then connect a socket made beforehand: the
  // listener's accept runs out. (Counting on one spare descriptor raced with
  // the listener's own bookkeeping under load.)
  UniqueFd late(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(late);
  const std::string shortage =
      "quorClip: accept error: Too many open files (os error 24); trying again";
  {
    NoFreeDescriptors none;
    ASSERT_TRUE(none.made());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string path = socket_path();
    std::memcpy(address.sun_path, path.data(), std::min(path.size(), sizeof address.sun_path - 1));
    EXPECT_EQ(::connect(late.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    EXPECT_TRUE(wait_until(
        [&] {
          const auto log = log_lines();
          return std::find(log.begin(), log.end(), shortage) != log.end();
        },
        std::chrono::seconds(20)));
  }
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(socket_path())));
  const std::string request = "{\"op\":\"current\"}\n";
  ASSERT_EQ(::write(late.get(), request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
  pollfd readable{late.get(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, 20000), 1);
  char reply[256];
  const ssize_t n = ::read(late.get(), reply, sizeof reply);
  EXPECT_EQ(std::string(reply, n > 0 ? static_cast<std::size_t>(n) : 0),
            std::string(kCurrent) + "\n");
  EXPECT_EQ(connect()->ask(R"({"op":"get"})"), R"({"ok":true})");
  EXPECT_EQ(open->ask(R"({"op":"get"})"), R"({"ok":true})");
  const auto log = log_lines();
  EXPECT_EQ(std::count(log.begin(), log.end(), shortage), 1);
  EXPECT_EQ(log.back(), "quorClip: accepting connections again");
}

TEST_F(Connections, QuitRepliesThenStopsTheListenerAndRemovesTheSocket) {
  start();
  auto c = connect();
  EXPECT_EQ(c->ask(R"({"op":"quit"})"), R"({"ok":true})");
  EXPECT_TRUE(c->closed());
  EXPECT_TRUE(shared->shutdown.load());
  listener.join();
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket_path())));
}

TEST_F(Connections, StoppingEndsOpenConnectionsAndSubscribers) {
  start();
  auto idle = connect();
  ASSERT_EQ(idle->ask(R"({"op":"current"})"), kCurrent);
  auto sub = subscriber();
  stop();
  EXPECT_TRUE(idle->closed());
  EXPECT_TRUE(sub->closed());
}

class Subscriptions : public ServerTest {};

TEST_F(Subscriptions, EventsFollowTheReplyAndRequestsAreNoLongerAnswered) {
  start();
  auto sub = subscriber();
  sub->send("{\"op\":\"current\"}\n");
  EXPECT_EQ(ask(R"({"op":"clear","context":"regular"})"), R"({"ok":true})");
  EXPECT_EQ(sub->line(), R"({"event":"wipe","context":"regular"})");
  EXPECT_TRUE(sub->silent());
}

TEST_F(Subscriptions, AGoneSubscriberIsDroppedAndTheOthersStillGetTheEvent) {
  start();
  auto first = subscriber();
  auto gone = subscriber();
  auto last = subscriber();
  ASSERT_EQ(shared->subscribers.size(), 3u);
  gone.reset();
  ASSERT_EQ(ask(R"({"op":"clear","context":"scratch"})"), R"({"ok":true})");
  const std::string wipe = R"({"event":"wipe","context":"scratch"})";
  EXPECT_EQ(first->line(), wipe);
  EXPECT_EQ(last->line(), wipe);
  EXPECT_EQ(shared->subscribers.size(), 2u);
}

TEST_F(Subscriptions, SubscribersThatHangUpLeaveTheListWithoutWaitingForAnEvent) {
  start();
  auto staying = subscriber();
  for (int i = 0; i < 5; ++i) subscriber().reset();
  // Each would keep its socket open until the next event otherwise.
  EXPECT_TRUE(quor::test::wait_until([&] { return shared->subscribers.size() == 1; }));
  ASSERT_EQ(ask(R"({"op":"clear","context":"scratch"})"), R"({"ok":true})");
  EXPECT_EQ(staying->line(), R"({"event":"wipe","context":"scratch"})");
}

TEST_F(Subscriptions, ASubscriberThatStopsReadingIsDroppedAndHoldsNobodyUp) {
  ServerOptions options;
  options.limits.event_send_timeout = 100ms;
  start(options);
  auto stalled = subscriber();  // never reads again
  auto reader = subscriber();
  auto pusher = connect();
  const std::string text(400, 'p');
  int pushed = 0;
  // Each push sends a copy event; the stalled subscriber's socket fills up.
  while (shared->subscribers.size() == 2 && pushed < 100000) {
    ASSERT_EQ(pusher
                  ->ask(R"({"op":"push","context":"regular","value":")" + text +
                        std::to_string(pushed) + "\"}")
                  .substr(0, 11),
              R"({"ok":true,)");
    ++pushed;
    // The reader keeps up, so only the stalled one can be dropped.
    ASSERT_TRUE(reader->line()) << pushed;
  }
  EXPECT_EQ(shared->subscribers.size(), 1u);
  EXPECT_LT(pushed, 100000);
  // The reader goes on receiving; the stalled one was hung up on.
  ASSERT_EQ(ask(R"({"op":"clear","context":"regular"})"), R"({"ok":true})");
  EXPECT_EQ(reader->line(), R"({"event":"wipe","context":"regular"})");
  EXPECT_TRUE(stalled->closed());
}

}  // namespace
}  // namespace quor::clip::test
