/*
 * Drives the TTL pass over stores built in memory with hand-set timestamps and an explicit `now`,
 * so no test waits for a clock. expire_items removes old items from the back of each history and
 * reports what went and whether serving must change; next_expiry predicts the first second at
 * which such a pass would remove something. Both must agree that an item goes once its age is
 * greater than the TTL, not when it is equal. Persisted contexts also have their files checked.
 */
#include "clip/src/store/housekeeping.hpp"

#include <gtest/gtest.h>

#include "clip/src/store/history.hpp"
#include "clip/src/store/tests/temp_dir.hpp"

namespace quor::clip {
namespace {

using Payload = TargetPayload;
using Serving = ExpiryPass::Serving;

ContextSettings settings(std::string name, std::optional<std::uint64_t> ttl, bool persist = false) {
  return ContextSettings{std::move(name), ttl, 100, persist, false, AutoWipe::None};
}

// The text carries the timestamp, so equal timestamps give equal content and a served payload
// shows which item it came from.
Item item(std::string id, std::uint64_t ts) {
  return Item{
      std::move(id), ts, "m", {{"UTF8_STRING", Payload::text("text of " + std::to_string(ts))}}};
}

// The default state directory is a mere placeholder: only the file test passes a real one.
Store make_store(std::vector<ContextSettings> contexts, std::string state_dir = "/nonexistent") {
  DaemonConfig config;
  config.contexts = std::move(contexts);
  return build_store(config, std::move(state_dir), [] { return 1u; });
}

std::vector<std::string> ids_of(const Context& c) {
  std::vector<std::string> ids;
  for (const Item& i : c.history) ids.push_back(i.id);
  return ids;
}

TEST(ExpireItems, KeptAtTtlRemovedOneSecondLater) {
  // `now` is signed, unlike the stored timestamps. Converted to unsigned, -1 would become a huge
  // time and expire everything. With a TTL of 60, "new" from 1060 has age 60 at 1120 and stays,
  // then age 61 at 1121 and goes.
  const struct {
    std::int64_t now;
    std::vector<std::string> left;
  } cases[] = {
      {1060, {"new", "old"}},  // "old" is exactly 60 s old
      {1061, {"new"}},        {1120, {"new"}}, {1121, {}},
      {-1, {"new", "old"}},  // a clock before the epoch removes nothing
  };
  for (const auto& c : cases) {
    // Built anew for each case, since a pass alters the history.
    Store store = make_store({settings("s", 60)});
    store.contexts[0].history = {item("new", 1060), item("old", 1000)};
    expire_items(store, c.now);
    EXPECT_EQ(ids_of(store.contexts[0]), c.left) << c.now;
  }
}

TEST(ExpireItems, StopsAtTheFirstFreshItemFromTheBack) {
  Store store = make_store({settings("s", 10)});
  // An old item nearer the front survives behind a fresh one.
  store.contexts[0].history = {item("stale-front", 1), item("fresh", 100), item("stale", 2)};
  // At 105 "stale" has age 103 and goes, then "fresh" with age 5 ends the scan. "stale-front" has
  // age 104 but is not reached.
  const ExpiryPass pass = expire_items(store, 105);
  EXPECT_EQ(ids_of(store.contexts[0]), (std::vector<std::string>{"stale-front", "fresh"}));
  ASSERT_EQ(pass.evicted.size(), 1u);
  EXPECT_EQ(pass.evicted[0].id, "stale");
}

TEST(ExpireItems, SeveralContextsInConfigurationOrder) {
  // A TTL of 0 turns expiry off just like no TTL. With UINT64_MAX, adding the TTL and one second
  // to a timestamp would wrap around to a small number and expire the item at once.
  Store store = make_store({settings("a", 5), settings("never", std::nullopt), settings("zero", 0),
                            settings("b", 5), settings("huge", UINT64_MAX)});
  store.active = 1;
  store.contexts[0].history = {item("a2", 2), item("a1", 1)};
  store.contexts[1].history = {item("n1", 1)};
  store.contexts[2].history = {item("z1", 1)};
  store.contexts[3].history = {item("b3", 50), item("b2", 2), item("b1", 1)};
  store.contexts[4].history = {item("h1", 0)};
  const ExpiryPass pass = expire_items(store, 20);
  // Contexts in configuration order, and within each the oldest item first. b3 is stamped 50,
  // later than the current 20, and stays.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"a", "a1"}, {"a", "a2"}, {"b", "b1"}, {"b", "b2"}};
  ASSERT_EQ(pass.evicted.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(pass.evicted[i].context, expected[i].first);
    EXPECT_EQ(pass.evicted[i].id, expected[i].second);
  }
  // a1 goes while a2 is still in front of it; a2 is then the head when its turn comes.
  EXPECT_FALSE(pass.evicted[0].was_head);
  EXPECT_TRUE(pass.evicted[1].was_head);        // a's last item
  EXPECT_EQ(pass.serving, Serving::Unchanged);  // a is not the active context
  EXPECT_EQ(store.contexts[1].history.size(), 1u);
  EXPECT_EQ(store.contexts[2].history.size(), 1u);
  EXPECT_EQ(store.contexts[4].history.size(), 1u);
  EXPECT_EQ(eviction_message(pass.evicted.size()), "quorClip: TTL evicted 4 item(s)");
}

// The housekeeping thread sleeps until this second: the pass then removes
// something, a pass one second earlier nothing.
TEST(NextExpiry, TheOldestItemOrAnItemTakenNow) {
  Store store = make_store({settings("a", 5), settings("never", std::nullopt), settings("zero", 0),
                            settings("b", 60), settings("huge", UINT64_MAX)});
  // 100 + 5 + 1: the item outlives its TTL by one second. Counting an item taken now means a
  // capture arriving during the sleep cannot expire before the wake-up.
  EXPECT_EQ(next_expiry(store, 100), 106) << "all empty: an item taken now, in the 5 s context";
  store.contexts[1].history = {item("n1", 1)};
  store.contexts[2].history = {item("z1", 1)};
  EXPECT_EQ(next_expiry(store, 100), 106) << "contexts without a ttl never expire";
  store.contexts[3].history = {item("b2", 70), item("b1", 30)};
  // b1 gives 30 + 60 + 1 = 91, earlier than the 106 of the still empty context "a".
  EXPECT_EQ(next_expiry(store, 100), 91) << "b1 is older than 60 s from 91 on";
  store.contexts[0].history = {item("a1", 80)};
  // 80 + 5 + 1 = 86 now comes before b1's 91.
  EXPECT_EQ(next_expiry(store, 100), 86);
  // Checked against the pass itself: nothing at 85, a1 at 86.
  EXPECT_TRUE(expire_items(store, 85).evicted.empty());
  // Exactly one, because b1 is not due until 91.
  EXPECT_EQ(expire_items(store, 86).evicted.size(), 1u);
  // A clock set back: an item stamped in the future counts as taken now.
  store.contexts[0].history = {item("a-future", 5000)};
  // Otherwise b1 with its 91 would hide the result for the future item.
  store.contexts[3].history.clear();
  // Taken literally the stamp would give 5006; the answer is capped at 106, as for an item copied
  // at 100.
  EXPECT_EQ(next_expiry(store, 100), 106);
  // Only a huge ttl: far away, without overflow.
  Store far = make_store({settings("huge", UINT64_MAX)});
  far.contexts[0].history = {item("h1", 0)};
  EXPECT_EQ(next_expiry(far, 100), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(next_expiry(make_store({settings("never", std::nullopt)}), 100), std::nullopt);
}

TEST(ExpireItems, ActiveContextEmptiedReleasesTheClipboard) {
  Store store = make_store({settings("keep", std::nullopt), settings("secret", 60)});
  store.active = 1;
  store.contexts[1].history = {item("s1", 0)};
  const ExpiryPass pass = expire_items(store, 61);
  // The active history is now empty, so there is no other item to serve in its place.
  EXPECT_EQ(pass.serving, Serving::Release);

  // Nothing removed from the active context: serving stays as it is.
  store.contexts[1].history = {item("s2", 100)};
  EXPECT_EQ(expire_items(store, 120).serving, Serving::Unchanged);
}

TEST(ExpireItems, SameNamedContextLosingItsHeadServesTheActiveHead) {
  // Names may repeat; the head check goes by name, as lookups do.
  Store store = make_store({settings("dup", std::nullopt), settings("dup", 5)});
  // The first context is the active one and has no TTL, so its item stays while the second context
  // loses its own.
  store.contexts[0].history = {item("still", 1)};
  store.contexts[1].history = {item("gone", 1)};
  const ExpiryPass pass = expire_items(store, 100);
  ASSERT_EQ(pass.serving, Serving::Serve);
  // The payload is the head of the active context, not of the one that lost an item, and holds raw
  // bytes ready to serve.
  EXPECT_EQ(pass.serve, (TargetData{{"UTF8_STRING", "text of 1"}}));
}

class ExpireFiles : public testing::TempDirTest {};

TEST_F(ExpireFiles, PersistedContextsAreRewrittenOthersUntouched) {
  Store store = make_store({settings("kept", 5, true), settings("mem", 5, false)}, path("state"));
  spit(path("state/contexts/mem.jsonl"), "untouched\n");
  // For "kept" the load sets the history path that later rewrites need; for "mem" it succeeds
  // without reading the file.
  for (Context& c : store.contexts) ASSERT_TRUE(load_history(c, store.state_dir));
  store.contexts[0].history = {item("k2", 100), item("k1", 1)};
  store.contexts[1].history = {item("m1", 1)};
  // The histories were set directly above, so the file must first be brought in line; it then
  // holds k1 until the pass removes it.
  ASSERT_TRUE(rewrite_history(store.contexts[0]));

  // k1 has age 49 against a TTL of 5 and goes. k2 is stamped 100, ahead of the clock, and stays as
  // the one line left.
  expire_items(store, 50);
  EXPECT_EQ(slurp(path("state/contexts/kept.jsonl")), serialize_item(item("k2", 100)) + "\n");
  EXPECT_EQ(slurp(path("state/contexts/mem.jsonl")), "untouched\n");
  // m1 did expire: the untouched file is due to the missing persistence, not to a skipped context.
  EXPECT_TRUE(store.contexts[1].history.empty());
}

}  // namespace
}  // namespace quor::clip
