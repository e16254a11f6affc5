#pragma once
// A private Xvfb for the engine's test binaries, and child processes (xclip,
// xsel, clip_peer) started on it.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quor::clip::test {

// Starts Xvfb on a display it picks itself (-displayfd) and points DISPLAY at
// it for this process and its children. Extra arguments go to Xvfb.
class Xvfb {
 public:
  explicit Xvfb(std::vector<std::string> extra = {});
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

// The Xvfb every test of the binary shares; started on first use.
const Xvfb& shared_xvfb();

// A child process with its standard input given and its output in files.
class Child {
 public:
  Child(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const;
  std::string err() const;
  bool wait_out(const std::string& needle,
                std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // The exit status (or 128 + signal), once the child ended within `timeout`.
  std::optional<int> wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void signal(int sig) const;
  void kill_and_wait();

 private:
  pid_t pid_ = -1;
  std::optional<int> status_;
  std::filesystem::path dir_;
};

// Runs to the end and returns the exit status and standard output.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};
Ran run(std::vector<std::string> argv, std::optional<std::string> input = std::nullopt,
        std::chrono::milliseconds timeout = std::chrono::seconds(20));

// The clip_peer helper beside the test binary.
std::string clip_peer();

}  // namespace quor::clip::test
