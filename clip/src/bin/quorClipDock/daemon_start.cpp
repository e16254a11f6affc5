#include "clip/src/bin/quorClipDock/daemon_start.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "clip/src/client/connection.hpp"
#include "clip/src/client/line_reader.hpp"

extern char** environ;

namespace quor::clipdock {

namespace {

constexpr auto kComeUpWithin = std::chrono::seconds(2);
constexpr auto kPollEvery = std::chrono::milliseconds(50);

bool writable_by_others(mode_t mode) {
  return (mode & 022) != 0;
}

// Starts argv (a bare name is searched through PATH) with standard output
// and error on /dev/null and standard input inherited, and waits for it.
// The error number when it cannot be started.
int start_and_wait(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The daemon gets the signal dispositions a shell would give it, not the
  // ignored SIGPIPE and whatever mask this thread has.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t all;
  sigset_t none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = -1;
  const int rc = argv[0].find('/') == std::string::npos
                     ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ)
                     : posix_spawn(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return rc;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return 0;
}

bool daemon_answers(const std::string& path) {
  return clip::connect_daemon(path).has_value();
}

}  // namespace

std::optional<std::filesystem::path> own_binary_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

std::string choose_daemon_program(const std::optional<std::filesystem::path>& own_binary,
                                  uid_t uid) {
  const std::string fallback(kDaemonName);
  if (!own_binary || !own_binary->has_parent_path()) return fallback;
  const std::filesystem::path dir = own_binary->parent_path();
  const std::filesystem::path candidate = dir / kDaemonName;
  struct stat dir_info {};
  struct stat file_info {};
  if (::stat(dir.c_str(), &dir_info) != 0 || !S_ISDIR(dir_info.st_mode)) return fallback;
  if (writable_by_others(dir_info.st_mode)) return fallback;
  if (::stat(candidate.c_str(), &file_info) != 0 || !S_ISREG(file_info.st_mode)) return fallback;
  if (file_info.st_uid != 0 && file_info.st_uid != uid) return fallback;
  if (writable_by_others(file_info.st_mode)) return fallback;
  return candidate.string();
}

std::vector<std::string> daemon_arguments(const std::string& program,
                                          const std::string& socket_path) {
  return {program, "--background", "--socket", socket_path};
}

void ensure_daemon(const EnsureOptions& options, std::stop_token stop) {
  if (daemon_answers(options.socket_path)) return;
  if (!options.auto_start || stop.stop_requested()) return;

  options.log.info("daemon not running, starting {}", options.program);
  if (const int error = start_and_wait(daemon_arguments(options.program, options.socket_path));
      error != 0) {
    options.log.error("failed to spawn {}: {}", options.program, clip::system_error_text(error));
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + kComeUpWithin;
  for (;;) {
    if (std::chrono::steady_clock::now() >= deadline) {
      options.log.error("daemon didn't come up within 2s");
      return;
    }
    if (daemon_answers(options.socket_path) || stop.stop_requested()) return;
    std::this_thread::sleep_for(kPollEvery);
  }
}

}  // namespace quor::clipdock
