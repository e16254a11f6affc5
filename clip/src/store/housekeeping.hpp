#pragma once
// The time-to-live pass the housekeeping thread runs when an item is due. It works
// on the store alone and reports what the thread must do once it has let go
// of the store lock: print, change what is served, send evict events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clip/src/store/item.hpp"
#include "clip/src/store/store.hpp"

namespace quor::clip {

struct Eviction {
  std::string context;
  std::string id;
  bool was_head = false;  // it was the context's last item
};

struct ExpiryPass {
  // In removal order: contexts in configuration order, oldest item first.
  std::vector<Eviction> evicted;

  enum class Serving {
    Unchanged,
    Serve,    // serve `serve`: the active context has a new head
    Release,  // give up CLIPBOARD: the active context is empty now
  };
  Serving serving = Serving::Unchanged;
  TargetData serve;
};

// Removes, from the back of every history whose context has a ttl, the items
// older than ttl seconds (an item exactly ttl old stays), and rewrites the
// files of persisted contexts that lost items. `now` before the epoch
// removes nothing. The caller holds the store lock.
ExpiryPass expire_items(Store& store, std::int64_t now);

// The wall second from which a pass removes an item it would not remove at
// `now`: for each context with a ttl, when its oldest item expires or, while
// it is empty, when an item taken now would (items only come newer). Absent
// when no context has a ttl. An item stamped after `now` (a clock set back)
// counts as taken now.
std::optional<std::int64_t> next_expiry(const Store& store, std::int64_t now);

// "quorClip: TTL evicted {} item(s)"
std::string eviction_message(std::size_t count);

}  // namespace quor::clip
