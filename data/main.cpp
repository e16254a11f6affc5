// quorData: resolves the location once, then fetches sun, moon and weather
// data into data.json once (--once) or every `interval` minutes, beside one
// capture worker per configured webcam.
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "data/fetch.hpp"
#include "data/location.hpp"
#include "data/paths.hpp"
#include "data/pid_file.hpp"
#include "data/settings.hpp"
#include "data/text.hpp"
#include "data/webcam.hpp"
#include "runtime/cli.hpp"
#include "runtime/data_file.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"

namespace quor::data {
namespace {

// Shared by the main thread, the capture workers and the stop handler; only
// the handler clears it.
std::atomic<bool> g_running{true};
std::atomic<bool> g_stop_armed{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void on_stop_signal(int) {
  if (g_stop_armed.load()) g_running.exchange(false);
}

void install_stop_handlers() {
  g_stop_armed.store(true);
  std::signal(SIGTERM, on_stop_signal);
  std::signal(SIGINT, on_stop_signal);
}

// One second, cut short by a stop signal.
void sleep_one_second() {
  timespec left{1, 0};
  while (nanosleep(&left, &left) != 0 && errno == EINTR)
    if (!g_running.load()) return;
}

void fetch_loop(const CycleContext& cycle, bool verbose, const Location& here,
                std::uint64_t interval) {
  run_fetch_cycle(cycle, verbose, here.latitude, here.longitude);
  // Counted in one-second sleeps, so each period also holds one fetch's time.
  const std::uint64_t due = minutes_to_seconds(interval);
  std::uint64_t ticks = 0;
  while (g_running.load()) {
    sleep_one_second();
    if (++ticks >= due) {
      run_fetch_cycle(cycle, verbose, here.latitude, here.longitude);
      ticks = 0;
    }
  }
}

// Starts the capture workers when cameras are configured. They follow the
// settings file's own quiet and verbose, not the command line's.
Result<> start_capture_workers(const DataConfig& file_settings, CaptureWorkers& workers,
                               StopFlag& stop, const Logger& log) {
  const auto& cameras = file_settings.cameras;
  if (cameras.empty()) return {};
  auto script = resolve_capture_script(file_settings.webcam_script);
  if (!script) {
    log.always("{} webcam(s) configured but get-webcams.sh not found in PATH (set webcam_script)",
               cameras.size());
    return {};
  }
  Logger worker_log(log.name());
  worker_log.set_quiet(file_settings.quiet);
  worker_log.info("orchestrating {} webcam(s) via {}", cameras.size(), *script);
  return workers.start(*script, cameras, stop, worker_log, file_settings.verbose);
}

int run(std::span<const std::string> args) {
  const auto& table = data_table();
  // Help, the option check, --write-config and --configure end here.
  const DataConfig config = settings::start(table, args);
  const DataConfig file_settings = load_data_config(args);

  const bool once = has_arg(args, "--once");
  const bool quiet = config.quiet;
  const bool verbose = !quiet && config.verbose;
  Logger log("quordata");
  log.set_quiet(quiet);
  log.set_verbose(verbose);
  for (const std::string& line : config.ignored) log.always("{}", line);

  const PathEnv env = PathEnv::from_process();
  const ServiceBases bases = ServiceBases::from_environment(log);
  const auto data_file = data_file_path(args, config.data_file, env);

  // Claimed before anything is asked or fetched, so that a second daemon for
  // the same data file stops at once.
  PidFile pid_file;
  if (!once) {
    auto claimed = PidFile::claim(pid_file_path(args, config.data_file, env), log);
    if (!claimed) {
      log.error("{}", claimed.error().message);
      return 1;
    }
    pid_file = std::move(*claimed);
  }

  LocationContext where{.log = log,
                        .fetch = run_curl,
                        .bases = bases,
                        .data_file = data_file,
                        .config_file = settings::settings_path(table, args, env),
                        .stdin_is_terminal = ::isatty(STDIN_FILENO) == 1,
                        .read_answer = read_stdin_line};
  auto here = resolve_location(where, config.latitude, config.longitude, verbose);
  if (!here) {
    log.error("cannot determine location: {}", printable_line(here.error().message, 1000));
    log.error("set latitude/longitude in ${{XDG_CONFIG_HOME:-~/.config}}/quorData/config");
    return 1;
  }
  log.verbose("lat={}, lon={}, interval={}min", plain_number(here->latitude),
              plain_number(here->longitude), config.interval);

  const CycleContext cycle{.log = log, .fetch = run_curl, .bases = bases, .data_file = data_file};
  if (once) {
    if (!run_fetch_cycle(cycle, verbose, here->latitude, here->longitude)) {
      log.error("fetch failed");
      return 1;
    }
    log.info("fetch complete");
    return 0;
  }

  // A failed fork returns here rather than exiting, so that the pid file
  // claimed above is removed on the way out.
  if (config.background &&
      !daemonize(log, quiet,
                 {.parent_message = "daemon started (pid {})", .exit_on_fork_failure = false})) {
    log.error("fork failed");
    return 1;
  }
  install_stop_handlers();
  pid_file.write_pid(::getpid());
  if (!config.background) log.info("running in foreground (pid {})", ::getpid());

  // Workers outlive main's locals when they are abandoned inside a capture.
  static StopFlag* const stop = new StopFlag(g_running);
  CaptureWorkers workers;
  if (auto started = start_capture_workers(file_settings, workers, *stop, log); !started) {
    log.error("failed to spawn thread: {}", started.error().message);
    pid_file.remove();
    return 101;
  }

  fetch_loop(cycle, verbose, *here, config.interval);

  log.info("shutting down");
  pid_file.remove();
  stop->wake_all();
  // A worker asleep ends at once; one inside a capture is not waited for.
  workers.finish(std::chrono::milliseconds(500));
  return 0;
}

}  // namespace
}  // namespace quor::data

int main(int argc, char** argv) {
  quor::ignore_sigpipe();
  const auto args = quor::collect_args(argc, argv);
  return quor::data::run(args);
}
