#include "runtime/wake.hpp"

#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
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

namespace {

class WallTimerFd final : public WallDeadline {
 public:
  explicit WallTimerFd(int fd) : fd_(fd) {}
  WallTimerFd(const WallTimerFd&) = delete;
  WallTimerFd& operator=(const WallTimerFd&) = delete;
  ~WallTimerFd() override { ::close(fd_); }

  int fd() const override { return fd_; }

  Result<WallWake> arm(due::Wall when) override {
    // The same moment still armed: nothing to tell the kernel. A notice
    // that came meanwhile keeps the descriptor readable.
    if (armed_ && *armed_ == when) return WallWake::none;
    // Never disarmed: re-arming a disarmed timer drops a pending notice
    // unseen, and only an armed one reports it (ECANCELED) here. "Never"
    // is the clock's last moment; a moment before the epoch is long past.
    using namespace std::chrono;
    const auto since = std::max(when.time_since_epoch(), system_clock::duration(1));
    const auto s = duration_cast<seconds>(since);
    const itimerspec spec{
        .it_interval = {},
        .it_value = {.tv_sec = static_cast<time_t>(s.count()),
                     .tv_nsec = static_cast<long>(duration_cast<nanoseconds>(since - s).count())}};
    if (::timerfd_settime(fd_, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &spec, nullptr) < 0) {
      // Armed all the same; the notice is taken by saying so.
      if (errno == ECANCELED) {
        armed_ = when;
        return WallWake::clock_set;
      }
      armed_.reset();
      return fail("cannot arm the wall-clock timer: {}", std::strerror(errno));
    }
    armed_ = when;
    return WallWake::none;
  }

  WallWake take() override {
    std::uint64_t expirations = 0;
    if (::read(fd_, &expirations, sizeof expirations) == sizeof expirations) {
      armed_.reset();
      return WallWake::due;
    }
    if (errno == ECANCELED) return WallWake::clock_set;
    return WallWake::none;
  }

 private:
  int fd_;
  std::optional<due::Wall> armed_;
};

}  // namespace

Result<std::unique_ptr<WallDeadline>> make_wall_timer() {
  const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return fail("cannot create a wall-clock timer: {}", std::strerror(errno));
  return std::make_unique<WallTimerFd>(fd);
}

}  // namespace quor
