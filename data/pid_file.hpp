#pragma once
// The pid file, which also keeps a second quorData off the same data file: it
// is held under an exclusive lock for the life of the daemon, so a stale file
// left by a crash never blocks a new start.
#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "runtime/error.hpp"
#include "runtime/log.hpp"

namespace quor::data {

class PidFile {
 public:
  PidFile() = default;
  PidFile(const PidFile&) = delete;
  PidFile& operator=(const PidFile&) = delete;
  PidFile(PidFile&& other) noexcept;
  PidFile& operator=(PidFile&& other) noexcept;
  // Removes the file (when it is still ours) and drops the lock.
  ~PidFile();

  // Opens and locks the file. Fails only when another process holds the
  // lock ("already running"); a path that cannot be used (absent, a symlink,
  // someone else's file, an unwritable directory) gives a PidFile without a
  // file, and the daemon runs without one.
  static Result<PidFile> claim(const std::optional<std::filesystem::path>& path, const Logger& log);

  // Replaces the content with the decimal pid, without a newline. Failures
  // are ignored.
  void write_pid(pid_t pid);

  void remove();

  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
  std::filesystem::path path_;
};

}  // namespace quor::data
