/*
 * Runs one thread per camera that captures once at start, then again each time its interval has
 * been counted off in one-second sleeps. A failed run is logged and does not end the loop, so the
 * next interval tries again. Stopping needs an order: the shared flag is cleared, wake_all() cuts
 * the sleeps short, then finish() joins the threads that ended and detaches the rest. A detached
 * worker still uses the StopFlag, which therefore has to outlive it.
 */
#include "data/webcam.hpp"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "data/text.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::data {

void StopFlag::sleep_second() {
  std::unique_lock lock(mutex_);
  // The predicate is checked before sleeping, so a flag already cleared returns at once, and a
  // spurious wake-up does not shorten the second.
  cv_.wait_for(lock, std::chrono::seconds(1), [this] { return !running_.load(); });
}

void StopFlag::wake_all() {
  // Taking the lock orders the wake-up after a worker's predicate check.
  { std::lock_guard lock(mutex_); }
  cv_.notify_all();
}

std::uint64_t minutes_to_seconds(std::uint64_t minutes) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  return minutes > kMax / 60 ? kMax : minutes * 60;
}

std::uint64_t capture_time_limit(std::uint64_t interval_minutes) {
  // 0 minutes gives 30 seconds, 2 gives 120, and 3 or more give 180.
  return std::clamp<std::uint64_t>(minutes_to_seconds(interval_minutes), 30, 180);
}

std::string last_error_line(std::string_view stderr_text) {
  const std::string text = utf8_lossy(stderr_text);
  std::string_view rest = text;
  while (!rest.empty()) {
    // Lines are taken from the end: for "a\nb\n\n" the two empty pieces are skipped and "b" is
    // returned.
    const auto nl = rest.rfind('\n');
    std::string_view line = nl == std::string_view::npos ? rest : rest.substr(nl + 1);
    rest = nl == std::string_view::npos ? std::string_view{} : rest.substr(0, nl);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (auto t = trim(line); !t.empty()) return std::string(t);
  }
  return {};
}

void capture_webcam(const std::string& script, const Camera& camera, const Logger& log,
                    bool verbose) {
  const std::uint64_t limit = capture_time_limit(camera.interval);
  const auto start = std::chrono::steady_clock::now();
  RunOptions options;
  // `timeout` ends the script; this only guards against a stuck `timeout`.
  options.timeout = std::chrono::seconds(limit + 30);
  auto run =
      run_capture({"timeout", std::to_string(limit), script, camera.name, camera.url}, options);
  if (!run) {
    std::string_view why = run.error().message;
    if (auto colon = why.find(": "); colon != std::string_view::npos) why.remove_prefix(colon + 2);
    log.always("webcam {} FAILED to launch '{}': {}", camera.name, script, why);
    return;
  }
  if (!run->succeeded()) {
    const std::string status =
        run->exit_status ? std::to_string(*run->exit_status) : std::string("signal");
    log.always("webcam {} FAILED (exit {}): {}", camera.name, status,
               printable_line(last_error_line(run->err)));
    const std::string all = utf8_lossy(run->err);
    if (auto t = trim(all); verbose && !t.empty())
      log.always("webcam {} stderr:\n{}", camera.name, printable_block(t, 4096));
    return;
  }
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  log.info("webcam {} captured ({}s)", camera.name, seconds.count());
}

void webcam_worker(const std::string& script, const Camera& camera, StopFlag& stop,
                   const Logger& log, bool verbose) {
  capture_webcam(script, camera, log, verbose);
  const std::uint64_t limit = minutes_to_seconds(camera.interval);
  // Ticks count seconds slept, not the time a capture takes, so the pause runs from the end of one
  // capture to the start of the next; 5 minutes are 300 ticks. An interval of 0 captures after
  // each sleep.
  std::uint64_t ticks = 0;
  while (stop.running()) {
    stop.sleep_second();
    if (!stop.running()) break;
    if (++ticks >= limit) {
      capture_webcam(script, camera, log, verbose);
      ticks = 0;
    }
  }
}

CaptureWorkers::~CaptureWorkers() {
  finish(std::chrono::milliseconds(0));
}

Result<> CaptureWorkers::start(const std::string& script, const std::vector<Camera>& cameras,
                               StopFlag& stop, const Logger& log, bool verbose) {
  for (const Camera& camera : cameras) {
    // Worker and owner share this flag and the Shared block through shared_ptr, so a detached
    // worker can still write to both after CaptureWorkers is gone.
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      // Each worker owns copies of everything but the stop flag, which lives
      // until the process ends.
      std::thread thread([script, camera, &stop, log, verbose, done, shared = shared_] {
        webcam_worker(script, camera, stop, log, verbose);
        // Set before the count goes up: once finish() sees all workers counted, each flag reads
        // true and the threads are joined.
        done->store(true);
        {
          std::lock_guard lock(shared->mutex);
          ++shared->ended;
        }
        shared->cv.notify_all();
      });
      workers_.push_back({std::move(thread), std::move(done)});
    } catch (const std::system_error& e) {
      // Workers already started stay in workers_ and go on running; finish() still has to deal
      // with them.
      return fail("{}", e.code().message());
    }
  }
  return {};
}

void CaptureWorkers::finish(std::chrono::milliseconds grace) {
  {
    std::unique_lock lock(shared_->mutex);
    shared_->cv.wait_for(lock, grace, [this] { return shared_->ended == workers_.size(); });
  }
  for (Worker& worker : workers_) {
    if (!worker.thread.joinable()) continue;
    // Destroying a joinable std::thread calls std::terminate, so each one is joined or detached
    // before the clear. Joining a worker that is not done could block for the rest of its capture.
    if (worker.done->load())
      worker.thread.join();
    else
      worker.thread.detach();
  }
  workers_.clear();
}

std::optional<std::string> resolve_capture_script(const std::optional<std::string>& setting) {
  if (setting && setting->find('/') != std::string::npos) return setting;
  const std::string name = setting.value_or("get-webcams.sh");
  if (auto found = command_path(name)) {
    // A relative PATH entry ("bin") gives a relative answer: made absolute
    // now, it can no longer be swapped through PATH later.
    if (found->find('/') != std::string::npos)
      return std::filesystem::absolute(*found).lexically_normal().string();
    return name;
  }
  if (setting) return setting;  // `timeout` reports it at each run
  return std::nullopt;
}

}  // namespace quor::data
