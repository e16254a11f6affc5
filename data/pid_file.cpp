#include "data/pid_file.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "runtime/files.hpp"

namespace quor::data {

PidFile::PidFile(PidFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

PidFile& PidFile::operator=(PidFile&& other) noexcept {
  if (this != &other) {
    remove();
    fd_ = std::exchange(other.fd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

PidFile::~PidFile() {
  remove();
}

namespace {

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

Result<PidFile> PidFile::claim(const std::optional<std::filesystem::path>& path,
                               const Logger& log) {
  PidFile pid_file;
  if (!path) return pid_file;
  (void)create_parent_dirs(*path);
  // A daemon that is stopping unlinks its file while it still holds the lock,
  // so the file opened here may be gone from the directory by the time it is
  // locked; another start would then lock a fresh file beside it. Try again
  // on the file the path names now.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The pid file may sit in a shared directory (beside a data file in
    // /tmp): never follow a planted symlink, never write into someone else's
    // file.
    const int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == ELOOP) log.error("not using pid file {}: it is a symbolic link", path->string());
      return pid_file;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
      log.error("not using pid file {}: not a regular file of ours", path->string());
      ::close(fd);
      return pid_file;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int err = errno;
      char buf[32] = {};
      const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
      ::close(fd);
      if (err == EWOULDBLOCK) {
        std::string pid;
        for (ssize_t i = 0; i < n && buf[i] >= '0' && buf[i] <= '9'; ++i) pid += buf[i];
        return fail("another quorData is already running{} (pid file {})",
                    pid.empty() ? "" : fmt::format(" as pid {}", pid), path->string());
      }
      return pid_file;  // a file system without locks: run unguarded
    }
    struct stat there {};
    if (::lstat(path->c_str(), &there) != 0 || !same_file(st, there)) {
      ::close(fd);
      continue;
    }
    pid_file.fd_ = fd;
    pid_file.path_ = *path;
    return pid_file;
  }
  log.error("not using pid file {}: it keeps being replaced", path->string());
  return pid_file;
}

void PidFile::write_pid(pid_t pid) {
  if (fd_ < 0) return;
  const std::string text = fmt::format("{}", pid);
  if (::ftruncate(fd_, 0) != 0) return;
  (void)::pwrite(fd_, text.data(), text.size(), 0);
}

void PidFile::remove() {
  if (fd_ < 0) return;
  // Unlink while still holding the lock, and only the file we locked.
  struct stat ours {
  }, there{};
  if (::fstat(fd_, &ours) == 0 && ::lstat(path_.c_str(), &there) == 0 && same_file(ours, there))
    ::unlink(path_.c_str());
  ::close(fd_);
  fd_ = -1;
}

}  // namespace quor::data
