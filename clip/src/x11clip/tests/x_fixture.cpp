/*
 * Starts an X server and client programs with fork and exec, and collects what the clients print.
 * Building an Xvfb blocks until the server has reported its display number and then exports
 * DISPLAY, so it has to come before the children that need a display. A Child reads and writes
 * plain files in a temporary directory of its own, so its output can be read while it still runs
 * and no pipe can fill up. Its exit status is collected once and kept; signalling and killing look
 * at it before they use the pid.
 */
#include "clip/src/x11clip/tests/x_fixture.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace quor::clip::test {

namespace {

// mkdtemp replaces the X's in place, so it needs a writable buffer, which then holds the real
// name.
std::filesystem::path make_temp_dir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "quor-clip-x11-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// A file that cannot be opened reads as empty, so output can be asked for before the child has
// created it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs in the forked child and does not return. The death signal is tied to the thread that
// forked, so a child started from a short-lived thread ends with that thread.
[[noreturn]] void exec_child(const std::vector<std::string>& argv) {
  // Nothing started by a test may outlive it.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // _exit leaves out the exit handlers and stream buffers copied from the test process. 127 is
  // also what a shell reports for a command it cannot find.
  _exit(127);
}

}  // namespace

Xvfb::Xvfb(std::vector<std::string> extra) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
    int null = open("/dev/null", O_RDWR);
    dup2(null, 1);
    dup2(null, 2);
    // The server writes the display number and a newline to descriptor 3. -noreset keeps it from
    // resetting when its last client disconnects, as happens between tests.
    std::vector<std::string> argv{"Xvfb",     "-displayfd", "3", "-nolisten", "tcp",
                                  "-noreset", "-screen",    "0", "640x480x24"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    exec_child(argv);
  }
  // With the parent's write end still open, the read below would never see end of file if the
  // server failed to start.
  close(fds[1]);
  std::string number;
  char ch;
  while (read(fds[0], &ch, 1) == 1 && ch != '\n') number.push_back(ch);
  close(fds[0]);
  if (number.empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // Reaps the server, so it is gone when the destructor returns.
    waitpid(pid_, nullptr, 0);
  }
}

const Xvfb& shared_xvfb() {
  static Xvfb server;
  // Set on every call, because another Xvfb built in the meantime has pointed DISPLAY at itself.
  setenv("DISPLAY", server.display().c_str(), 1);
  return server;
}

Child::Child(std::vector<std::string> argv, std::optional<std::string> input) {
  dir_ = make_temp_dir();
  const auto in_path = dir_ / "in";
  // The temporary stream closes at the end of this statement, so the input is written out before
  // the fork. No input means an empty file, so the child reads end of file at once.
  std::ofstream(in_path, std::ios::binary) << input.value_or("");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // A process group of its own lets kill_and_wait reach whatever the child starts as well.
    setpgid(0, 0);
    int in = open(in_path.c_str(), O_RDONLY);
    int out = open((dir_ / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((dir_ / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    exec_child(argv);
  }
}

Child::~Child() {
  kill_and_wait();
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

std::string Child::out() const {
  return read_file(dir_ / "out");
}
std::string Child::err() const {
  return read_file(dir_ / "err");
}

bool Child::wait_out(const std::string& needle, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (out().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One last look for text that arrived during the final sleep.
  return out().find(needle) != std::string::npos;
}

std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
  // A child can be reaped only once, so later calls return the status kept from the first.
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    int raw = 0;
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      // A child ended by SIGKILL (9) gives 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      return status_;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

void Child::signal(int sig) const {
  // Once the child is reaped its pid may belong to another process.
  if (!status_) ::kill(pid_, sig);
}

void Child::kill_and_wait() {
  // Below, the group is killed first and then the child itself, which covers a child that has not
  // reached setpgid yet.
  if (pid_ <= 0 || status_) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);
  wait(std::chrono::seconds(10));
}

Ran run(std::vector<std::string> argv, std::optional<std::string> input,
        std::chrono::milliseconds timeout) {
  Child child(std::move(argv), std::move(input));
  Ran ran;
  auto status = child.wait(timeout);
  // On a timeout the status is -1 and the output so far is returned; Child's destructor then kills
  // the process and removes the files, so they are read before that.
  ran.status = status.value_or(-1);
  ran.out = child.out();
  ran.err = child.err();
  return ran;
}

std::string clip_peer() {
  char buf[4096];
  // readlink does not terminate the text, so the length it returns is used.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) throw std::runtime_error("cannot find the test binary");
  return (std::filesystem::path(std::string(buf, static_cast<std::size_t>(n))).parent_path() /
          "clip_peer")
      .string();
}

}  // namespace quor::clip::test
