#pragma once
// Starting and ending child processes for the harness (Xvfb, Fluxbox, the
// programs under test). Children die with the test binary, whatever way it
// ends, so that no X server or dockapp outlives a crashed test.
#include <sys/types.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace quor::test {

struct ExitStatus {
  int code = -1;   // the exit status when the process exited normally
  int signal = 0;  // the signal that ended it, else 0

  bool exited() const { return signal == 0; }
  bool operator==(const ExitStatus&) const = default;
};

std::ostream& operator<<(std::ostream& out, const ExitStatus& status);

struct SpawnSpec {
  std::vector<std::string> argv;  // argv[0] is the path of the binary
  std::vector<std::string> env;   // "NAME=value", the whole environment
  std::filesystem::path cwd;      // empty: keep ours
  std::filesystem::path stdin_path = "/dev/null";
  std::filesystem::path stdout_path;  // empty: /dev/null
  std::filesystem::path stderr_path;  // empty: /dev/null
  std::vector<int> keep_fds;          // passed on at the same numbers
  bool new_process_group = true;
  int death_signal = SIGKILL;  // sent to the child when the test binary dies
};

// Forks and execs; throws std::system_error when fork fails. A failed exec
// shows up as exit status 127 with the reason on the child's stderr.
pid_t spawn(const SpawnSpec& spec);

// The exit status of `pid` if it has ended, without reaping it: the zombie
// keeps its pid and process group from being reused while we still signal it.
std::optional<ExitStatus> peek_exit(pid_t pid);

// Waits up to `timeout` for `pid` to end, without reaping it.
std::optional<ExitStatus> wait_exit(pid_t pid, std::chrono::milliseconds timeout);

// SIGTERM, a grace period, then SIGKILL; to the process group when
// `group` is set. Reaps the child and returns how it ended.
ExitStatus terminate(pid_t pid, bool group, std::chrono::milliseconds grace);

// The environment of the test binary as "NAME=value" strings.
std::vector<std::string> current_environment();

// Replaces or adds NAME in `env`; an empty optional removes it.
void set_env(std::vector<std::string>& env, const std::string& name,
             const std::optional<std::string>& value);

}  // namespace quor::test
