#pragma once
// The `list` reply's record of each stored item, written once per version of
// the item (Item::version), so that listing a long history copies records
// instead of folding every text again on every request. Kept beside the
// store and used under its lock.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "clip/src/store/store.hpp"

namespace quor::clip {

class ListRecords {
 public:
  // The item's object as serialize_item_summary writes it. Valid until the
  // next call.
  const std::string& record(const Item& item);
  // Forgets the records of items the store no longer holds, once they could
  // outnumber the ones it does.
  void prune(const Store& store);

  std::size_t size() const { return records_.size(); }

 private:
  std::unordered_map<std::uint64_t, std::string> records_;
  std::string unkept_;  // the record of an item without a version
};

}  // namespace quor::clip
