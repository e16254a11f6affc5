/*
 * Starts a program in an environment made from the test's own, with personal variables removed and
 * a private home put in, and follows it by process id. Its output goes to files in a temporary
 * directory, so it can be read while the program runs and after it has ended. running() and
 * wait_exit() only look at the exit status and keep it; stop() reaps the process and gives up the
 * id. run() ties these steps together for programs that end by themselves.
 */
#include "tests/harness/program.hpp"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "tests/harness/x_server.hpp"

namespace quor::test {

namespace fs = std::filesystem;

namespace {

// An empty value counts as unset, since joining a name to it would give a path relative to the
// current directory.
fs::path env_dir(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') {
    throw std::runtime_error(std::string(name) + " is not set; run the test through ctest");
  }
  return value;
}

// Variables of the person running the tests that would lead a program to
// their files, their desktop or their mail.
constexpr const char* kScrubbed[] = {
    "DISPLAY",
    "XAUTHORITY",
    "WAYLAND_DISPLAY",
    "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",
    "XDG_RUNTIME_DIR",
    "XDG_CACHE_HOME",
    "XDG_STATE_HOME",
    "XDG_CONFIG_DIRS",
    "XDG_DATA_DIRS",
    "MAILDIR",
    "MAIL",
    "DBUS_SESSION_BUS_ADDRESS",
};

}  // namespace

fs::path bin_path(std::string_view name) {
  return env_dir("QUOR_BIN_DIR") / name;
}

fs::path build_path(std::string_view relative) {
  return env_dir("QUOR_BUILD_DIR") / relative;
}

Program::Program(const std::string& binary, ProgramOptions options) {
  binary_ = binary.find('/') != std::string::npos ? fs::path(binary) : bin_path(binary);
  // Checked before the fork: a failed exec shows up only as a child ending with status 127, while
  // this can still throw.
  if (access(binary_.c_str(), X_OK) != 0) {
    throw std::runtime_error("not an executable: " + binary_.string());
  }
  if (options.home == nullptr) own_home_ = std::make_unique<Home>();
  home_ = options.home != nullptr ? options.home : own_home_.get();
  io_ = std::make_unique<TempDir>("quor-io");

  SpawnSpec spec;
  spec.argv.push_back(binary_.string());
  spec.argv.insert(spec.argv.end(), options.args.begin(), options.args.end());
  spec.env = current_environment();
  // Removal comes first, so a variable that is not set again below, such as DISPLAY without a
  // server, is absent rather than inherited.
  for (const char* name : kScrubbed) set_env(spec.env, name, std::nullopt);
  set_env(spec.env, "HOME", home_->path().string());
  set_env(spec.env, "XDG_CONFIG_HOME", home_->config_dir().string());
  set_env(spec.env, "XDG_DATA_HOME", home_->data_dir().string());
  set_env(spec.env, "XDG_RUNTIME_DIR", home_->runtime_dir().string());
  set_env(spec.env, "XDG_CACHE_HOME", home_->cache_dir().string());
  set_env(spec.env, "XDG_STATE_HOME", home_->state_dir().string());
  std::string display = options.display;
  if (display.empty() && current_x_server() != nullptr) display = current_x_server()->display();
  if (!display.empty()) set_env(spec.env, "DISPLAY", display);
  if (!options.path_prepend.empty()) {
    std::string path;
    // Earlier directories win: "/a" and "/b" give "/a:/b:" followed by the test's own PATH.
    for (const auto& dir : options.path_prepend) path += dir.string() + ":";
    const char* old = std::getenv("PATH");
    path += old != nullptr ? old : "/usr/local/bin:/usr/bin:/bin";
    set_env(spec.env, "PATH", path);
  }
  // A name in both lists ends up set, because `env` is applied last. A PATH given there replaces
  // the one built from `path_prepend`.
  for (const auto& name : options.unset_env) set_env(spec.env, name, std::nullopt);
  for (const auto& [name, value] : options.env) set_env(spec.env, name, value);

  spec.cwd = home_->path();
  if (options.stdin_text) spec.stdin_path = io_->write("stdin", *options.stdin_text);
  spec.stdout_path = io_->path() / "stdout";
  spec.stderr_path = io_->path() / "stderr";
  pid_ = spawn(spec);
}

// The body runs before the members are destroyed, so the program is stopped while its home and
// output directory still exist.
Program::~Program() {
  stop();
}

std::string Program::stdout_text() const {
  return io_->read("stdout");
}
std::string Program::stderr_text() const {
  return io_->read("stderr");
}

bool Program::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) {
  // Each poll reads the whole output again, so text written before the call counts, and so does a
  // needle that arrived in several writes.
  return wait_until([&] { return stderr_text().find(needle) != std::string::npos; }, timeout);
}

bool Program::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) {
  return wait_until([&] { return stdout_text().find(needle) != std::string::npos; }, timeout);
}

// Only threads alive now are listed, so the count of a thread that ended drops out of the sum. If
// the task directory cannot be opened, the result is 0.
std::uint64_t Program::wakeups() const {
  std::uint64_t total = 0;
  std::error_code ec;
  const auto tasks = std::filesystem::path("/proc") / std::to_string(pid_) / "task";
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      constexpr std::string_view kKey = "voluntary_ctxt_switches:";
      // Matching at the start of the line keeps out "nonvoluntary_ctxt_switches:", which contains
      // the same key. std::stoull skips the blank space before the number.
      if (line.starts_with(kKey)) total += std::stoull(line.substr(kKey.size()));
    }
  }
  return total;
}

bool Program::running() {
  if (!status_ && pid_ > 0) status_ = peek_exit(pid_);
  return pid_ > 0 && !status_;
}

std::optional<ExitStatus> Program::wait_exit(std::chrono::milliseconds timeout) {
  // The qualified name reaches the free function, which the member of the same name hides. After a
  // timeout `status_` stays empty, so a later call waits again.
  if (!status_ && pid_ > 0) status_ = quor::test::wait_exit(pid_, timeout);
  return status_;
}

void Program::signal(int sig) {
  // The guard matters after stop(): `pid_` is then -1, and kill() with -1 addresses every process
  // the user may signal.
  if (running()) kill(pid_, sig);
}

ExitStatus Program::stop(std::chrono::milliseconds grace) {
  if (pid_ > 0) {
    // Done even when the program has already ended, because its group may still hold processes and
    // its own entry has yet to be reaped. A status seen earlier is kept.
    const ExitStatus status = terminate(pid_, true, grace);
    if (!status_) status_ = status;
    // Once reaped, the id may be given to another process, so it must not be used again.
    pid_ = -1;
  }
  return status_.value_or(ExitStatus{});
}

RunResult run(const std::string& binary, ProgramOptions options,
              std::chrono::milliseconds timeout) {
  Program program(binary, std::move(options));
  auto status = program.wait_exit(timeout);
  RunResult result;
  // After a timeout the status is that of the forced end, for instance signal 15 when SIGTERM
  // sufficed. The output is read only afterwards, when the program can add no more.
  result.status = status ? *status : program.stop();
  result.out = program.stdout_text();
  result.err = program.stderr_text();
  if (!status) result.err += "\n[harness: timed out and stopped]";
  return result;
}

}  // namespace quor::test
