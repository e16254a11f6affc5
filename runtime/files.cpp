#include "runtime/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace quor {

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) return fail("{}: {}", path.string(), errno_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail("{}: {}", path.string(), errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("{}: not a regular file", path.string());
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes)
    return fail("{}: file too large ({} bytes, max {} bytes)", path.string(),
                static_cast<std::uint64_t>(st.st_size), max_bytes);
  std::string data;
  data.resize(static_cast<std::size_t>(st.st_size));
  std::size_t have = 0;
  while (true) {
    if (have == data.size()) {
      // The file may have grown since fstat; keep reading up to the limit.
      if (data.size() >= max_bytes) {
        char probe;
        const ssize_t n = ::read(fd.get(), &probe, 1);
        if (n > 0) return fail("{}: file too large (more than {} bytes)", path.string(), max_bytes);
        if (n < 0 && errno == EINTR) continue;
        break;
      }
      data.resize(std::min<std::uint64_t>(max_bytes, data.size() + 65536));
    }
    const ssize_t n = ::read(fd.get(), data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("{}: {}", path.string(), errno_text(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  data.resize(have);
  return data;
}

Result<void> create_parent_dirs(const std::filesystem::path& path, std::optional<mode_t> mode) {
  const auto parent = path.parent_path();
  if (parent.empty()) return {};
  std::filesystem::path partial;
  for (const auto& part : parent) {
    partial /= part;
    if (::mkdir(partial.c_str(), mode.value_or(0777)) == 0) continue;
    const int err = errno;
    if (err == EEXIST) {
      struct stat st {};
      if (::stat(partial.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
      return fail("{}: not a directory", partial.string());
    }
    return fail("cannot create directory {}: {}", partial.string(), errno_text(err));
  }
  return {};
}

namespace {

std::string unique_suffix() {
  static thread_local std::mt19937_64 engine{std::random_device{}() ^
                                             static_cast<std::uint64_t>(::getpid())};
  return fmt::format(".{}.{:016x}.tmp", ::getpid(), engine());
}

Result<void> write_whole(int fd, std::string_view data, const std::filesystem::path& shown) {
  while (!data.empty()) {
    const ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("cannot write {}: {}", shown.string(), errno_text(errno));
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                     const ReplaceOptions& options) {
  if (path.empty()) return fail("cannot write an empty path");
  if (options.create_parents) {
    auto made = create_parent_dirs(path, options.mode ? std::optional<mode_t>(0700) : std::nullopt);
    if (!made) return made;
  }

  // Keep the mode of the file being replaced (a user's 0600 settings file
  // stays 0600); a new file gets 0666 before the umask.
  mode_t mode = 0666;
  bool exact_mode = false;
  if (options.mode) {
    mode = *options.mode;
    exact_mode = true;
  } else {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
      exact_mode = true;
    }
  }

  const auto dir = path.parent_path();
  std::filesystem::path temp;
  int raw_fd = -1;
  for (int attempt = 0; attempt < 16 && raw_fd < 0; ++attempt) {
    temp = path;
    temp += unique_suffix();
    raw_fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (raw_fd < 0 && errno != EEXIST)
      return fail("cannot create {}: {}", temp.string(), errno_text(errno));
  }
  if (raw_fd < 0) return fail("cannot create a temporary file beside {}", path.string());
  Fd fd(raw_fd);
  auto remove_temp = [&] { ::unlink(temp.c_str()); };

  if (exact_mode && ::fchmod(fd.get(), mode) != 0) {
    const int err = errno;
    remove_temp();
    return fail("cannot set the mode of {}: {}", temp.string(), errno_text(err));
  }
  if (auto written = write_whole(fd.get(), contents, path); !written) {
    remove_temp();
    return written;
  }
  if (::fsync(fd.get()) != 0) {
    const int err = errno;
    remove_temp();
    return fail("cannot write {}: {}", path.string(), errno_text(err));
  }
  if (::close(fd.release()) != 0) {
    const int err = errno;
    remove_temp();
    return fail("cannot write {}: {}", path.string(), errno_text(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int err = errno;
    remove_temp();
    return fail("cannot replace {}: {}", path.string(), errno_text(err));
  }
  // The rename itself reaches the disk only with the directory.
  Fd dir_fd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd.get() >= 0) ::fsync(dir_fd.get());
  return {};
}

FileWatch::FileWatch(std::filesystem::path path, std::chrono::steady_clock::duration every)
    : path_(std::move(path)), every_(every) {}

void FileWatch::set_path(std::filesystem::path path) {
  if (path == path_) return;
  path_ = std::move(path);
  reset();
}

void FileWatch::reset() {
  last_look_.reset();
  last_stamp_.reset();
}

FileWatch::Status FileWatch::check(std::chrono::steady_clock::time_point now) {
  if (last_look_ && now - *last_look_ < every_) return Status::kNotDue;
  last_look_ = now;
  struct stat st {};
  if (::stat(path_.c_str(), &st) != 0) {
    last_stamp_.reset();
    return Status::kMissing;
  }
  const Stamp stamp{static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec,
                    static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
  if (last_stamp_ && *last_stamp_ == stamp) return Status::kUnchanged;
  last_stamp_ = stamp;
  return Status::kChanged;
}

}  // namespace quor
