// The list records the server keeps per item version: always what the
// item's summary would be written as now, and no more of them than the
// store's items call for.
#include "clip/src/ipc_server/list_records.hpp"

#include <gtest/gtest.h>

#include "clip/src/protocol/protocol.hpp"

namespace quor::clip {
namespace {

IdSource counting_ids() {
  auto next = std::make_shared<std::uint32_t>(0);
  return [next] { return ++*next; };
}

Targets text_targets(const std::string& text) {
  return {{"UTF8_STRING", TargetPayload::text(text)},
          {"text/plain;charset=utf-8", TargetPayload::text(text)}};
}

// The record worked out from scratch.
std::string fresh_record(const Item& item) {
  std::string out;
  serialize_item_summary(
      {item.id, item_preview(item.mime, item_text(item)), item_size(item), item.ts}, out);
  return out;
}

void expect_current(ListRecords& records, const Context& c, const std::string& label) {
  for (const Item& item : c.history)
    EXPECT_EQ(records.record(item), fresh_record(item)) << label << ": " << item.id;
}

TEST(ListRecords, FollowEveryChangeTheStoreMakesToAnItem) {
  ContextSettings settings;
  settings.name = "work";
  settings.max_items = 3;
  Context c(settings);
  ListRecords records;
  const IdSource ids = counting_ids();
  add_item(c, text_targets("  first\tline\n"), "text/plain;charset=utf-8", 1 << 20, 100, ids);
  add_item(c, {{"image/png", TargetPayload::binary("iVBORw==")}}, "image/png", 1 << 20, 101, ids);
  add_item(c, text_targets(std::string(200, 'w')), "m", 64, 102, ids);  // cut to 64 bytes
  expect_current(records, c, "added");
  EXPECT_NE(records.record(c.history[2]).find(R"("preview":"first line")"), std::string::npos);
  EXPECT_NE(records.record(c.history[0]).find(R"("size":128)"), std::string::npos);

  // A refresh by deduplication changes the time, the type and the targets
  // of an item that keeps its id; a text of blanks shows its type.
  add_item(c, text_targets(" "), "text/html", 1 << 20, 103, ids);
  expect_current(records, c, "before the refresh");
  Targets again = text_targets(" ");
  again.emplace("image/bmp", TargetPayload::binary("Qk0="));
  EXPECT_EQ(add_item(c, again, "image/bmp", 1 << 20, 250, ids), "00000004");
  expect_current(records, c, "refreshed");
  EXPECT_EQ(records.record(c.history.front()),
            R"({"id":"00000004","preview":"[image image/bmp]","size":5,"ts":250})");

  // An item made outside the store has no version: its record is written
  // each time and not kept.
  const std::size_t kept = records.size();
  const Item loose{"cafe0001", 7, "text/plain", {{"TEXT", TargetPayload::text("hello")}}};
  EXPECT_EQ(records.record(loose), R"({"id":"cafe0001","preview":"hello","size":5,"ts":7})");
  EXPECT_EQ(records.size(), kept);
}

TEST(ListRecords, RecordsOfItemsGoneAreForgotten) {
  DaemonConfig config;
  ContextSettings a;
  a.name = "a";
  a.max_items = 10;
  ContextSettings b = a;
  b.name = "b";
  config.contexts = {a, b};
  Store store = build_store(config, "/nonexistent", counting_ids());
  ListRecords records;
  for (int i = 0; i < 500; ++i) {
    Context& c = store.contexts[i % 2];
    add_item(c, text_targets("item " + std::to_string(i)), "m", 1 << 20, 1000 + i, store.next_id);
    expect_current(records, c, "item " + std::to_string(i));
    records.prune(store);
    EXPECT_LE(records.size(), 2 * 20 + 64u);
  }
  expect_current(records, store.contexts[0], "a at the end");
  expect_current(records, store.contexts[1], "b at the end");
}

}  // namespace
}  // namespace quor::clip
