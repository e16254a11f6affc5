#include "clip/src/ipc_server/housekeeping_thread.hpp"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/ipc_server/server.hpp"
#include "clip/src/store/housekeeping.hpp"

namespace quor::clip {

void housekeeping_pass(DaemonShared& shared, std::int64_t now) {
  ExpiryPass pass;
  {
    std::lock_guard lock(shared.store.lock);
    pass = expire_items(shared.store.store, now);
  }
  if (pass.evicted.empty()) return;
  if (shared.verbose && shared.log) shared.log(eviction_message(pass.evicted.size()));
  switch (pass.serving) {
    case ExpiryPass::Serving::Serve:
      (void)shared.clipboard.serve(std::move(pass.serve));
      break;
    case ExpiryPass::Serving::Release:
      (void)shared.clipboard.release();
      break;
    case ExpiryPass::Serving::Unchanged:
      break;
  }
  for (Eviction& e : pass.evicted)
    broadcast_event(shared.subscribers,
                    event::Evict{std::move(e.context), std::move(e.id), std::string(kTtlReason)});
}

void watch_socket_file(DaemonShared& shared) {
  SocketWatch& watch = shared.socket_watch;
  std::lock_guard lock(watch.lock);
  if (watch.served.path.empty() || still_names(watch.served)) return;
  const std::string& path = watch.served.path;
  auto claimed = claim_socket(path, watch.rules);
  if (!claimed) {
    shared.log(fmt::format("quorClip: {} was removed and cannot be made again: {}", path,
                           claimed.error().message));
    shared.exit_status.store(1);
    shared.shutdown.exchange(true);
    return;
  }
  shared.log(fmt::format("quorClip: {} was removed; listening on it again", path));
  watch.served.device = claimed->device;
  watch.served.inode = claimed->inode;
  // One the listener has not taken yet is replaced: its file is gone too.
  watch.fresh = std::move(*claimed);
  watch.has_fresh.store(true);
}

void run_housekeeping(DaemonShared& shared, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  while (!stop.stop_requested() && !shared.shutdown.load()) {
    // Steady clock: a wall-clock jump neither skips nor repeats passes.
    wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
    if (stop.stop_requested() || shared.shutdown.load()) return;
    housekeeping_pass(shared, static_cast<std::int64_t>(std::time(nullptr)));
    watch_socket_file(shared);
  }
}

}  // namespace quor::clip
