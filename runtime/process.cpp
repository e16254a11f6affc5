#include "runtime/process.hpp"

#include "runtime/wake.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"

extern char** environ;

namespace quor {

void ignore_sigpipe() {
  ::signal(SIGPIPE, SIG_IGN);
}

void reset_signals_for_child() {
  for (int sig = 1; sig < NSIG; ++sig) {
    if (sig == SIGKILL || sig == SIGSTOP) continue;
    ::signal(sig, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

namespace {

// Waits until every write end of the pipe is closed (nothing is ever
// written to it), then closes the read end; returns at once for -1.
void wait_for_close(int read_end) {
  if (read_end < 0) return;
  char byte = 0;
  while (::read(read_end, &byte, 1) < 0 && errno == EINTR) {
  }
  ::close(read_end);
}

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

bool daemonize(const Logger& log, bool quiet, const DaemonizeOptions& options) {
  // Two handshakes, each a pipe whose write end is closed, never written:
  // the parent exits only once the child leads a session of its own, so
  // that a signal to the caller's process group right after (a supervisor
  // ending the group, a closing terminal) no longer reaches it; the child
  // goes on only once the parent has printed, so that line comes first.
  // Without pipes the two simply race, as a plain fork does.
  int in_session[2] = {-1, -1};
  int printed[2] = {-1, -1};
  if (::pipe2(in_session, O_CLOEXEC) != 0 || ::pipe2(printed, O_CLOEXEC) != 0) {
    for (int* fd : {&in_session[0], &in_session[1], &printed[0], &printed[1]}) close_fd(*fd);
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    for (int* fd : {&in_session[0], &in_session[1], &printed[0], &printed[1]}) close_fd(*fd);
    if (!options.exit_on_fork_failure) return false;
    log.error("fork failed");
    std::exit(1);
  }
  if (pid > 0) {
    close_fd(in_session[1]);
    close_fd(printed[0]);
    wait_for_close(in_session[0]);
    if (!quiet) log.always("{}", fmt::format(fmt::runtime(options.parent_message), pid));
    close_fd(printed[1]);
    std::exit(0);
  }
  close_fd(in_session[0]);
  close_fd(printed[1]);
  ::setsid();
  close_fd(in_session[1]);
  wait_for_close(printed[0]);
  return true;
}

namespace {
std::atomic<bool> g_reload_requested{false};
static_assert(std::atomic<bool>::is_always_lock_free);
// The eventfd the handler wakes; -1 until the handler is installed (or when
// none could be made: the flag alone then waits for the loop's next pass).
std::atomic<int> g_sighup_wake{-1};
static_assert(std::atomic<int>::is_always_lock_free);
}  // namespace

extern "C" void on_sighup(int) {
  g_reload_requested.exchange(true);
  wake_fd(g_sighup_wake.load());
}

void install_sighup_handler() {
  if (g_sighup_wake.load() < 0) {
    if (auto made = WakeFd::create()) {
      // Lives as long as the process: the handler may run at any moment.
      static WakeFd wake = std::move(*made);
      g_sighup_wake.store(wake.fd());
    }
  }
  ::signal(SIGHUP, on_sighup);
}

int sighup_wake_fd() {
  return g_sighup_wake.load();
}

std::atomic<bool>& reload_requested() {
  return g_reload_requested;
}

bool take_reload_request() {
  return g_reload_requested.exchange(false);
}

namespace {

std::vector<char*> c_argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  out.reserve(argv.size() + 1);
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Spawn attributes every child gets: default signal actions (SIGPIPE is
// ignored in this process and ignored actions survive exec) and an empty mask.
struct SpawnAttr {
  posix_spawnattr_t attr;
  explicit SpawnAttr(bool own_group) {
    posix_spawnattr_init(&attr);
    sigset_t all;
    sigfillset(&all);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setsigmask(&attr, &none);
    short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
    if (own_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr, 0);
    }
    posix_spawnattr_setflags(&attr, flags);
  }
  ~SpawnAttr() { posix_spawnattr_destroy(&attr); }
  SpawnAttr(const SpawnAttr&) = delete;
  SpawnAttr& operator=(const SpawnAttr&) = delete;
};

struct FileActions {
  posix_spawn_file_actions_t actions;
  FileActions() { posix_spawn_file_actions_init(&actions); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
};

pid_t wait_for(pid_t pid, int* status) {
  while (true) {
    const pid_t r = ::waitpid(pid, status, 0);
    if (r < 0 && errno == EINTR) continue;
    return r;
  }
}

// In a forked child whose exec (or fork) failed: hands the errno to the
// parent through the report pipe and ends. Async-signal-safe.
[[noreturn]] void report_start_failure(int report_end, int status) {
  const int err = errno;
  (void)!::write(report_end, &err, sizeof err);
  ::_exit(status);
}

// The parent's side of the report pipe: blocks until every write end is
// closed (on a successful exec close-on-exec does it, unwritten), then
// closes the read end. The errno a child reported, or 0 when it started.
int read_start_failure(int read_end) {
  int err = 0;
  ssize_t n;
  do {
    n = ::read(read_end, &err, sizeof err);
  } while (n < 0 && errno == EINTR);
  ::close(read_end);
  return n == static_cast<ssize_t>(sizeof err) ? err : 0;
}

// Starts `args` (argv[0] looked up in PATH) in a process group of its own
// and returns 0, or the errno that kept it from starting. posix_spawn has
// no parent-death signal, so a child that asks for one is forked; the fork
// waits for the exec as posix_spawn does, so a failure is known here and
// the child's group exists when this returns.
int start_child(char** args, const ChildSetup& setup, pid_t* pid) {
  if (setup.parent_death_signal == 0) {
    FileActions fa;
    for (int target = 0; target < 3; ++target) {
      const int from = setup.streams[target];
      if (from == kNullStream)
        posix_spawn_file_actions_addopen(&fa.actions, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
      else if (from >= 0)
        posix_spawn_file_actions_adddup2(&fa.actions, from, target);
    }
    SpawnAttr attr(/*own_group=*/true);
    return posix_spawnp(pid, args[0], &fa.actions, &attr.attr, args, environ);
  }
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return errno;
  const pid_t parent = ::getpid();
  const pid_t child = ::fork();
  if (child < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return err;
  }
  if (child == 0) {
    // Only async-signal-safe calls from here on: the caller may have threads.
    // A parent that ended before the signal was armed has left this child
    // to init: it goes at once instead of running unwatched.
    if (::prctl(PR_SET_PDEATHSIG, setup.parent_death_signal) != 0 || ::getppid() != parent)
      ::_exit(127);
    ::setpgid(0, 0);
    reset_signals_for_child();
    for (int target = 0; target < 3; ++target) {
      const int from = setup.streams[target];
      if (from == kNullStream) {
        const int null_fd = ::open("/dev/null", target == 0 ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != target) {
          ::dup2(null_fd, target);
          ::close(null_fd);
        }
      } else if (from == target) {
        ::fcntl(target, F_SETFD, 0);  // dup2 onto itself would keep close-on-exec
      } else if (from >= 0) {
        ::dup2(from, target);
      }
    }
    ::execvp(args[0], args);
    report_start_failure(report[1], 127);
  }
  ::close(report[1]);
  if (const int err = read_start_failure(report[0]); err != 0) {
    int status = 0;
    wait_for(child, &status);
    return err;
  }
  *pid = child;
  return 0;
}

}  // namespace

namespace {
// The outer shell only backgrounds the inner one and exits, so waiting for
// it costs an instant and reaps it; the inner shell is adopted by init.
void run_outer_shell(const std::vector<std::string>& argv,
                     ChildStreams streams = ChildStreams::inherit) {
  auto args = c_argv(argv);
  SpawnAttr attr(false);
  FileActions files;
  if (streams == ChildStreams::null) {
    posix_spawn_file_actions_addopen(&files.actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&files.actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  if (posix_spawnp(&pid, "sh", &files.actions, &attr.attr, args.data(), environ) != 0) return;
  int status = 0;
  wait_for(pid, &status);
}
}  // namespace

void spawn_click_command(const std::optional<std::string>& command, ChildStreams streams) {
  if (!command || command->empty()) return;
  run_outer_shell({"sh", "-c", "sh -c \"$1\" &", "sh", *command}, streams);
}

void spawn_program_with_arg(std::string_view program, std::string_view argument) {
  const std::string script = std::string(program) + " \"$1\"";
  run_outer_shell(
      {"sh", "-c", "sh -c \"$1\" \"$2\" \"$3\" &", "sh", script, "sh", std::string(argument)});
}

bool command_exists(std::string_view name) {
  RunOptions options;
  options.max_output = 4096;
  auto which = run_capture({"which", std::string(name)}, options);
  return which && which->succeeded();
}

std::optional<std::string> command_path(std::string_view name) {
  auto which = run_capture({"which", std::string(name)});
  if (!which || !which->succeeded()) return std::nullopt;
  std::string_view first = which->out;
  first = trim(first.substr(0, first.find('\n')));
  if (first.empty()) return std::nullopt;
  return std::string(first);
}

std::optional<std::string> first_installed(std::span<const std::string_view> names) {
  for (const std::string_view name : names)
    if (command_exists(name)) return std::string(name);
  return std::nullopt;
}

Result<void> spawn_detached(const std::vector<std::string>& argv) {
  if (argv.empty() || argv.front().empty()) return fail("cannot run an empty command");
  auto args = c_argv(argv);
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return fail("pipe: {}", std::strerror(errno));
  const pid_t middle = ::fork();
  if (middle < 0) {
    const int err = errno;
    ::close(report[0]);
    ::close(report[1]);
    return fail("fork: {}", std::strerror(err));
  }
  if (middle == 0) {
    // Only async-signal-safe calls from here on: the caller may have threads.
    ::close(report[0]);
    ::setsid();
    const pid_t child = ::fork();
    if (child < 0) report_start_failure(report[1], 1);
    if (child > 0) ::_exit(0);
    reset_signals_for_child();
    const int null_fd = ::open("/dev/null", O_RDONLY);
    if (null_fd >= 0) {
      ::dup2(null_fd, STDIN_FILENO);
      if (null_fd != STDIN_FILENO) ::close(null_fd);
    }
    ::execvp(args[0], args.data());
    report_start_failure(report[1], 127);
  }
  ::close(report[1]);
  int status = 0;
  wait_for(middle, &status);
  if (const int err = read_start_failure(report[0]); err != 0)
    return fail("cannot run {}: {}", argv.front(), std::strerror(err));
  return {};
}

Result<SpawnedChild> spawn_child(const std::vector<std::string>& argv, const ChildSetup& setup) {
  if (argv.empty() || argv.front().empty()) return fail("{}", std::strerror(ENOENT));
  auto args = c_argv(argv);
  SpawnedChild child;
  if (const int err = start_child(args.data(), setup, &child.pid); err != 0)
    return fail("{}", std::strerror(err));
  // Not yet reaped, so the pid cannot name another process here.
  const long fd = ::syscall(SYS_pidfd_open, child.pid, 0);
  if (fd >= 0) {
    child.pidfd = static_cast<int>(fd);
    ::fcntl(child.pidfd, F_SETFD, FD_CLOEXEC);
  }
  return child;
}

Result<ChildProcess> ChildProcess::start(const std::vector<std::string>& argv,
                                         const ChildOptions& options) {
  int out_pipe[2] = {-1, -1};
  if (options.pipe_output && ::pipe2(out_pipe, O_CLOEXEC) != 0)
    return fail("{}", std::strerror(errno));
  ChildSetup setup;
  setup.streams[STDOUT_FILENO] = options.pipe_output ? out_pipe[1] : kNullStream;
  setup.streams[STDERR_FILENO] = kNullStream;
  setup.parent_death_signal = options.parent_death_signal;
  auto started = spawn_child(argv, setup);
  close_fd(out_pipe[1]);
  if (!started) {
    close_fd(out_pipe[0]);
    return std::unexpected(started.error());
  }
  ChildProcess child;
  child.pid_ = started->pid;
  child.pidfd_ = started->pidfd;
  if (out_pipe[0] >= 0) {
    child.output_ = out_pipe[0];
    ::fcntl(child.output_, F_SETFL, ::fcntl(child.output_, F_GETFL) | O_NONBLOCK);
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      pidfd_(std::exchange(other.pidfd_, -1)),
      output_(std::exchange(other.output_, -1)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    kill();
    pid_ = std::exchange(other.pid_, -1);
    pidfd_ = std::exchange(other.pidfd_, -1);
    output_ = std::exchange(other.output_, -1);
  }
  return *this;
}

ChildProcess::~ChildProcess() {
  kill();
}

bool ChildProcess::exited() {
  if (pid_ < 0) return true;
  siginfo_t info{};
  // WNOWAIT: the zombie keeps the group's id reserved while the rest of the
  // group is killed.
  if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) return false;
    reap();
    return true;
  }
  if (info.si_pid == 0) return false;
  reap();
  return true;
}

void ChildProcess::kill() {
  if (pid_ < 0) return;
  reap();
}

void ChildProcess::reap() {
  ::kill(-pid_, SIGKILL);
  if (pidfd_ >= 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
  } else {
    ::kill(pid_, SIGKILL);
  }
  int status = 0;
  wait_for(pid_, &status);
  pid_ = -1;
  close_fd(pidfd_);
  close_fd(output_);
}

Result<RunningCapture> start_capture(const std::vector<std::string>& argv,
                                     const RunOptions& options) {
  if (argv.empty() || argv.front().empty()) return fail("cannot run an empty command");
  RunningCapture run;
  run.name_ = argv.front();
  run.options_ = options;
  int out_pipe[2] = {-1, -1};
  int err_pipe[2] = {-1, -1};
  int in_pipe[2] = {-1, -1};
  auto close_all = [&] {
    for (int* p : {out_pipe, err_pipe, in_pipe}) {
      close_fd(p[0]);
      close_fd(p[1]);
    }
  };
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      (options.capture_stderr && ::pipe2(err_pipe, O_CLOEXEC) != 0) ||
      (options.input && ::pipe2(in_pipe, O_CLOEXEC) != 0)) {
    const int err = errno;
    close_all();
    return fail("cannot run {}: {}", argv.front(), std::strerror(err));
  }

  ChildSetup setup;
  setup.streams[STDIN_FILENO] = options.input ? in_pipe[0] : kNullStream;
  setup.streams[STDOUT_FILENO] = out_pipe[1];
  if (options.capture_stderr) setup.streams[STDERR_FILENO] = err_pipe[1];
  setup.parent_death_signal = options.parent_death_signal;
  auto args = c_argv(argv);
  pid_t pid = 0;
  const int spawn_err = start_child(args.data(), setup, &pid);
  close_fd(out_pipe[1]);
  close_fd(err_pipe[1]);
  close_fd(in_pipe[0]);
  if (spawn_err != 0) {
    close_all();
    return fail("cannot run {}: {}", argv.front(), std::strerror(spawn_err));
  }
  run.pid_ = pid;
  run.out_ = out_pipe[0];
  run.err_ = err_pipe[0];
  run.in_ = in_pipe[1];
  run.deadline_ = std::chrono::steady_clock::now() + options.timeout;
  if (options.input) {
    ::fcntl(run.in_, F_SETFL, ::fcntl(run.in_, F_GETFL) | O_NONBLOCK);
    if (options.input->empty()) close_fd(run.in_);
  }
  return run;
}

RunningCapture::RunningCapture(RunningCapture&& other) noexcept
    : name_(std::move(other.name_)),
      options_(std::move(other.options_)),
      pid_(std::exchange(other.pid_, -1)),
      out_(std::exchange(other.out_, -1)),
      err_(std::exchange(other.err_, -1)),
      in_(std::exchange(other.in_, -1)),
      deadline_(other.deadline_) {}

RunningCapture& RunningCapture::operator=(RunningCapture&& other) noexcept {
  if (this != &other) {
    abandon();
    name_ = std::move(other.name_);
    options_ = std::move(other.options_);
    pid_ = std::exchange(other.pid_, -1);
    out_ = std::exchange(other.out_, -1);
    err_ = std::exchange(other.err_, -1);
    in_ = std::exchange(other.in_, -1);
    deadline_ = other.deadline_;
  }
  return *this;
}

RunningCapture::~RunningCapture() {
  abandon();
}

void RunningCapture::abandon() {
  close_fd(out_);
  close_fd(err_);
  close_fd(in_);
  if (pid_ > 0) {
    ::kill(-pid_, SIGKILL);
    ::kill(pid_, SIGKILL);
    int status = 0;
    wait_for(pid_, &status);
    pid_ = -1;
  }
}

Result<RunResult> RunningCapture::finish() {
  if (pid_ <= 0) return fail("cannot run {}: already finished", name_);
  RunResult result;
  std::string_view pending_input;
  if (options_.input) pending_input = *options_.input;

  using Clock = std::chrono::steady_clock;
  const bool limited = options_.timeout.count() > 0;
  const auto deadline = deadline_;
  char buffer[65536];
  auto drain = [&](int& fd, std::string& into) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      const std::size_t room =
          options_.max_output > into.size() ? options_.max_output - into.size() : 0;
      into.append(buffer, std::min<std::size_t>(room, static_cast<std::size_t>(n)));
      // Reading on to the end would cost as long as the program chatters.
      if (static_cast<std::size_t>(n) > room) result.output_overflow = true;
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
      close_fd(fd);
    }
  };

  while ((out_ >= 0 || err_ >= 0 || in_ >= 0) && !result.output_overflow) {
    int wait_ms = -1;
    if (limited) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) {
        result.timed_out = true;
        break;
      }
      wait_ms = static_cast<int>(std::min<long long>(left.count(), 1000));
    }
    pollfd fds[3];
    nfds_t count = 0;
    int* owners[3];
    short wanted[3] = {POLLIN, POLLIN, POLLOUT};
    int* candidates[3] = {&out_, &err_, &in_};
    for (int k = 0; k < 3; ++k) {
      if (*candidates[k] < 0) continue;
      fds[count] = pollfd{*candidates[k], wanted[k], 0};
      owners[count++] = candidates[k];
    }
    const int ready = ::poll(fds, count, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (nfds_t k = 0; k < count; ++k) {
      if (fds[k].revents == 0) continue;
      if (owners[k] == &out_) {
        drain(out_, result.out);
      } else if (owners[k] == &err_) {
        drain(err_, result.err);
      } else {
        const ssize_t n = ::write(in_, pending_input.data(), pending_input.size());
        if (n > 0) pending_input.remove_prefix(static_cast<std::size_t>(n));
        if ((n < 0 && errno != EINTR && errno != EAGAIN) || pending_input.empty()) close_fd(in_);
      }
    }
  }
  close_fd(out_);
  close_fd(err_);
  close_fd(in_);

  const pid_t pid = std::exchange(pid_, -1);
  int status = 0;
  if (result.timed_out || result.output_overflow) {
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
    wait_for(pid, &status);
    result.signal = SIGKILL;
    return result;
  }
  if (limited) {
    // Output closed; the program may still be running (a daemonised
    // grandchild can hold no pipe). Wait for it within the deadline.
    while (true) {
      const pid_t r = ::waitpid(pid, &status, WNOHANG);
      if (r == pid) break;
      if (r < 0 && errno != EINTR) return result;
      if (Clock::now() >= deadline) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
        wait_for(pid, &status);
        result.timed_out = true;
        result.signal = SIGKILL;
        return result;
      }
      ::usleep(2000);
    }
  } else {
    wait_for(pid, &status);
  }
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

Result<RunResult> run_capture(const std::vector<std::string>& argv, const RunOptions& options) {
  auto run = start_capture(argv, options);
  if (!run) return std::unexpected(run.error());
  return run->finish();
}

DataDaemonCheck DataDaemonCheck::start() {
  DataDaemonCheck check;
  RunOptions options;
  options.timeout = std::chrono::seconds(10);
  auto run = start_capture({"pidof", "quorData"}, options);
  if (run) check.run_.emplace(std::move(*run));
  return check;
}

DataDaemonCheck::DataDaemonCheck(DataDaemonCheck&& other) noexcept
    : run_(std::move(other.run_)),
      held_log_(std::exchange(other.held_log_, nullptr)),
      hint_(std::move(other.hint_)),
      hint_when_quiet_(other.hint_when_quiet_) {
  other.run_.reset();
}

void DataDaemonCheck::report(const Logger& log, std::string_view hint, bool hint_when_quiet) {
  if (run_) {
    auto ran = run_->finish();
    run_.reset();
    if (ran && ran->succeeded()) return;
  }
  if (hint_when_quiet)
    log.always("{}", hint);
  else
    log.info("{}", hint);
}

void DataDaemonCheck::report_later(Logger& log, std::string_view hint, bool hint_when_quiet) {
  finish();
  held_log_ = &log;
  hint_ = std::string(hint);
  hint_when_quiet_ = hint_when_quiet;
  log.hold();
}

void DataDaemonCheck::finish() {
  Logger* log = std::exchange(held_log_, nullptr);
  if (!log) return;
  // The hint goes ahead of the lines held since its place.
  Logger hint_log{log->name()};
  hint_log.set_quiet(log->quiet());
  report(hint_log, hint_, hint_when_quiet_);
  log->release();
}

void check_data_daemon(const Logger& log, std::string_view hint, bool hint_when_quiet) {
  DataDaemonCheck::start().report(log, hint, hint_when_quiet);
}

namespace {
bool row_found(const ProbedCommand& row, const ProbeFn& found) {
  return found(row.probe) && (row.needs.empty() || found(row.needs));
}
}  // namespace

std::optional<std::string> find_first_command(std::span<const ProbedCommand> rows,
                                              const ProbeFn& found) {
  for (const auto& row : rows)
    if (row_found(row, found)) return std::string(row.command);
  return std::nullopt;
}

std::vector<std::string> find_commands(std::span<const ProbedCommand> rows, const ProbeFn& found) {
  std::vector<std::string> commands;
  for (const auto& row : rows)
    if (row_found(row, found)) commands.emplace_back(row.command);
  return commands;
}

std::optional<std::string> resolve_click_command(const std::optional<std::string>& configured,
                                                 std::span<const ProbedCommand> rows,
                                                 std::string_view what, std::string_view none,
                                                 const Logger& log, const ProbeFn& found) {
  if (configured) return configured;
  auto command = find_first_command(rows, found);
  if (command)
    log.info("auto-detected {}: {}", what, *command);
  else
    log.info("{}", none);
  return command;
}

}  // namespace quor
