/*
 * Runs commands as child processes without blocking on them, and holds a level change back while
 * another younger than kChangeStuck is running. A request first reaps finished children, then
 * starts at once or waits in a single slot. poll empties that slot when the hold ends, so it has
 * to be called again when a pidfd turns readable or next_due arrives.
 */
#include "volume/changes.hpp"

#include <sys/epoll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "runtime/process.hpp"

namespace quor::volume {

namespace {

// How often a change without a pidfd (none left to the program) is looked
// at.
constexpr auto kUnwatchedPoll = std::chrono::milliseconds(50);

}  // namespace

WatchSet::WatchSet() : epoll_(::epoll_create1(EPOLL_CLOEXEC)) {}

WatchSet::~WatchSet() {
  if (epoll_ >= 0) ::close(epoll_);
}

void WatchSet::add(int fd) {
  if (epoll_ < 0 || fd < 0) return;
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.fd = fd;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
}

void WatchSet::remove(int fd) {
  if (epoll_ < 0 || fd < 0) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
}

Changes::~Changes() {
  for (const auto& change : running_) {
    if (change.pidfd < 0) continue;
    // The epoll entry is removed while the descriptor is still open; the child itself is neither
    // killed nor waited for.
    watch_.remove(change.pidfd);
    ::close(change.pidfd);
  }
}

void Changes::run(const Command& command, ChangeKind kind, due::Moment now) {
  poll(now);
  if (kind == ChangeKind::level && level_held(now)) {
    // Only the newest waits: with A running and B waiting, C overwrites B, which never runs.
    waiting_level_ = command;
    return;
  }
  start(command, kind, now);
}

void Changes::start(const Command& command, ChangeKind kind, due::Moment now) {
  const std::vector<std::string> shell{"sh", "-c", command.line};
  // /dev/null on the three streams: a change has nothing to tell.
  const auto child = spawn_child(command.argv.empty() ? shell : command.argv,
                                 {.streams = {kNullStream, kNullStream, kNullStream}});
  if (!child) return;
  watch_.add(child->pidfd);
  running_.push_back({.pid = child->pid, .pidfd = child->pidfd, .started = now, .kind = kind});
}

void Changes::poll(due::Moment now) {
  std::erase_if(running_, [&](const Running& change) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(change.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    // Zero means still running; a reaped child and an error such as ECHILD both drop the record.
    if (r == 0) return false;
    if (change.pidfd >= 0) {
      watch_.remove(change.pidfd);
      ::close(change.pidfd);
    }
    return true;
  });
  if (waiting_level_ && !level_held(now)) {
    const Command next = std::move(*waiting_level_);
    waiting_level_.reset();
    start(next, ChangeKind::level, now);
  }
}

bool Changes::level_held(due::Moment now) const {
  return std::ranges::any_of(running_, [&](const Running& change) {
    // A change past kChangeStuck stays listed for reaping but no longer holds others back.
    return change.kind == ChangeKind::level && now - change.started < kChangeStuck;
  });
}

bool Changes::busy(due::Moment now) const {
  return waiting_level_.has_value() || std::ranges::any_of(running_, [&](const Running& change) {
           return now - change.started < kChangeStuck;
         });
}

due::Moment Changes::next_due(due::Moment now) const {
  due::Moment next = due::kNever;
  for (const auto& change : running_) {
    const auto stuck = change.started + kChangeStuck;
    // At exactly this moment the change stops holding, so a waiting level change can start; after
    // it, age sets no further wake.
    if (stuck > now) next = std::min(next, stuck);
    if (change.pidfd < 0) next = std::min(next, now + kUnwatchedPoll);
  }
  return next;
}

}  // namespace quor::volume
