#pragma once
// The store's side of a capture commit: a finished capture becomes an item at
// the head of the active context, and once the engine serves it the daemon
// prints its line and tells the subscribers.
#include <functional>
#include <mutex>
#include <optional>

#include "clip/src/store/store.hpp"
#include "clip/src/x11clip/engine.hpp"

namespace quor::clip {

class StoreSink : public CaptureSink {
 public:
  // Receives the stored item's summary for the `copy` event.
  using Announce = std::function<void(const CommitResult&)>;

  // `store` is guarded by `store_lock`, which is taken only for the commit
  // itself, never together with the engine's state lock.
  StoreSink(Store& store, std::mutex& store_lock, bool verbose, LineSink log = {},
            Announce announce = {});

  bool store_capture(const TargetMap& received) override;
  void capture_served() override;

 private:
  Store& store_;
  std::mutex& store_lock_;
  bool verbose_;
  LineSink log_;
  Announce announce_;
  std::optional<CommitResult> last_;
};

}  // namespace quor::clip
