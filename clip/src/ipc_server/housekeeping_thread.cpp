#include "clip/src/ipc_server/housekeeping_thread.hpp"

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/ipc_server/server.hpp"
#include "clip/src/store/history.hpp"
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

std::optional<std::chrono::milliseconds> watch_socket_file(DaemonShared& shared) {
  SocketWatch& watch = shared.socket_watch;
  std::lock_guard lock(watch.lock);
  if (watch.served.path.empty() || still_names(watch.served)) {
    watch.short_of.reset();
    return std::nullopt;
  }
  const std::string& path = watch.served.path;
  int error_number = 0;
  auto claimed = claim_socket(path, watch.rules, &error_number);
  if (!claimed && is_resource_shortage(error_number)) {
    if (!watch.short_of) {
      shared.log(
          fmt::format("quorClip: {} was removed and cannot be made again yet: {}; trying "
                      "again",
                      path, claimed.error().message));
      watch.short_of.emplace();
    }
    return watch.short_of->next();
  }
  watch.short_of.reset();
  if (!claimed) {
    shared.log(fmt::format("quorClip: {} was removed and cannot be made again: {}", path,
                           claimed.error().message));
    // Nothing the store holds may be lost with the daemon.
    {
      std::lock_guard store_lock(shared.store.lock);
      for (Context& context : shared.store.store.contexts)
        if (context.unsaved) (void)rewrite_history(context);
    }
    shared.exit_status.store(1);
    shared.request_shutdown();
    return std::nullopt;
  }
  shared.log(fmt::format("quorClip: {} was removed; listening on it again", path));
  watch.served.device = claimed->device;
  watch.served.inode = claimed->inode;
  // One the listener has not taken yet is replaced: its file is gone too.
  watch.fresh = std::move(*claimed);
  watch.has_fresh.store(true);
  wake_if_made(shared.listener_wake);
  return std::nullopt;
}

namespace {

// A pass with nothing due comes after this long at the most: ttls count on
// the wall clock, and a step of it is seen within this time; so is a socket
// file gone in a way the directory watch missed.
constexpr std::chrono::seconds kLongestSleep{60};
// Without a directory watch (or a wake-up descriptor) the socket file is
// looked at this often.
constexpr std::chrono::seconds kUnwatchedSleep{1};

// Wakes the thread when an entry of the socket's directory comes or goes, or
// the directory itself, so that a removed socket is claimed again at once
// without a look every second.
class SocketDirWatch {
 public:
  explicit SocketDirWatch(const std::string& socket_path) {
    if (socket_path.empty()) return;
    dir_ = std::filesystem::path(socket_path).parent_path().string();
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    rewatch();
  }
  ~SocketDirWatch() {
    if (fd_ >= 0) ::close(fd_);
  }
  SocketDirWatch(const SocketDirWatch&) = delete;
  SocketDirWatch& operator=(const SocketDirWatch&) = delete;

  int fd() const { return fd_; }
  bool watching() const { return fd_ >= 0 && watch_ >= 0; }
  // Takes the pending events; what they were does not matter, the socket
  // file is looked at after any.
  void drain() {
    alignas(inotify_event) char buffer[4096];
    while (fd_ >= 0 && ::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  // The directory may have been made again since: watch the one there now.
  void rewatch() {
    if (fd_ < 0 || dir_.empty()) return;
    watch_ = ::inotify_add_watch(fd_, dir_.c_str(),
                                 IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                     IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
  }

 private:
  std::string dir_;
  int fd_ = -1;
  int watch_ = -1;
};

std::int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::chrono::milliseconds time_to_next_pass(const Store& store, std::int64_t now_ms) {
  // Seconds rounded down, as item timestamps are.
  const std::int64_t now = now_ms >= 0 ? now_ms / 1000 : (now_ms - 999) / 1000;
  const std::optional<std::int64_t> next = next_expiry(store, now);
  if (!next || *next - now > kLongestSleep.count()) return kLongestSleep;
  return std::chrono::milliseconds(std::max<std::int64_t>(*next * 1000 - now_ms, 0));
}

void run_housekeeping(DaemonShared& shared, std::stop_token stop) {
  std::string socket_path;
  {
    std::lock_guard lock(shared.socket_watch.lock);
    socket_path = shared.socket_watch.served.path;
  }
  SocketDirWatch dir(socket_path);
  std::stop_callback woken(stop, [&shared] { shared.nudge_housekeeping(); });
  // The wait before claiming the socket path again, while descriptors are
  // short.
  std::optional<std::chrono::milliseconds> claim_again;
  while (!stop.stop_requested() && !shared.shutdown.load()) {
    // Reckoned on the wall clock, as item timestamps are, and slept on the
    // steady one: a wall-clock jump neither skips nor repeats passes.
    std::chrono::milliseconds wait;
    {
      std::lock_guard lock(shared.store.lock);
      wait = time_to_next_pass(shared.store.store, wall_clock_ms());
    }
    if (!shared.housekeeping_wake || !shared.stopping || (!socket_path.empty() && !dir.watching()))
      wait = std::min<std::chrono::milliseconds>(wait, kUnwatchedSleep);
    if (claim_again) wait = std::min(wait, *claim_again);
    pollfd p[] = {{dir.fd(), POLLIN, 0},
                  {fd_of(shared.housekeeping_wake), POLLIN, 0},
                  {fd_of(shared.stopping), POLLIN, 0}};
    (void)::poll(p, 3, static_cast<int>(wait.count()));
    if (stop.stop_requested() || shared.shutdown.load()) return;
    if (shared.housekeeping_wake) shared.housekeeping_wake->drain();
    dir.drain();
    housekeeping_pass(shared, static_cast<std::int64_t>(unix_now()));
    claim_again = watch_socket_file(shared);
    dir.rewatch();
  }
}

}  // namespace quor::clip
