#pragma once
// What quorClip's threads share: the store behind its lock, the clipboard the
// requests change, the event subscribers and the shutdown flag.
//
// `daemon_main` owns one DaemonShared and joins every thread that holds a
// reference to it before it goes away, so the threads take it by reference.
//
// Locks: the store lock (`store.lock`), the subscriber list's lock and the
// engine's state lock (inside Clipboard). No thread holds two of them at
// once; `broadcast_event` takes each subscriber's writer lock while it holds
// the list's lock, never the other way round.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "clip/src/config/config.hpp"
#include "clip/src/ipc_server/list_records.hpp"
#include "clip/src/ipc_server/socket_setup.hpp"
#include "clip/src/store/item.hpp"
#include "clip/src/store/store.hpp"
#include "runtime/error.hpp"
#include "runtime/wake.hpp"

namespace quor::clip {

// One whole message line, program prefix included, without the line feed.
using LogLine = std::function<void(std::string_view)>;

// Writes the line and a line feed to standard error in one write.
void log_to_stderr(std::string_view line);

struct SharedStore {
  std::mutex lock;
  Store store;
  ListRecords list_records;  // of the items in `store`
};

// What requests and the housekeeping pass change about CLIPBOARD. The daemon
// hands the X11 engine's serve_targets and release_clipboard through it.
class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual Result<> serve(TargetData targets) = 0;
  virtual Result<> release() = 0;
};

// The write side of one client connection. Every line (reply or event) is
// written whole under the writer's lock, so lines never interleave.
class ClientWriter {
 public:
  explicit ClientWriter(UniqueFd fd) : fd_(std::move(fd)) {}
  int fd() const { return fd_.get(); }

  // Blocking send of all of `bytes`.
  Result<> send_all(std::string_view bytes);
  // Sends all of `bytes` within `timeout`; false when the peer is gone or
  // did not take the line in time (the line may then be cut short).
  bool send_within(std::string_view bytes, std::chrono::milliseconds timeout);
  // Ends the connection for both sides: a thread blocked reading or writing
  // on it wakes up. The descriptor stays open until the last holder lets go.
  void hang_up();

 private:
  std::mutex lock_;
  UniqueFd fd_;
};

// The connections that asked for events, in subscription order.
class Subscribers {
 public:
  // A subscriber that has not taken an event line within `send_timeout` is
  // dropped like one that has gone away, so one client that stops reading
  // cannot hold up the threads that send events (the X event loop among
  // them).
  explicit Subscribers(std::chrono::milliseconds send_timeout = std::chrono::milliseconds(1000))
      : send_timeout_(send_timeout) {}

  void add(std::shared_ptr<ClientWriter> writer);
  // Takes out a subscriber whose client has gone, so that connections that
  // subscribe and hang up while no event comes do not pile up.
  void remove(const std::shared_ptr<ClientWriter>& writer);
  std::size_t size();

  // Writes one finished line (line feed included) to every subscriber and
  // drops those it cannot write to.
  void send_line(std::string_view line);

 private:
  std::mutex lock_;
  std::vector<std::shared_ptr<ClientWriter>> list_;
  std::chrono::milliseconds send_timeout_;
};

// Reads the configuration again for `reload`: a missing file gives the
// defaults, a file that cannot be read is an error.
using ConfigLoader = std::function<Result<DaemonConfig>()>;

// A wake-up descriptor, or none when the process is out of descriptors (the
// threads then look at their flags every ServerLimits::idle_sleep).
inline std::optional<WakeFd> optional_wake_fd() {
  auto made = WakeFd::create();
  if (!made) return std::nullopt;
  return std::move(*made);
}
inline int fd_of(const std::optional<WakeFd>& wake) {
  return wake ? wake->fd() : -1;
}
inline void wake_if_made(const std::optional<WakeFd>& fd) {
  if (fd) fd->wake();
}

struct ServerLimits {
  // Open connections, subscribers included; one more is closed at once.
  std::size_t max_clients = 128;
  std::chrono::milliseconds event_send_timeout{1000};
  // How long a thread whose wake-up descriptors could not be made sleeps
  // before it looks at the shutdown flag (and the socket file) again.
  std::chrono::milliseconds idle_sleep{100};
};

// The longest request line the daemon reads. A push must be able to carry
// any text the store keeps, escaped; anything longer is refused.
std::uint64_t max_request_line(std::uint64_t max_item_bytes);

// The socket file the listener serves. The housekeeping pass checks that the
// path still names it (a user may remove the runtime directory under a
// running daemon, which then keeps capturing but cannot be reached); when it
// does not, the pass claims the path again and leaves the new socket here
// for the listener, which takes it at its next wake-up.
struct SocketWatch {
  std::mutex lock;
  ListeningSocket served;  // its path and identity; the listener holds the descriptor
  SocketClaim rules;
  std::optional<ListeningSocket> fresh;
  std::atomic<bool> has_fresh{false};
  // Set while claiming the path again fails for want of descriptors; the
  // claim is tried again after each wait.
  std::optional<ShortageBackoff> short_of;

  // The listener's side: the socket claimed since the last call, if any.
  std::optional<ListeningSocket> take_fresh();
};

struct DaemonShared {
  DaemonShared(Store store, Clipboard& clipboard, ServerLimits limits = {})
      : clipboard(clipboard),
        subscribers(limits.event_send_timeout),
        limits(limits),
        max_line_bytes(max_request_line(store.max_item_bytes)) {
    this->store.store = std::move(store);
  }
  DaemonShared(const DaemonShared&) = delete;
  DaemonShared& operator=(const DaemonShared&) = delete;

  SharedStore store;
  Clipboard& clipboard;
  Subscribers subscribers;
  std::atomic<bool> shutdown{false};
  // Readable from the shutdown on and never drained, so that every thread
  // sleeping on it wakes at once.
  std::optional<WakeFd> stopping = optional_wake_fd();
  void request_shutdown() {
    shutdown.exchange(true);
    wake_if_made(stopping);
  }
  // The listener's: a fresh socket to take (see SocketWatch).
  std::optional<WakeFd> listener_wake = optional_wake_fd();
  // The housekeeping thread's: a reload may have shortened a ttl, so the
  // next pass is worked out again.
  std::optional<WakeFd> housekeeping_wake = optional_wake_fd();
  void nudge_housekeeping() { wake_if_made(housekeeping_wake); }
  bool verbose = false;
  LogLine log = log_to_stderr;
  ConfigLoader reload_config;
  ServerLimits limits;
  // Follows max_item_bytes through reloads.
  std::atomic<std::uint64_t> max_line_bytes;
  // With an empty `served.path` nothing is watched.
  SocketWatch socket_watch;
  // Set with `shutdown` when the daemon must end with a failure.
  std::atomic<int> exit_status{0};
};

}  // namespace quor::clip
