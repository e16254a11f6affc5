#pragma once
// Webcam capture workers: one thread per camera runs the capture script under
// `timeout` on the camera's schedule and logs each outcome. What the script
// writes (the snapshots quorWebCam shows) is none of quorData's business.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "data/settings.hpp"
#include "runtime/error.hpp"
#include "runtime/log.hpp"

namespace quor::data {

// The process-wide running flag, cleared only by the stop-signal handler,
// with a way for the main thread to wake sleeping workers once it has seen
// the flag cleared.
class StopFlag {
 public:
  explicit StopFlag(std::atomic<bool>& running) : running_(running) {}
  bool running() const { return running_.load(); }
  // One second, or less when wake_all() comes first.
  void sleep_second();
  void wake_all();

 private:
  std::atomic<bool>& running_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// minutes × 60, saturating instead of wrapping.
std::uint64_t minutes_to_seconds(std::uint64_t minutes);

// The time limit of one capture: the interval in seconds, kept within 30 to
// 180.
std::uint64_t capture_time_limit(std::uint64_t interval_minutes);

// The last line of the script's error output that is not blank, trimmed.
std::string last_error_line(std::string_view stderr_text);

// One run: `timeout SECS SCRIPT NAME URL`, logged. Never fails. The two
// flags are the settings file's own and act apart: the logger's quiet hides
// the "captured" line, `verbose` adds the script's whole error output to a
// FAILED line (even when quiet).
void capture_webcam(const std::string& script, const Camera& camera, const Logger& log,
                    bool verbose);

void webcam_worker(const std::string& script, const Camera& camera, StopFlag& stop,
                   const Logger& log, bool verbose);

class CaptureWorkers {
 public:
  CaptureWorkers() = default;
  CaptureWorkers(const CaptureWorkers&) = delete;
  CaptureWorkers& operator=(const CaptureWorkers&) = delete;
  ~CaptureWorkers();

  // One thread per camera, in list order. Fails with the system's text when a
  // thread cannot be created.
  Result<> start(const std::string& script, const std::vector<Camera>& cameras, StopFlag& stop,
                 const Logger& log, bool verbose);

  // Waits up to `grace` for the workers to notice the stop; joins those that
  // ended and lets the others (still inside a capture) go, to end with the
  // process.
  void finish(std::chrono::milliseconds grace);

 private:
  struct Shared {
    std::mutex mutex;
    std::condition_variable cv;
    std::size_t ended = 0;
  };
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
  std::vector<Worker> workers_;
};

// Where the capture script is found, settled once at start-up: the
// `webcam_script` setting, else get-webcams.sh through `which`. A bare name
// is looked up in PATH now, so that a later change of PATH or of the
// directories in it cannot swap the program. Absent when the default script
// is not found.
std::optional<std::string> resolve_capture_script(const std::optional<std::string>& setting);

}  // namespace quor::data
