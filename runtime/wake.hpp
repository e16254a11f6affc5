#pragma once
// Waking a sleeping loop from another thread or from a signal handler: an
// eventfd that poll() watches beside the loop's own descriptors. Wakes that
// come before the sleep are kept, so none is lost between a check and the
// wait that follows it.
#include <memory>

#include "runtime/due.hpp"
#include "runtime/error.hpp"

namespace quor {

class WakeFd {
 public:
  // "cannot create a wake-up descriptor: {}" when the process is out of
  // descriptors.
  static Result<WakeFd> create();

  WakeFd(WakeFd&& other) noexcept;
  WakeFd& operator=(WakeFd&& other) noexcept;
  WakeFd(const WakeFd&) = delete;
  WakeFd& operator=(const WakeFd&) = delete;
  ~WakeFd();

  // Readable from the first wake() until drain().
  int fd() const { return fd_; }
  // Async-signal-safe; any number of wakes before a drain count as one.
  void wake() const noexcept;
  // Takes the pending wakes; true when there were any.
  bool drain() const noexcept;

 private:
  explicit WakeFd(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Wakes `fd` (an eventfd) from a signal handler or another thread; a
// negative fd does nothing.
void wake_fd(int fd) noexcept;
// Takes the pending wakes of `fd`; true when there were any.
bool drain_wake_fd(int fd) noexcept;

// What ended a sleep on a WallDeadline.
enum class WallWake {
  none,       // nothing yet
  due,        // the wall clock reached the armed moment
  clock_set,  // the wall clock was set, or the machine resumed: every
              // wall-clock deadline and what is shown must be worked out anew
};

// The loop's wall-clock deadline: one moment at a time on the wall clock,
// and a notice when that clock is set or the machine resumes from a
// suspend (during which the monotonic clock stood still). Behind an
// interface so that the loop's handling of a notice can be tested without
// setting the machine's clock.
class WallDeadline {
 public:
  virtual ~WallDeadline() = default;
  // Readable once the moment is reached or the clock was set.
  virtual int fd() const = 0;
  // Arms the moment (due::kNeverWall: none, the notice only); a moment
  // already past makes fd() readable at once. clock_set when the clock was
  // set since the last arm or take: the moment was worked out from a reading
  // that no longer holds.
  virtual Result<WallWake> arm(due::Wall when) = 0;
  // What made fd() readable, taken: none when nothing did.
  virtual WallWake take() = 0;
};

// The kernel's: a CLOCK_REALTIME timerfd armed with TFD_TIMER_ABSTIME and
// TFD_TIMER_CANCEL_ON_SET, whose read fails with ECANCELED after the clock
// was set and after a resume. "cannot create a wall-clock timer: {}" when
// the process is out of descriptors.
Result<std::unique_ptr<WallDeadline>> make_wall_timer();

}  // namespace quor
