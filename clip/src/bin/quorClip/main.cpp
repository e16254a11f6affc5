// quorClip: the clipboard daemon. Start here: main() reads the command line
// and the configuration, daemon_main() runs the daemon in this order:
//
//   the state directory locked and the store loaded (histories, active
//   context) -> the socket claimed (a second daemon stops at one of these,
//   before it touches X) -> X11 engine and the restored item
//   served -> housekeeping, listener and signal watcher threads -> the
//   clipboard event loop on this thread -> ordered shutdown.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "clip/src/config/config.hpp"
#include "clip/src/config/options.hpp"
#include "clip/src/ipc_server/dispatch.hpp"
#include "clip/src/ipc_server/engine_clipboard.hpp"
#include "clip/src/ipc_server/housekeeping_thread.hpp"
#include "clip/src/ipc_server/server.hpp"
#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/ipc_server/socket_setup.hpp"
#include "clip/src/protocol/socket_path.hpp"
#include "clip/src/store/history.hpp"
#include "clip/src/store/store.hpp"
#include "clip/src/x11clip/engine.hpp"
#include "clip/src/x11clip/store_sink.hpp"
#include "runtime/cli.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/wake.hpp"

namespace quor::clip {
namespace {

std::atomic<bool> stop_requested{false};
// The descriptor the handler wakes the signal watcher with; -1 before it is
// made.
std::atomic<int> stop_signal_fd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_stop_signal(int) {
  stop_requested.exchange(true);
  wake_fd(stop_signal_fd.load());
}

void install_stop_handlers() {
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

// Turns a signal into the daemon's shutdown, which wakes every thread. Sleeps
// on the descriptor the handler wakes; a stop request wakes it the same way.
void signal_watcher(std::stop_token stop, DaemonShared& shared, const WakeFd& signals) {
  std::stop_callback woken(stop, [&signals] { signals.wake(); });
  while (!stop.stop_requested()) {
    if (stop_requested.load()) {
      shared.request_shutdown();
      return;
    }
    pollfd p{signals.fd(), POLLIN, 0};
    (void)::poll(&p, 1, -1);
    signals.drain();
  }
}

// Where the socket goes, and whether its directory is the shared /tmp
// fallback that must be checked before we trust it.
struct SocketPlace {
  std::string path;
  bool private_parent = false;
};

SocketPlace socket_place(const DaemonConfig& config) {
  SocketPlace place;
  place.path = clip_socket_path(config.socket_path);
  place.private_parent = place.path == default_socket_path(std::nullopt, ::getuid());
  return place;
}

// The loaded store: every context's history, the active context from
// state.json. A context that cannot be saved still works in memory; the
// user hears of it once, here.
Store load_daemon_store(const DaemonConfig& config, std::string state_dir, const Logger& log) {
  Store store = build_store(config, std::move(state_dir));
  for (const std::string& line : load_store(store)) log.error("{}", line);
  return store;
}

// Runs the daemon once the command line is handled; the result is the exit
// status, an error a start-up failure.
Result<int> daemon_main(const std::vector<std::string>& args, const DaemonConfig& config,
                        const Environment& env, const Logger& log) {
  const SocketPlace place = socket_place(config);
  // Held until exit, and taken before the histories are read (loading may
  // rewrite them): one daemon per state directory.
  const std::string state_dir = clip_state_dir(config, env);
  auto state_lock = lock_state_dir(state_dir);
  if (!state_lock) {
    // The usual case, said as a second start has always said it.
    if (daemon_answers(place.path)) return live_daemon_error(place.path);
    return std::unexpected(state_lock.error());
  }
  Store store = load_daemon_store(config, state_dir, log);

  // What the signal watcher sleeps on, kept for the life of the process:
  // the handler may run at any moment.
  static auto signals = WakeFd::create();
  if (!signals) return std::unexpected(signals.error());
  stop_signal_fd.store(signals->fd());

  // From the moment the socket answers, a stop request must end in an
  // orderly shutdown that removes it; one that comes during start-up is
  // carried out as soon as the threads run.
  install_stop_handlers();

  // Claimed before X: a second daemon must not take CLIPBOARD on its way
  // to finding out that it is not needed.
  auto socket = claim_socket(place.path, {.private_parent = place.private_parent});
  if (!socket) return std::unexpected(socket.error());

  auto engine = connect_engine();
  if (!engine) {
    socket->remove_file();
    return fail("X11 setup: {}", engine.error().message);
  }
  EngineClipboard clipboard(**engine);
  DaemonShared shared(std::move(store), clipboard);
  shared.verbose = config.verbose && !config.quiet;
  shared.reload_config = [args, env] { return read_config_for_reload(args, env); };

  std::optional<TargetData> restored;
  {
    std::lock_guard lock(shared.store.lock);
    restored = head_data(shared.store.store.active_context());
  }
  if (restored && !restored->empty()) (void)clipboard.serve(std::move(*restored));

  log.info("listening on {}", place.path);

  // The socket goes to the listener; this copy of its name and identity
  // removes the file should the listener never start.
  const ListeningSocket socket_file = socket->file_only();
  shared.socket_watch.served = socket->file_only();
  shared.socket_watch.rules = {.private_parent = place.private_parent};
  std::jthread housekeeping;
  std::jthread listener;
  std::jthread watcher;
  try {
    housekeeping =
        std::jthread([&shared](std::stop_token stop) { run_housekeeping(shared, stop); });
    listener = std::jthread(
        [&shared, s = std::move(*socket)]() mutable { run_listener(std::move(s), shared); });
    watcher =
        std::jthread([&shared](std::stop_token stop) { signal_watcher(stop, shared, *signals); });
  } catch (const std::system_error& e) {
    // Out of threads (a process limit): stop in order rather than abort and
    // leave the socket behind.
    shared.request_shutdown();
    if (listener.joinable())
      listener.join();
    else
      socket_file.remove_file();
    return fail("cannot start a thread: {}", e.what());
  }

  StoreSink sink(
      shared.store.store, shared.store.lock, shared.verbose, {}, [&shared](const CommitResult& r) {
        broadcast_event(shared.subscribers, event::Copy{r.context, r.id, r.preview, r.size});
      });
  const auto ended =
      run_event_loop(**engine, sink, shared.shutdown, shared.verbose, fd_of(shared.stopping));

  shared.request_shutdown();
  listener.join();  // the socket file is gone once this returns
  housekeeping.request_stop();
  watcher.request_stop();
  housekeeping.join();
  watcher.join();
  // A socket claimed again after the listener had stopped.
  if (auto fresh = shared.socket_watch.take_fresh()) fresh->remove_file();
  // Items a full disk kept from their file reach it now if there is room.
  for (Context& context : shared.store.store.contexts)
    if (context.unsaved) (void)rewrite_history(context);

  if (!ended) {
    log.error("event loop ended: {}", ended.error().message);
    // A supervisor restarts a daemon that lost its X connection only when
    // it exits with a failure.
    return 1;
  }
  if (const int status = shared.exit_status.load(); status != 0) return status;
  log.info("exiting");
  return 0;
}

}  // namespace
}  // namespace quor::clip

int main(int argc, char** argv) {
  using namespace quor::clip;
  quor::ignore_sigpipe();
  limit_allocator_arenas();
  const std::vector<std::string> args = quor::collect_args(argc, argv);
  const CommandLine cli = parse_command_line(args);
  if (const auto status = early_exit(cli, stderr)) return *status;

  const Environment env = Environment::from_process();
  DaemonConfig config = load_config(args, env);
  apply_command_line(cli, config);
  quor::Logger log("quorClip");
  log.follow(config);

  if (cli.background) quor::daemonize(log, config.quiet);

  const auto status = daemon_main(args, config, env, log);
  if (!status) {
    quor::Logger::line(error_line(status.error().message));
    return 1;
  }
  return *status;
}
