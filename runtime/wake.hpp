#pragma once
// Waking a sleeping loop from another thread or from a signal handler: an
// eventfd that poll() watches beside the loop's own descriptors. Wakes that
// come before the sleep are kept, so none is lost between a check and the
// wait that follows it.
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

}  // namespace quor
