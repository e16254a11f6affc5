#include "clip/src/ipc_server/list_records.hpp"

#include <unordered_set>

#include "clip/src/protocol/protocol.hpp"

namespace quor::clip {

namespace {

void write_record(const Item& item, std::string& out) {
  out.clear();
  serialize_item_summary(
      {item.id, item_preview(item.mime, item_text(item)), item_size(item), item.ts}, out);
  // The record is written into room for its worst case, several times its
  // size; a long history would keep all of that.
  out.shrink_to_fit();
}

}  // namespace

const std::string& ListRecords::record(const Item& item) {
  if (item.version == 0) {
    write_record(item, unkept_);
    return unkept_;
  }
  auto [it, added] = records_.try_emplace(item.version);
  if (added) write_record(item, it->second);
  return it->second;
}

void ListRecords::prune(const Store& store) {
  std::size_t held = 0;
  for (const Context& context : store.contexts) held += context.history.size();
  if (records_.size() <= 2 * held + 64) return;
  std::unordered_set<std::uint64_t> versions;
  versions.reserve(held);
  for (const Context& context : store.contexts)
    for (const Item& item : context.history) versions.insert(item.version);
  std::erase_if(records_, [&](const auto& entry) { return !versions.contains(entry.first); });
}

}  // namespace quor::clip
