// The dock's requests and its subscription thread against a stand-in daemon
// on a temporary socket; no X.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "clip/src/bin/quorClipDock/requests.hpp"
#include "clip/src/bin/quorClipDock/tests/scripted_daemon.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/harness/wait.hpp"

namespace quor::clipdock {
namespace {

using namespace std::chrono_literals;
using quor::test::TempDir;
using quor::test::wait_until;
using test::Model;
using test::ScriptedDaemon;
using test::three_contexts;

using Lines = std::vector<std::string>;

class DockRequests : public ::testing::Test {
 protected:
  std::string socket() const { return (dir_.path() / "quorClip.sock").string(); }
  TempDir dir_;
  SharedState state_;
};

TEST_F(DockRequests, RefreshAsksThreeThingsOnOneConnection) {
  ScriptedDaemon daemon(socket(), three_contexts("b"));
  state_.set_connect_error("connect: earlier");
  refresh_state(socket(), state_);

  EXPECT_EQ(daemon.connections(),
            (std::vector<Lines>{{"{\"op\":\"current\"}\n", "{\"op\":\"contexts\"}\n",
                                 "{\"op\":\"list\",\"context\":null,\"limit\":64}\n"}}));
  const DockState s = state_.snapshot();
  EXPECT_EQ(s.active_context, "b");
  ASSERT_EQ(s.contexts.size(), 3u);
  EXPECT_EQ(s.active_item_count, 3u);
  ASSERT_EQ(s.items.size(), 3u);
  EXPECT_EQ(s.items[1].preview, "item 1");
  EXPECT_FALSE(s.connect_error);
  // The main loop's refreshes leave the generation to the subscription.
  EXPECT_EQ(state_.generation.load(), 1u);
}

TEST_F(DockRequests, EachPartOfARefreshStandsAlone) {
  Model m = three_contexts("a");
  m.refuse_current = true;
  ScriptedDaemon daemon(socket(), m);
  refresh_state(socket(), state_);
  DockState s = state_.snapshot();
  EXPECT_EQ(s.active_context, "");
  EXPECT_EQ(s.contexts.size(), 3u);
  EXPECT_EQ(s.items.size(), 3u);

  // A contexts reply longer than any real one is given up, not waited for;
  // the list that follows on the same connection cannot be read either.
  m = three_contexts("a");
  m.contexts_line =
      "{\"ok\":true,\"contexts\":[{\"name\":\"a\",\"item_count\":1,\"max_items\":1,"
      "\"persist\":false,\"active\":true}],\"value\":\"" +
      std::string(kMaxReplyLine, 'x') + "\"}\n";
  daemon.set_model(m);
  refresh_state(socket(), state_);
  s = state_.snapshot();
  EXPECT_EQ(s.active_context, "a");
  EXPECT_TRUE(s.contexts.empty());
  EXPECT_EQ(s.active_item_count, 0u);
  EXPECT_TRUE(s.items.empty());
  EXPECT_FALSE(s.connect_error);
}

// "current" carries the newest item's whole text. The daemon keeps items of
// up to 1 MiB by default, and control characters travel as \u00XX, six
// bytes each: such a reply is about 6 MiB and must still be read, or the
// replies after it on the connection come out of step and the view empties.
TEST_F(DockRequests, ALargeNewestItemKeepsTheView) {
  Model m = three_contexts("b");
  m.head = std::string(1024 * 1024, '\x01');
  ScriptedDaemon daemon(socket(), m);
  refresh_state(socket(), state_);
  const DockState s = state_.snapshot();
  EXPECT_EQ(s.active_context, "b");
  EXPECT_EQ(s.contexts.size(), 3u);
  EXPECT_EQ(s.active_item_count, 3u);
  EXPECT_EQ(s.items.size(), 3u);
}

TEST_F(DockRequests, WithoutTheDaemonOnlyTheErrorChanges) {
  {
    ScriptedDaemon daemon(socket(), three_contexts("a"));
    refresh_state(socket(), state_);
  }
  refresh_state(socket(), state_);
  const DockState s = state_.snapshot();
  EXPECT_EQ(s.connect_error,
            "connect: connect " + socket() + ": No such file or directory (os error 2)");
  EXPECT_EQ(s.active_context, "a");
  EXPECT_EQ(s.items.size(), 3u);

  // Clicks with the daemon away send nothing and fail quietly.
  clear_context(socket(), "a");
  paste_item(socket(), "a", "00000000");
  cycle_context(socket(), state_);
  EXPECT_EQ(state_.snapshot().connect_error, s.connect_error);
}

// An empty socket path (--socket "") names no socket. Handed to connect
// whole, the zeroed address would be the abstract name of 107 zero bytes,
// which any local user can bind: the dock must not reach such a listener.
TEST_F(DockRequests, AnEmptyPathReachesNobody) {
  UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_TRUE(listener);
  sockaddr_un abstract{};
  abstract.sun_family = AF_UNIX;
  // A parallel run may hold the name already; the refusal holds either way.
  const bool bound =
      ::bind(listener.get(), reinterpret_cast<const sockaddr*>(&abstract), sizeof abstract) == 0 &&
      ::listen(listener.get(), 8) == 0;

  refresh_state("", state_);
  paste_item("", "a", "00000000");
  const DockState s = state_.snapshot();
  ASSERT_TRUE(s.connect_error);
  EXPECT_TRUE(s.connect_error->starts_with("connect: connect : ")) << *s.connect_error;
  if (bound) {
    pollfd p{.fd = listener.get(), .events = POLLIN, .revents = 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "a connection reached the abstract name";
  }
}

TEST_F(DockRequests, CycleGoesToTheNextContext) {
  struct Case {
    std::string active;  // "" for none marked
    std::string target;
  };
  const Case cases[] = {{"a", "b"}, {"b", "c"}, {"c", "a"}, {"", "b"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.active);
    ScriptedDaemon daemon(socket(), three_contexts(c.active));
    refresh_state(socket(), state_);
    cycle_context(socket(), state_);
    const auto connections = daemon.connections();
    ASSERT_EQ(connections.size(), 3u);  // refresh, switch, refresh
    EXPECT_EQ(connections[1], Lines{"{\"op\":\"switch\",\"context\":\"" + c.target + "\"}\n"});
    EXPECT_EQ(state_.snapshot().active_context, c.target);
  }

  std::vector<clip::ContextSummary> one = {{.name = "only"}};
  EXPECT_EQ(next_context_index(one), 0u);
  EXPECT_EQ(next_context_index({}), std::nullopt);

  // No contexts known: nothing is sent, not even a refresh.
  state_.replace(DockState{});
  ScriptedDaemon daemon(socket(), three_contexts("a"));
  cycle_context(socket(), state_);
  EXPECT_TRUE(daemon.connections().empty());
}

TEST_F(DockRequests, ClearAndPasteEachOnTheirOwnConnection) {
  ScriptedDaemon daemon(socket(), three_contexts("a"));
  clear_context(socket(), "");
  paste_item(socket(), "a \"b\"", "00000001");
  EXPECT_EQ(daemon.connections(),
            (std::vector<Lines>{
                {"{\"op\":\"clear\",\"context\":\"\"}\n"},
                {"{\"op\":\"paste\",\"context\":\"a \\\"b\\\"\",\"id\":\"00000001\"}\n"}}));
}

TEST(Backoff, DoublesToTenSecondsAndStartsOverAfterAConnection) {
  Backoff b;
  std::vector<long> delays;
  for (int i = 0; i < 8; ++i) delays.push_back(b.next().count());
  EXPECT_EQ(delays, (std::vector<long>{500, 1000, 2000, 4000, 8000, 10000, 10000, 10000}));
  b.reset();
  EXPECT_EQ(b.next(), 500ms);
}

// The subscription thread from a daemon that is not there yet to one that
// streams events, and back.
TEST_F(DockRequests, SubscriptionFollowsTheDaemon) {
  std::mutex mutex;
  std::vector<std::chrono::milliseconds> waits;
  std::unique_ptr<ScriptedDaemon> daemon;
  std::atomic<int> ensured{0};

  SubscriptionHooks hooks;
  hooks.ensure_daemon = [&] { ++ensured; };
  // No real sleeping: the seventh wait brings the daemon up; from the
  // eighth on the thread waits until it is stopped.
  hooks.wait = [&](std::chrono::milliseconds delay, std::stop_token stop) {
    {
      std::lock_guard lock(mutex);
      waits.push_back(delay);
      if (waits.size() == 7)
        daemon = std::make_unique<ScriptedDaemon>(socket(), three_contexts("a"));
      if (waits.size() < 8) return true;
    }
    return wait_or_stop(std::chrono::hours(1), stop);
  };
  std::jthread thread(
      [&](std::stop_token stop) { run_subscription(stop, socket(), state_, hooks); });

  // Connected: the view fills in and the generation moves.
  ASSERT_TRUE(wait_until([&] { return state_.generation.load() == 2; }));
  EXPECT_EQ(state_.snapshot().active_context, "a");
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{500ms, 1000ms, 2000ms, 4000ms, 8000ms,
                                                             10000ms, 10000ms}));
    EXPECT_EQ(ensured.load(), 8);
  }
  // Probe, refresh, then the stream.
  // The stream counts once its subscribe was read, not when it connects.
  ASSERT_TRUE(wait_until([&] {
    const auto connections = daemon->connections();
    return connections.size() == 3 && !connections[2].empty();
  }));
  EXPECT_EQ(daemon->connections()[0], Lines{"{\"op\":\"subscribe\"}\n"});
  EXPECT_EQ(daemon->connections()[1].size(), 3u);
  EXPECT_EQ(daemon->connections()[2], Lines{"{\"op\":\"subscribe\"}\n"});

  // A reply on the stream is no event; a copy event refreshes once.
  daemon->send_on_streams("{\"ok\":true}");
  daemon->set_model(three_contexts("b"));
  daemon->send_on_streams(
      R"({"event":"copy","context":"b","id":"0000000a","preview":"x","size":1})");
  ASSERT_TRUE(wait_until([&] { return state_.generation.load() == 3; }));
  EXPECT_EQ(state_.snapshot().active_context, "b");

  // A line that is neither ends the stream: the thread starts over at once,
  // without a wait, and refreshes again.
  daemon->send_on_streams(R"({"neither":1})");
  ASSERT_TRUE(wait_until([&] { return state_.generation.load() == 4; }));
  ASSERT_TRUE(wait_until([&] { return daemon->count("subscribe") == 4; }));

  // The daemon goes away: reconnecting starts again from 500 ms.
  {
    std::lock_guard lock(mutex);
    daemon.reset();
  }
  ASSERT_TRUE(wait_until([&] {
    std::lock_guard lock(mutex);
    return waits.size() == 8;
  }));
  EXPECT_EQ(state_.snapshot().connect_error, std::nullopt);  // no refresh without a connection

  thread.request_stop();
  thread.join();
  std::lock_guard lock(mutex);
  EXPECT_EQ(waits.back(), 500ms);
  EXPECT_EQ(state_.generation.load(), 4u);
}

TEST(WaitOrStop, WaitsOutTheDelayUnlessStopped) {
  std::stop_source source;
  EXPECT_TRUE(wait_or_stop(1ms, source.get_token()));
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    source.request_stop();
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(wait_or_stop(std::chrono::hours(1), source.get_token()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::minutes(1));
}

TEST_F(DockRequests, AStopCutsTheStreamShort) {
  ScriptedDaemon daemon(socket(), three_contexts("a"));
  SubscriptionHooks hooks;
  hooks.wait = wait_or_stop;
  std::jthread thread(
      [&](std::stop_token stop) { run_subscription(stop, socket(), state_, hooks); });
  ASSERT_TRUE(wait_until([&] { return daemon.count("subscribe") == 2; }));
  thread.request_stop();
  thread.join();  // returns although the daemon never writes on the stream
  EXPECT_EQ(state_.generation.load(), 2u);
}

}  // namespace
}  // namespace quor::clipdock
