/*
 * Sends the dock's requests to the daemon and keeps SharedState in step with it. A switch, clear
 * or paste drops its outcome; what the dock shows comes from refresh_state, which reads the view
 * afresh. run_subscription repeats that refresh on its own thread, taking an event as a signal
 * without using its content, while the main thread may be refreshing the same state.
 */
#include "clip/src/bin/quorClipDock/requests.hpp"

#include <sys/socket.h>

#include <condition_variable>
#include <mutex>
#include <system_error>

#include "clip/src/client/exchange.hpp"
#include "runtime/utf8.hpp"

namespace quor::clipdock {

namespace {

using clip::DaemonConnection;
using clip::Request;
using clip::Response;
namespace request = clip::request;

// One-shot connection with the reply time-out; none when unreachable.
std::optional<DaemonConnection> connect_for_request(const std::string& path) {
  auto connection = clip::connect_daemon(path);
  if (!connection) return std::nullopt;
  (void)clip::set_receive_timeout(*connection, kReplyTimeout);
  return std::move(*connection);
}

// The reply when the exchange worked and the daemon said ok.
std::optional<Response> ask(DaemonConnection& connection, const Request& request) {
  auto reply = clip::exchange_request(connection, request, reply_limits());
  if (!reply || !reply->ok) return std::nullopt;
  return std::move(*reply);
}

// The exchange takes in the reply although nobody looks at it, so a refresh made after an answered
// request sees its effect.
void send_and_forget(const std::string& path, const Request& request) {
  auto connection = connect_for_request(path);
  if (!connection) return;
  (void)clip::exchange_request(*connection, request, reply_limits());
}

}  // namespace

clip::ReadLimits reply_limits() {
  return clip::ReadLimits{.max_line = kMaxReplyLine};
}

void refresh_state(const std::string& socket_path, SharedState& state) {
  auto connection = clip::connect_daemon(socket_path);
  if (!connection) {
    state.set_connect_error("connect: " + connection.error().text);
    return;
  }
  (void)clip::set_receive_timeout(*connection, kReplyTimeout);

  // Each part stands alone: a refused or failed exchange empties only its
  // own part of the view.
  DockState fresh;
  if (auto reply = ask(*connection, request::Current{})) {
    fresh.active_context = reply->active.value_or("");
  }
  if (auto reply = ask(*connection, request::Contexts{})) {
    fresh.contexts = reply->contexts.value_or(std::vector<clip::ContextSummary>{});
    // The count comes from the context's summary, not from the list fetched below, which is
    // limited to 64: a context of 200 items still counts 200.
    for (const auto& c : fresh.contexts) {
      if (c.active) {
        fresh.active_item_count = c.item_count;
        break;
      }
    }
  }
  if (auto reply = ask(*connection, request::List{.context = std::nullopt, .limit = kListLimit})) {
    fresh.items = reply->items.value_or(std::vector<clip::ItemSummary>{});
  }
  state.replace(std::move(fresh));
}

std::optional<std::size_t> next_context_index(const std::vector<clip::ContextSummary>& contexts) {
  if (contexts.empty()) return std::nullopt;
  for (std::size_t i = 0; i < contexts.size(); ++i) {
    // With three contexts and the last one active, (2 + 1) % 3 wraps to 0. A lone context yields
    // itself, here and below, where 1 % 1 is 0.
    if (contexts[i].active) return (i + 1) % contexts.size();
  }
  return 1 % contexts.size();
}

void cycle_context(const std::string& socket_path, SharedState& state) {
  const auto contexts = state.contexts();
  const auto target = next_context_index(contexts);
  if (!target) return;
  send_and_forget(socket_path, request::Switch{.context = contexts[*target].name});
  refresh_state(socket_path, state);
}

void clear_context(const std::string& socket_path, const std::string& context) {
  send_and_forget(socket_path, request::Clear{.context = context});
}

void paste_item(const std::string& socket_path, const std::string& context, const std::string& id) {
  send_and_forget(socket_path, request::Paste{.context = context, .id = id});
}

void PasteWorkers::start(const std::string& socket_path, const std::string& context,
                         const std::string& id) {
  // Finished workers are removed at the next start, not when they end. Erasing one joins its
  // thread, so only those with the flag set go; the click does not wait for a paste in progress.
  std::erase_if(threads_, [](const Worker& w) { return w.done->load(); });
  auto done = std::make_shared<std::atomic<bool>>(false);
  try {
    // Captured by copy, because the caller's strings may be gone before the thread reads them.
    threads_.push_back({std::jthread([=] {
                          paste_item(socket_path, context, id);
                          done->store(true);
                        }),
                        done});
  } catch (const std::system_error&) {
    // No thread to be had: the paste still happens, at the cost of a wait.
    paste_item(socket_path, context, id);
  }
}

bool wait_or_stop(std::chrono::milliseconds delay, std::stop_token stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  // The predicate is constantly false, so a spurious wake-up cannot shorten the delay; only the
  // time running out or a stop request ends it.
  woken.wait_for(lock, stop, delay, [] { return false; });
  return !stop.stop_requested();
}

void run_subscription(std::stop_token stop, const std::string& socket_path, SharedState& state,
                      const SubscriptionHooks& hooks) {
  Backoff backoff;
  while (!stop.stop_requested()) {
    if (hooks.ensure_daemon) hooks.ensure_daemon();
    if (stop.stop_requested()) return;

    // A first subscribe on a connection of its own: a daemon that takes the
    // connection but cannot answer sends the thread back to connecting
    // before it refreshes.
    bool probed = false;
    {
      auto probe = clip::connect_daemon(socket_path);
      if (!probe) {
        if (!hooks.wait(backoff.next(), stop)) return;
        continue;
      }
      // Only failed connects in a row lengthen the delay: 500, 1000, 2000, 4000, 8000, then 10000
      // ms.
      backoff.reset();
      const int fd = probe->writer.get();
      // Declared after the connection and so destroyed before it: the callback is gone by the time
      // the descriptor closes and cannot shut down a reused number.
      std::stop_callback cut(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
      probed =
          clip::exchange_request(*probe, clip::request::Subscribe{}, reply_limits()).has_value();
    }
    if (!probed) continue;

    refresh_state(socket_path, state);
    // Announced after the refresh, because the main loop redraws when the generation changes and
    // must then find the new view.
    state.announce();

    auto stream = clip::connect_daemon(socket_path);
    if (!stream) continue;
    // The read below blocks until the daemon writes; a stop request shuts
    // the socket down so that it returns.
    const int fd = stream->writer.get();
    // If a stop was requested before this point, the constructor runs the callback at once, so the
    // request is not missed.
    std::stop_callback cut(stop, [fd] { ::shutdown(fd, SHUT_RDWR); });
    if (!clip::exchange_request(*stream, clip::request::Subscribe{}, reply_limits())) continue;
    for (;;) {
      auto line = stream->reader.read_line(reply_limits());
      // A failed or empty read leads back to a new connection, as does a line that does not parse;
      // one of only white space is skipped.
      if (!line || line->empty()) break;
      const std::string_view text = trim_space(*line);
      if (text.empty()) continue;
      auto parsed = clip::parse_server_line(text);
      if (!parsed) break;
      if (std::holds_alternative<clip::Event>(*parsed)) {
        refresh_state(socket_path, state);
        state.announce();
      }
    }
  }
}

}  // namespace quor::clipdock
