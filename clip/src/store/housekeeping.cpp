/*
 * Drops items that have outlived their context's ttl and works out when the next such pass is due.
 * expire_items trims each history from the back, rewrites the files of persisted contexts that
 * lost items, then decides what happens to the served clipboard. next_expiry uses the same age
 * rule, so the second it returns is one at which a pass finds work.
 */
#include "clip/src/store/housekeeping.hpp"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "clip/src/store/history.hpp"

namespace quor::clip {

ExpiryPass expire_items(Store& store, std::int64_t now) {
  ExpiryPass pass;
  if (now < 0) return pass;
  const auto clock = static_cast<std::uint64_t>(now);
  const std::string active_name = store.active_context().settings.name;

  for (Context& context : store.contexts) {
    const auto ttl = context.settings.ttl;
    if (!ttl || *ttl == 0 || context.history.empty()) continue;
    // Clamped at 0, since the unsigned subtraction would wrap. With now 1000 and ttl 60 the cutoff
    // is 940: a ts of 939 goes, 940 stays until 1001.
    const std::uint64_t cutoff = clock < *ttl ? 0 : clock - *ttl;
    bool removed = false;
    while (!context.history.empty() && context.history.back().ts < cutoff) {
      const bool was_head = context.history.size() == 1;
      pass.evicted.push_back(
          {context.settings.name, std::move(context.history.back().id), was_head});
      context.history.pop_back();
      removed = true;
    }
    // A failed replacement leaves the context marked unsaved, so the next save_head rewrites the
    // whole file.
    if (removed && context.settings.persist) (void)rewrite_history(context);
  }

  for (const Eviction& e : pass.evicted) {
    if (!e.was_head || e.context != active_name) continue;
    const Context& active = store.active_context();
    if (active.history.empty()) {
      pass.serving = ExpiryPass::Serving::Release;
    } else {
      pass.serving = ExpiryPass::Serving::Serve;
      pass.serve = item_data(active.history.front());
    }
    break;
  }
  return pass;
}

std::optional<std::int64_t> next_expiry(const Store& store, std::int64_t now) {
  constexpr auto kLast = std::numeric_limits<std::int64_t>::max();
  std::optional<std::int64_t> next;
  for (const Context& context : store.contexts) {
    const auto ttl = context.settings.ttl;
    if (!ttl || *ttl == 0) continue;
    std::int64_t from = now;
    // The ts is checked before the cast, because a larger one would turn negative; such an item
    // counts from now.
    if (!context.history.empty() && context.history.back().ts < static_cast<std::uint64_t>(kLast))
      from = std::min(from, static_cast<std::int64_t>(context.history.back().ts));
    // An item is removed once it is more than ttl seconds old.
    const std::int64_t at = *ttl >= static_cast<std::uint64_t>(kLast - 1) ||
                                    from > kLast - 1 - static_cast<std::int64_t>(*ttl)
                                ? kLast
                                : from + static_cast<std::int64_t>(*ttl) + 1;
    next = next ? std::min(*next, at) : at;
  }
  return next;
}

std::string eviction_message(std::size_t count) {
  return fmt::format("quorClip: TTL evicted {} item(s)", count);
}

}  // namespace quor::clip
