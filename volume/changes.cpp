#include "volume/changes.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/epoll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

extern char** environ;

namespace quor::volume {

namespace {

// How often a change without a pidfd (none left to the program) is looked
// at.
constexpr auto kUnwatchedPoll = std::chrono::milliseconds(50);

// posix_spawn with /dev/null on the three streams, the default signal
// dispositions and an empty mask (the program ignores SIGPIPE), in a process
// group of its own, so that a Ctrl-C meant for the program spares it.
pid_t spawn_change(const Command& command) {
  std::vector<std::string> words =
      command.argv.empty() ? std::vector<std::string>{"sh", "-c", command.line} : command.argv;
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigfillset(&all);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int err = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&files);
  return err == 0 ? pid : -1;
}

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
    watch_.remove(change.pidfd);
    ::close(change.pidfd);
  }
}

void Changes::run(const Command& command, ChangeKind kind, due::Moment now) {
  poll(now);
  if (kind == ChangeKind::level && level_held(now)) {
    waiting_level_ = command;
    return;
  }
  start(command, kind, now);
}

void Changes::start(const Command& command, ChangeKind kind, due::Moment now) {
  const pid_t pid = spawn_change(command);
  if (pid < 0) return;
  // Not yet reaped, so the pid cannot name another process here.
  const long fd = ::syscall(SYS_pidfd_open, pid, 0);
  const int pidfd = fd >= 0 ? static_cast<int>(fd) : -1;
  if (pidfd >= 0) {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
    watch_.add(pidfd);
  }
  running_.push_back({.pid = pid, .pidfd = pidfd, .started = now, .kind = kind});
}

void Changes::poll(due::Moment now) {
  std::erase_if(running_, [&](const Running& change) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(change.pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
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
    if (stuck > now) next = std::min(next, stuck);
    if (change.pidfd < 0) next = std::min(next, now + kUnwatchedPoll);
  }
  return next;
}

}  // namespace quor::volume
