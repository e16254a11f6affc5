#pragma once
// quorClipDock's view of the daemon, shared by the main loop, the
// subscription thread and the refreshes. Readers copy the whole record under
// the lock (a snapshot) and draw from the copy; writers replace fields under
// it. Nobody holds the lock while talking to the daemon or to X.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clip/src/protocol/protocol.hpp"
#include "runtime/wake.hpp"

namespace quor::clipdock {

struct DockState {
  // The daemon's active context at the last refresh; empty when unknown.
  std::string active_context{};
  std::vector<clip::ContextSummary> contexts{};
  // The active context's items, newest first, at most 64.
  std::vector<clip::ItemSummary> items{};
  // "connect: ..." while the last refresh could not reach the daemon; the
  // face then shows it offline over the last known view.
  std::optional<std::string> connect_error{};
  std::uint64_t active_item_count = 0;
  bool operator==(const DockState&) const = default;
};

class SharedState {
 public:
  DockState snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
  }
  void replace(DockState state) {
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
  }
  void set_connect_error(std::string text) {
    std::lock_guard lock(mutex_);
    state_.connect_error = std::move(text);
  }
  std::vector<clip::ContextSummary> contexts() const {
    std::lock_guard lock(mutex_);
    return state_.contexts;
  }

  // Bumped by the subscription thread after each refresh it stores; the main
  // loop compares it with the value it saw last. Refreshes of the main loop
  // leave it alone (the loop knows it asked).
  std::atomic<std::uint64_t> generation{1};
  // Wakes the sleeping main loop when the generation moves; set before the
  // subscription thread starts.
  const WakeFd* wake = nullptr;

  // A refresh stored by the subscription: the generation moves and the main
  // loop wakes up to draw it.
  void announce() {
    generation.fetch_add(1);
    if (wake) wake->wake();
  }

 private:
  mutable std::mutex mutex_;
  DockState state_;
};

}  // namespace quor::clipdock
