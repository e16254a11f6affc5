/*
 * Starts child processes with fork and execve, and watches and ends them with waitid. peek_exit()
 * looks at a child without reaping it and wait_exit() repeats that look, so the process id stays
 * reserved and both can be called again. terminate() does the reaping and must therefore be the
 * last call for an id. The environment helpers edit a plain list of NAME=value entries that
 * spawn() hands to the new program.
 */
#include "tests/harness/spawn.hpp"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace quor::test {

std::ostream& operator<<(std::ostream& out, const ExitStatus& status) {
  if (status.signal != 0) return out << "killed by signal " << status.signal;
  return out << "exit status " << status.code;
}

namespace {

// Only async-signal-safe calls between fork and exec.
[[noreturn]] void child_fail(const char* what) {
  // Taken first, because the writes below may change errno.
  const char* reason = strerror(errno);
  (void)!write(STDERR_FILENO, "harness: ", 9);
  (void)!write(STDERR_FILENO, what, strlen(what));
  (void)!write(STDERR_FILENO, ": ", 2);
  (void)!write(STDERR_FILENO, reason, strlen(reason));
  (void)!write(STDERR_FILENO, "\n", 1);
  // _exit skips exit handlers and stdio buffers copied from the test, which would otherwise run or
  // be written twice.
  _exit(127);
}

// The opened descriptor closes at exec, but its copy made by dup2 does not inherit that flag, so
// the program keeps just `target`.
void redirect(const char* path, int flags, int target) {
  int fd = open(path, flags | O_CLOEXEC, 0600);
  if (fd < 0) child_fail(path);
  if (dup2(fd, target) < 0) child_fail("dup2");
}

std::optional<ExitStatus> status_of(const siginfo_t& info) {
  // With WNOHANG, waitid succeeds even when the child still runs and then leaves si_pid 0; callers
  // therefore pass a zeroed structure.
  if (info.si_pid == 0) return std::nullopt;
  if (info.si_code == CLD_EXITED) return ExitStatus{.code = info.si_status, .signal = 0};
  // For a child ended by a signal, si_status holds the signal number instead of an exit code.
  return ExitStatus{.code = -1, .signal = info.si_status};
}

}  // namespace

pid_t spawn(const SpawnSpec& spec) {
  // Everything that allocates is done before the fork: in the child of a threaded process another
  // thread's lock on the heap would never be released. The pointers refer to strings owned by
  // `spec`, which execve does not modify.
  std::vector<char*> argv;
  for (const auto& arg : spec.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : spec.env) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const std::string in = spec.stdin_path.string();
  const std::string out = spec.stdout_path.empty() ? "/dev/null" : spec.stdout_path.string();
  const std::string err = spec.stderr_path.empty() ? "/dev/null" : spec.stderr_path.string();
  const std::string cwd = spec.cwd.string();
  const pid_t parent = getpid();

  const pid_t pid = fork();
  if (pid < 0) throw std::system_error(errno, std::generic_category(), "fork");
  if (pid > 0) {
    // Both sides set the group, so that a signal to it right after spawn()
    // reaches the child even before it has run.
    if (spec.new_process_group) setpgid(pid, pid);
    // Returns without knowing whether the exec worked; a failure there appears later as exit
    // status 127.
    return pid;
  }

  // Child.
  if (spec.new_process_group) setpgid(0, 0);
  // Linux sends this signal when the thread that forked ends, not only the whole process, so a
  // child started from a short-lived thread ends with it.
  if (prctl(PR_SET_PDEATHSIG, spec.death_signal) != 0) child_fail("prctl");
  if (getppid() != parent) _exit(127);  // the test died before prctl took effect
  redirect(in.c_str(), O_RDONLY, STDIN_FILENO);
  // Appending neither empties an existing file nor lets two streams sent to the same path
  // overwrite each other.
  redirect(out.c_str(), O_WRONLY | O_CREAT | O_APPEND, STDOUT_FILENO);
  redirect(err.c_str(), O_WRONLY | O_CREAT | O_APPEND, STDERR_FILENO);
  // Nothing of the test binary (X connections, sockets) leaks into the child.
  close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
  // Must follow close_range, which would mark these descriptors for closing again.
  for (int fd : spec.keep_fds) fcntl(fd, F_SETFD, 0);
  // Changed after the redirections, so relative output paths start from the test's directory, but
  // a relative argv[0] from the new one.
  if (!cwd.empty() && chdir(cwd.c_str()) != 0) child_fail(cwd.c_str());
  // A signal mask survives exec. If the test had SIGTERM blocked, the program would inherit that
  // and sit out the whole grace period in terminate().
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  execve(argv[0], argv.data(), envp.data());
  child_fail(argv[0]);
}

std::optional<ExitStatus> peek_exit(pid_t pid) {
  siginfo_t info{};
  // WNOWAIT leaves the ended child unreaped, so the next look finds the same status and the id
  // cannot be reused meanwhile.
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    return ExitStatus{.code = -1, .signal = 0};  // not our child any more
  }
  return status_of(info);
}

std::optional<ExitStatus> wait_exit(pid_t pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Looks before testing the deadline, so a timeout of 0 still gives one check.
    if (auto status = peek_exit(pid)) return status;
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

ExitStatus terminate(pid_t pid, bool group, std::chrono::milliseconds grace) {
  // A negative id addresses the process group of that number, which exists when the child was
  // started as the leader of its own group.
  const pid_t target = group ? -pid : pid;
  std::optional<ExitStatus> status = peek_exit(pid);
  // Signal the group even when the leader has ended: what it started may
  // still run, and the unreaped leader keeps the group id ours.
  kill(target, SIGTERM);
  if (!status) status = wait_exit(pid, grace);
  // Sent in every case, for members of the group that ignored SIGTERM; an ended leader is not
  // affected.
  kill(target, SIGKILL);
  siginfo_t info{};
  // This wait has no WNOWAIT and so reaps the child. It repeats only when a signal interrupted it.
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED) != 0 && errno == EINTR) {
  }
  if (!status) status = status_of(info);
  return status.value_or(ExitStatus{});
}

std::vector<std::string> current_environment() {
  std::vector<std::string> env;
  for (char** entry = environ; *entry != nullptr; ++entry) env.emplace_back(*entry);
  return env;
}

void set_env(std::vector<std::string>& env, const std::string& name,
             const std::optional<std::string>& value) {
  // The "=" keeps HOME from matching an entry such as HOMEPAGE=x. All entries of the name go
  // before one is added, so no duplicate remains; an empty string sets the variable to nothing,
  // while an absent value removes it.
  const std::string prefix = name + "=";
  std::erase_if(env, [&](const std::string& entry) { return entry.starts_with(prefix); });
  if (value) env.push_back(prefix + *value);
}

}  // namespace quor::test
