/*
 * Runs a program as a child process that a test can watch, type to, signal and wait for. The
 * constructor prepares arguments, environment and streams before it forks. Stderr goes to a file
 * that err() reads afresh on each call, so output can be checked while the child still runs;
 * stdout is discarded. wait() polls and keeps the reaped result in status_, after which signal()
 * and the destructor send nothing more to the pid.
 */
#include "data/tests/program.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quor::data {

namespace fs = std::filesystem;

Program::Program(const fs::path& exe, const Launch& launch, const fs::path& err_file)
    : err_file_(err_file) {
  std::vector<std::string> argv_text = {exe.string()};
  argv_text.insert(argv_text.end(), launch.args.begin(), launch.args.end());
  std::vector<std::string> env_text;
  for (const auto& [k, v] : launch.env) env_text.push_back(k + "=" + v);
  // The pointers are taken only when the string vectors are complete, since growth could move the
  // strings. All of this happens before the fork because allocating memory in the child is not
  // async-signal-safe.
  std::vector<char*> argv, envp;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  fs::path input_file = "/dev/null";
  if (launch.input) {
    input_file = err_file.string() + ".stdin";
    std::ofstream(input_file, std::ios::binary) << *launch.input;
  }
  int in = -1;
  if (launch.terminal) {
    terminal_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal_ < 0 || ::grantpt(terminal_) != 0 || ::unlockpt(terminal_) != 0)
      throw std::runtime_error("cannot open a pseudo-terminal");
    in = ::open(::ptsname(terminal_), O_RDWR | O_NOCTTY | O_CLOEXEC);
  } else {
    in = ::open(input_file.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (in < 0 || err < 0) throw std::runtime_error("cannot prepare the program's streams");
  const std::string cwd = launch.cwd.string();

  pid_ = ::fork();
  if (pid_ == 0) {
    // Only async-signal-safe calls between fork and exec.
    ::dup2(in, 0);
    ::dup2(err, 2);
    const int null_out = ::open("/dev/null", O_WRONLY);
    ::dup2(null_out, 1);
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
    // The signal mask survives execve, so a signal blocked in the test's thread would stay blocked
    // in the program.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(err);
  if (pid_ < 0) throw std::runtime_error("fork failed");
}

Program::~Program() {
  // Once reaped, the pid may belong to another process, so a known status rules out the kill.
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    wait(std::chrono::seconds(10));
  }
  if (terminal_ >= 0) ::close(terminal_);
}

void Program::type(const std::string& text) {
  if (terminal_ >= 0) (void)!::write(terminal_, text.data(), text.size());
}

std::optional<int> Program::wait(std::chrono::milliseconds limit) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int raw = 0;
    const pid_t got = ::waitpid(pid_, &raw, WNOHANG);
    if (got == pid_) {
      // Follows the shell's convention for death by signal: SIGKILL, 9, gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void Program::signal(int sig) {
  if (!status_) ::kill(pid_, sig);
}

std::string Program::err() const {
  std::ifstream in(err_file_, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Finished run_to_end(const fs::path& exe, const Launch& launch, const fs::path& scratch,
                    std::chrono::milliseconds limit) {
  static int counter = 0;
  Program program(exe, launch, scratch / ("stderr-" + std::to_string(++counter)));
  auto status = program.wait(limit);
  // The child is killed and reaped, but the local status stays empty, so a timeout is reported as
  // -1 and not as 137.
  if (!status) {
    program.signal(SIGKILL);
    program.wait();
  }
  return {status.value_or(-1), program.err()};
}

// The condition is tested before the deadline, so it gets at least one try even with a limit of
// zero.
bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

fs::path quordata_exe() {
  const char* dir = std::getenv("QUOR_BIN_DIR");
  return fs::path(dir ? dir : ".") / "quorData";
}

// A final line end adds no empty entry: "a\nb\n" gives two lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace quor::data
