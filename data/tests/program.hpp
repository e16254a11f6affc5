#pragma once
// Runs quorData (or any program) as a user would: its own environment,
// standard input from a text or /dev/null, standard error into a file that
// can be read while it runs.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quor::data {

struct Launch {
  std::vector<std::string> args;  // after the program path
  std::map<std::string, std::string> env;
  std::optional<std::string> input;  // standard input; /dev/null when absent
  // Standard input is a new pseudo-terminal instead; Program::type() writes
  // to it.
  bool terminal = false;
  std::filesystem::path cwd;  // empty: the test's own
};

class Program {
 public:
  // Starts `exe`; standard error goes to `err_file`.
  Program(const std::filesystem::path& exe, const Launch& launch,
          const std::filesystem::path& err_file);
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  // The exit status, or 128 + the signal number; absent when it is still
  // running after `limit`.
  std::optional<int> wait(std::chrono::milliseconds limit = std::chrono::seconds(60));
  void signal(int sig);
  std::string err() const;
  // Types into the program's terminal (Launch::terminal).
  void type(const std::string& text);

 private:
  pid_t pid_ = -1;
  int terminal_ = -1;
  std::optional<int> status_;
  std::filesystem::path err_file_;
};

struct Finished {
  int status = -1;
  std::string err;
};

// Starts, waits (killing it after `limit`) and returns status and stderr.
Finished run_to_end(const std::filesystem::path& exe, const Launch& launch,
                    const std::filesystem::path& scratch,
                    std::chrono::milliseconds limit = std::chrono::seconds(60));

// Polls `ready` every 20 ms until it holds or `limit` passes.
bool eventually(const std::function<bool()>& ready,
                std::chrono::milliseconds limit = std::chrono::seconds(10));

std::filesystem::path quordata_exe();

// The lines of a text, without their line ends.
std::vector<std::string> lines_of(const std::string& text);

}  // namespace quor::data
