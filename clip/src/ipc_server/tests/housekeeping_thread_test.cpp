// The housekeeping pass as the daemon runs it: what follows the removals
// once the store lock is let go.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "clip/src/ipc_server/housekeeping_thread.hpp"
#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "tests/harness/wait.hpp"

namespace quor::clip::test {
namespace {

Item text_item(std::string id, std::uint64_t ts) {
  return Item{
      std::move(id), ts, "text/plain;charset=utf-8", {{"UTF8_STRING", TargetPayload::text("t")}}};
}

class Housekeeping : public ServerTest {
 protected:
  void SetUp() override {
    start(ServerOptions("[active]\nttl = 10\n[other]\nttl = 10\n[forever]\n"));
  }
  void put(std::size_t context, std::vector<Item> newest_first) {
    std::lock_guard lock(shared->store.lock);
    for (Item& item : newest_first)
      shared->store.store.contexts[context].history.push_back(std::move(item));
  }
};

TEST_F(Housekeeping, ExpiredItemsAreAnnouncedOldestFirstInContextOrder) {
  put(0, {text_item("a2", 995), text_item("a1", 100)});
  put(1, {text_item("o2", 200), text_item("o1", 100)});
  put(2, {text_item("f1", 1)});
  auto sub = subscriber();

  housekeeping_pass(*shared, 1000);
  for (const char* line : {
           R"({"event":"evict","context":"active","id":"a1","reason":"ttl"})",
           R"({"event":"evict","context":"other","id":"o1","reason":"ttl"})",
           R"({"event":"evict","context":"other","id":"o2","reason":"ttl"})",
       })
    EXPECT_EQ(sub->line(), line);
  EXPECT_EQ(log_lines(), std::vector<std::string>{"quorClip: TTL evicted 3 item(s)"});
  // The active context kept its head: CLIPBOARD is left as it is.
  EXPECT_TRUE(clipboard.calls().empty());

  // An item exactly ttl old stays; one second later it goes, and with it
  // the last item of the active context, so CLIPBOARD is given up.
  housekeeping_pass(*shared, 1005);
  EXPECT_TRUE(sub->silent(100ms));
  housekeeping_pass(*shared, 1006);
  EXPECT_EQ(sub->line(), R"({"event":"evict","context":"active","id":"a2","reason":"ttl"})");
  EXPECT_EQ(clipboard.calls(), std::vector<ClipboardCall>{Released()});
  EXPECT_EQ(shared->store.store.contexts[2].history.size(), 1u);
}

// The thread wakes at the start of the second in which the oldest item has
// outlived its ttl (ttl 10: an item from second 1000 goes at 1011), not a
// whole number of seconds after its last look, which left an item up to a
// second too long.
TEST_F(Housekeeping, TheThreadWakesWhenTheNextItemExpires) {
  struct Case {
    const char* what;
    std::vector<Item> active;
    std::int64_t now_ms;
    std::chrono::milliseconds wait;
  } cases[] = {
      {"an item due within the second", {text_item("a", 1000)}, 1'010'700, 300ms},
      {"an item due in ten seconds", {text_item("a", 1000)}, 1'000'250, 10'750ms},
      {"an item overdue", {text_item("a", 900)}, 1'000'500, 0ms},
      {"no items: a new one from now on cannot go sooner", {}, 1'000'250, 10'750ms},
      {"the oldest item counts", {text_item("b", 1005), text_item("a", 1001)}, 1'011'999, 1ms},
  };
  for (Case& c : cases) {
    {
      std::lock_guard lock(shared->store.lock);
      for (Context& context : shared->store.store.contexts) context.history.clear();
    }
    put(0, std::move(c.active));
    std::lock_guard lock(shared->store.lock);
    EXPECT_EQ(time_to_next_pass(shared->store.store, c.now_ms), c.wait) << c.what;
  }
}

TEST_F(Housekeeping, NothingDueForAMinuteWakesTheThreadAfterAMinute) {
  std::lock_guard lock(shared->store.lock);
  shared->store.store.contexts[0].settings.ttl = 3600;
  shared->store.store.contexts[1].settings.ttl = std::nullopt;
  EXPECT_EQ(time_to_next_pass(shared->store.store, 1'000'000), std::chrono::seconds(60));
}

TEST_F(Housekeeping, QuietWithoutVerboseAndStopsOnRequest) {
  shared->verbose = false;
  put(1, {text_item("o1", 1)});
  housekeeping_pass(*shared, 1000);
  EXPECT_TRUE(log_lines().empty());
  EXPECT_TRUE(shared->store.store.contexts[1].history.empty());

  // The thread's one-second wait ends as soon as a stop is requested.
  std::jthread thread([this](std::stop_token stop) { run_housekeeping(*shared, stop); });
  thread.request_stop();
  thread.join();
}

// The socket file gone while the process has no descriptor to spare: the
// claim is tried again until it succeeds, and the daemon runs on. A path
// that cannot be made again at all ends it, with what a context had not
// yet written saved first.
class SocketWatching : public ServerTest {
 protected:
  void SetUp() override {
    start(ServerOptions("[keep]\npersist = true\n"));
    struct stat st {};
    ASSERT_EQ(::lstat(socket_path().c_str(), &st), 0);
    std::lock_guard lock(shared->socket_watch.lock);
    shared->socket_watch.served = {UniqueFd(), socket_path(), st.st_dev, st.st_ino};
  }
};

TEST_F(SocketWatching, AShortageOfDescriptorsIsWaitedOutThenTheSocketMadeAgain) {
  EXPECT_EQ(watch_socket_file(*shared), std::nullopt);
  ASSERT_EQ(::unlink(socket_path().c_str()), 0);
  {
    NoFreeDescriptors none;
    ASSERT_TRUE(none.made());
    const auto first = watch_socket_file(*shared);
    const auto second = watch_socket_file(*shared);
    ASSERT_TRUE(first && second);
    EXPECT_LT(*first, *second);
  }
  EXPECT_FALSE(shared->shutdown.load());
  // The watcher's lines: the listener, waking meanwhile, may have met the
  // shortage in an accept of its own and said so.
  std::vector<std::string> log;
  for (const std::string& line : log_lines())
    if (line.find(socket_path()) != std::string::npos) log.push_back(line);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_TRUE(log[0].starts_with("quorClip: " + socket_path() +
                                 " was removed and cannot be made again yet: "))
      << log[0];
  EXPECT_TRUE(log[0].ends_with("; trying again")) << log[0];

  EXPECT_EQ(watch_socket_file(*shared), std::nullopt);
  EXPECT_EQ(log_lines().back(),
            "quorClip: " + socket_path() + " was removed; listening on it again");
  EXPECT_TRUE(quor::test::wait_until(
      [&] { return connect()->ask(R"({"op":"get"})") == R"({"ok":true})"; }));
  EXPECT_EQ(shared->exit_status.load(), 0);
}

TEST_F(SocketWatching, ALostPathSavesWhatWasNotWrittenAndStops) {
  {
    std::lock_guard lock(shared->store.lock);
    Context& keep = shared->store.store.contexts[0];
    keep.history.push_front(
        Item{"k1", 1, "text/plain;charset=utf-8", {{"UTF8_STRING", TargetPayload::text("kept")}}});
    keep.unsaved = true;
  }
  const std::filesystem::path run = std::filesystem::path(socket_path()).parent_path();
  std::filesystem::remove_all(run);
  dir.write("run", "a file where the directory was");
  EXPECT_EQ(watch_socket_file(*shared), std::nullopt);
  EXPECT_TRUE(shared->shutdown.load());
  EXPECT_EQ(shared->exit_status.load(), 1);
  EXPECT_NE(slurp(history_file("keep")).find("\"kept\""), std::string::npos)
      << slurp(history_file("keep"));
}

}  // namespace
}  // namespace quor::clip::test
