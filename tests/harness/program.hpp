#pragma once
// A program under test, started the way a user starts it: its own binary and
// arguments, a private HOME, DISPLAY pointing at the test's X server.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/spawn.hpp"
#include "tests/harness/temp_home.hpp"
#include "tests/harness/wait.hpp"

namespace quor::test {

struct ProgramOptions {
  std::vector<std::string> args{};
  // Set in the program's environment after HOME, XDG_* and DISPLAY, so they
  // may override those too.
  std::map<std::string, std::string> env{};
  std::vector<std::string> unset_env{};
  // Directories put in front of PATH, e.g. one holding a stand-in `upsc`.
  std::vector<std::filesystem::path> path_prepend{};
  // Empty: the display of x_server() when one was started, else no DISPLAY.
  std::string display{};
  // A home shared with other programs or prepared beforehand; it must
  // outlive the program. Null: the program gets a fresh one of its own.
  Home* home = nullptr;
  // What the program reads on standard input; none: /dev/null.
  std::optional<std::string> stdin_text{};
};

class Program {
 public:
  // `binary` is a program name looked up in $QUOR_BIN_DIR, or a path when it
  // holds a '/'. Throws std::runtime_error when it cannot be started.
  explicit Program(const std::string& binary, ProgramOptions options = {});
  // Stops the program (SIGTERM, then SIGKILL) and whatever it started in
  // its process group.
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  Home& home() { return *home_; }
  const std::filesystem::path& binary() const { return binary_; }

  // What the program wrote so far.
  std::string stdout_text() const;
  std::string stderr_text() const;
  // Waits until the output holds `needle`.
  bool wait_for_stderr(std::string_view needle,
                       std::chrono::milliseconds timeout = kDefaultTimeout);
  bool wait_for_stdout(std::string_view needle,
                       std::chrono::milliseconds timeout = kDefaultTimeout);

  bool running();
  // How often its threads have gone to sleep so far (the voluntary context
  // switches of every thread in /proc): each is a wake-up to come, so the
  // growth over a quiet while says how often an idle program wakes.
  // Preemption by a loaded machine is not counted.
  std::uint64_t wakeups() const;
  // How it ended, once it has; empty on timeout (it keeps running).
  std::optional<ExitStatus> wait_exit(std::chrono::milliseconds timeout = kDefaultTimeout);
  void signal(int sig);
  // SIGTERM, up to `grace` for it to end, then SIGKILL; how it ended.
  ExitStatus stop(std::chrono::milliseconds grace = 3s);

 private:
  std::unique_ptr<Home> own_home_;
  Home* home_;
  std::unique_ptr<TempDir> io_;  // captured output, kept out of HOME
  std::filesystem::path binary_;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// Runs a program to the end and returns its status and output, for
// command-line programs and options such as --help.
struct RunResult {
  ExitStatus status;
  std::string out;
  std::string err;
};
RunResult run(const std::string& binary, ProgramOptions options = {},
              std::chrono::milliseconds timeout = kDefaultTimeout);

// $QUOR_BIN_DIR/name; throws when QUOR_BIN_DIR is not set.
std::filesystem::path bin_path(std::string_view name);
// $QUOR_BUILD_DIR/relative, for test-only helpers built outside bin/.
std::filesystem::path build_path(std::string_view relative);

}  // namespace quor::test
