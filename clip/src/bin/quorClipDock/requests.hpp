#pragma once
// The dock's requests to the daemon. Each opens its own connection to the
// socket path resolved at start-up; the one-shot ones wait at most 2 seconds
// for each reply. None of them reports a failure: the only visible sign is
// DockState::connect_error, set by a refresh that could not connect.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/client/connection.hpp"
#include "clip/src/client/line_reader.hpp"

namespace quor::clipdock {

inline constexpr std::chrono::seconds kReplyTimeout{2};
inline constexpr std::uint64_t kListLimit = 64;
// The longest reply line read. "current" carries the newest item's whole
// text: 1 MiB under the daemon's default item limit, up to six times that
// once control characters are escaped, and more where the limit is raised.
// Past this bound the line is a peer gone wrong, not a reply to wait for.
inline constexpr std::size_t kMaxReplyLine = 64 * 1024 * 1024;

// The read limits of every reply and event line.
clip::ReadLimits reply_limits();

// current, contexts and list (limit 64) on one connection; the result
// replaces the whole view. Without a connection only connect_error changes.
void refresh_state(const std::string& socket_path, SharedState& state);

// Switches the daemon to the context after the active one (the second when
// none is marked active), then refreshes. Nothing is sent without contexts.
void cycle_context(const std::string& socket_path, SharedState& state);

void clear_context(const std::string& socket_path, const std::string& context);
void paste_item(const std::string& socket_path, const std::string& context, const std::string& id);

// Paste requests run off the main thread so that a click never waits for
// the daemon; each thread lives for one request and is joined at exit.
class PasteWorkers {
 public:
  void start(const std::string& socket_path, const std::string& context, const std::string& id);

 private:
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> threads_;
};

// The index of the context a right click switches to, or none without
// contexts.
std::optional<std::size_t> next_context_index(const std::vector<clip::ContextSummary>& contexts);

// Reconnect delays of the subscription: 500 ms, doubled after each failed
// attempt up to 10 s, back to 500 ms after a connection.
class Backoff {
 public:
  static constexpr std::chrono::milliseconds kFirst{500};
  static constexpr std::chrono::milliseconds kMax{10000};

  std::chrono::milliseconds current() const { return delay_; }
  // The delay to wait now; the next one is doubled.
  std::chrono::milliseconds next() {
    const auto d = delay_;
    delay_ = std::min(delay_ * 2, kMax);
    return d;
  }
  void reset() { delay_ = kFirst; }

 private:
  std::chrono::milliseconds delay_ = kFirst;
};

struct SubscriptionHooks {
  // Before every connection attempt: ensure_daemon with the start-up flags.
  std::function<void()> ensure_daemon;
  // Waits out a back-off delay; false when the thread is being stopped.
  std::function<bool(std::chrono::milliseconds, std::stop_token)> wait;
};

// The subscription thread's body: connect (with back-off), probe with
// subscribe, refresh, then follow the event stream, refreshing after every
// event and bumping the generation after each refresh; any loss of the
// stream starts over at once. Returns only when `stop` is requested (the
// stream's read is cut short then).
void run_subscription(std::stop_token stop, const std::string& socket_path, SharedState& state,
                      const SubscriptionHooks& hooks);

// The real wait: sleeps, woken early by a stop request.
bool wait_or_stop(std::chrono::milliseconds delay, std::stop_token stop);

}  // namespace quor::clipdock
