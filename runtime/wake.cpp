#include "runtime/wake.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace quor {

Result<WakeFd> WakeFd::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return fail("cannot create a wake-up descriptor: {}", std::strerror(errno));
  return WakeFd(fd);
}

WakeFd::WakeFd(WakeFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

WakeFd& WakeFd::operator=(WakeFd&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

WakeFd::~WakeFd() {
  if (fd_ >= 0) ::close(fd_);
}

void WakeFd::wake() const noexcept {
  wake_fd(fd_);
}

bool WakeFd::drain() const noexcept {
  return drain_wake_fd(fd_);
}

void wake_fd(int fd) noexcept {
  if (fd < 0) return;
  const int saved = errno;
  const std::uint64_t one = 1;
  // Only a full counter refuses the write, and that one is awake already.
  (void)!::write(fd, &one, sizeof one);
  errno = saved;
}

bool drain_wake_fd(int fd) noexcept {
  if (fd < 0) return false;
  std::uint64_t count = 0;
  return ::read(fd, &count, sizeof count) == sizeof count && count > 0;
}

}  // namespace quor
