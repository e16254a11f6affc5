// quorClip killed at random moments while a client pushes to a persisted
// context: whatever was acknowledged survives, and the history file always
// reads whole.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <iostream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "clip/src/ipc_server/tests/server_fixture.hpp"
#include "clip/src/store/history.hpp"
#include "tests/harness/harness.hpp"

namespace quor::clip::test {
namespace {

using quor::test::Home;
using quor::test::Program;
using quor::test::wait_until;

// The items of a history file. Every line that ends with a line feed must
// read; a kill in the middle of an append may leave the start of one more
// line at the end, which the next start cuts away.
std::vector<Item> read_history(const std::string& text, bool allow_cut_off_tail) {
  std::vector<Item> items;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    auto item = parse_history_line(std::string_view(text).substr(start, nl - start));
    EXPECT_TRUE(item) << "a whole line does not read: " << text.substr(start, nl - start);
    if (item) items.push_back(std::move(*item));
  }
  if (!allow_cut_off_tail) {
    EXPECT_EQ(start, text.size()) << "the file ends in a cut-off line";
  }
  return items;
}

// "r3-17" of "r3-17 xxxx…": the values are long, so that appends often
// straddle page boundaries where a kill can cut them.
std::string tag_of(std::string_view text) {
  return std::string(text.substr(0, text.find(' ')));
}

TEST(Crash, AcknowledgedPushesSurviveKillsAtRandomMoments) {
  quor::test::x_server();
  Home home;
  home.write(".config/quorClipboard/config", "[log]\npersist = true\nmax_items = 100000\n");
  const std::string socket = (home.runtime_dir() / "quorClip.sock").string();
  const std::string history = ".local/share/quorClipboard/contexts/log.jsonl";

  std::mt19937 random(std::random_device{}());
  std::set<std::string> acknowledged;
  const std::string padding(16000, 'x');
  int cut_off = 0;
  constexpr int kRounds = 24;
  for (int round = 0; round < kRounds; ++round) {
    Program daemon("quorClip", {.home = &home});
    ASSERT_TRUE(wait_until([&] { return Client(socket).connected(); }))
        << "round " << round << ": " << daemon.stderr_text();

    std::vector<std::string> confirmed;
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
      Client c(socket);
      for (int i = 0; !stop.load(); ++i) {
        const std::string tag = "r" + std::to_string(round) + "-" + std::to_string(i);
        const std::string reply =
            c.ask(R"({"op":"push","context":"log","value":")" + tag + " " + padding + "\"}");
        if (!reply.starts_with(R"({"ok":true,"head":")")) return;
        confirmed.push_back(tag);
      }
    });
    std::this_thread::sleep_for(
        std::chrono::milliseconds(std::uniform_int_distribution<int>(5, 150)(random)));
    daemon.signal(SIGKILL);
    ASSERT_TRUE(daemon.wait_exit());
    stop = true;
    pusher.join();
    acknowledged.insert(confirmed.begin(), confirmed.end());

    const std::string text = home.read(history);
    if (!acknowledged.empty()) {
      ASSERT_FALSE(text.empty()) << "round " << round;
    }
    std::set<std::string> stored;
    if (!text.empty() && !text.ends_with('\n')) ++cut_off;
    for (const Item& item : read_history(text, true))
      if (auto t = item_text(item)) stored.insert(tag_of(*t));
    for (const std::string& value : acknowledged)
      ASSERT_TRUE(stored.contains(value)) << "round " << round << " lost " << value;
  }
  EXPECT_GT(acknowledged.size(), static_cast<std::size_t>(kRounds));
  std::cout << "kills that cut an append short: " << cut_off << " of " << kRounds << "\n";

  // A last start loads every acknowledged item back and leaves the file whole.
  Program daemon("quorClip", {.home = &home});
  ASSERT_TRUE(wait_until([&] { return Client(socket).connected(); }));
  auto reply = parse_response(Client(socket).ask(R"({"op":"list","context":"log"})"));
  ASSERT_TRUE(reply && reply->items) << (reply ? "" : reply.error().message);
  std::set<std::string> listed;
  for (const ItemSummary& item : *reply->items) listed.insert(tag_of(item.preview));
  for (const std::string& tag : acknowledged) {
    EXPECT_TRUE(listed.contains(tag)) << tag;
  }
  read_history(home.read(history), false);
}

}  // namespace
}  // namespace quor::clip::test
