#include "runtime/files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include <fmt/format.h>

namespace quor {

namespace {

std::string errno_text(int err) {
  return std::strerror(err);
}

}  // namespace

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<RegularFile> open_regular_file(const std::filesystem::path& path, Links links, int dir) {
  const bool follow = links == Links::kFollow;
  struct stat st {};
  if (::fstatat(dir, path.c_str(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0)
    return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  RegularFile file;
  file.fd.reset(::openat(dir, path.c_str(),
                         O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (follow ? 0 : O_NOFOLLOW)));
  if (!file.fd) return fail(errno_text(errno));
  if (::fstat(file.fd.get(), &st) != 0) return fail(errno_text(errno));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  file.size = static_cast<std::uint64_t>(st.st_size);
  return file;
}

namespace {

template <typename Bytes>
Result<Bytes> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes,
                                const SizeMessages& say, int dir = AT_FDCWD) {
  auto file = open_regular_file(path, Links::kFollow, dir);
  if (!file) return std::unexpected(std::move(file.error()));
  const int fd = file->fd.get();
  if (file->size > max_bytes) return fail(fmt::runtime(say.too_large), file->size, max_bytes);
  Bytes data;
  data.resize(static_cast<std::size_t>(file->size));
  std::size_t have = 0;
  while (true) {
    if (have == data.size()) {
      // Most files end at the size fstat gave (procfs says 0, sysfs a
      // page): a read into a small buffer shows whether this one goes on
      // before the buffer grows, and is cleared, for more.
      char more[4096];
      const ssize_t n = ::read(fd, more, sizeof more);
      if (n < 0) {
        if (errno == EINTR) continue;
        return fail(errno_text(errno));
      }
      if (n == 0) break;
      const auto got = static_cast<std::size_t>(n);
      if (got > max_bytes - have) return fail(fmt::runtime(say.too_long), have + got, max_bytes);
      data.resize(std::min<std::uint64_t>(max_bytes, have + (got < sizeof more ? got : 65536)));
      std::memcpy(data.data() + have, more, got);
      have += got;
      continue;
    }
    const ssize_t n = ::read(fd, data.data() + have, data.size() - have);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_text(errno));
    }
    if (n == 0) break;
    have += static_cast<std::size_t>(n);
  }
  data.resize(have);
  return data;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes,
                                                  const SizeMessages& messages) {
  return read_regular_file<std::vector<std::uint8_t>>(path, max_bytes, messages);
}

Result<std::string> read_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto text = read_regular_file<std::string>(path, max_bytes, {});
  if (!text) return fail("{}: {}", path.string(), text.error().message);
  return text;
}

Result<std::string> read_file_at(int dir, const std::filesystem::path& path,
                                 std::uint64_t max_bytes) {
  auto text = read_regular_file<std::string>(path, max_bytes, {}, dir);
  if (!text) return fail("{}: {}", path.string(), text.error().message);
  return text;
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

// Links followed to the file they name: the kernel's own limit.
constexpr int kMaxLinkHops = 40;

// What a replacement of `path` writes: `path` itself when nothing is there
// yet or a regular file is, the file a link names (through links of links)
// when that is a regular file. Else the reason it is left alone.
Result<std::filesystem::path> replaceable(const std::filesystem::path& path) {
  std::filesystem::path file = path;
  for (int hop = 0;; ++hop) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) {
      // Nothing there: a new file. A path that cannot be looked at for
      // another reason (a parent that is a file, no search permission)
      // fails at the temporary file, in the caller's words for that step.
      if (hop == 0) return file;
      return fail("not a regular file");  // a dangling link
    }
    if (S_ISREG(st.st_mode)) return file;
    if (!S_ISLNK(st.st_mode) || hop == kMaxLinkHops) return fail("not a regular file");
    // The rename follows no link, so this is the only place one is
    // followed: only a link of our own or root's, as the kernel follows
    // links in /tmp. One that another user planted in a shared directory
    // would otherwise hand them every file we may write.
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return fail("a link of another user");
    std::error_code ec;
    const auto to = std::filesystem::read_symlink(file, ec);
    if (ec) return fail(ec.message());
    file = to.is_absolute() ? to : file.parent_path() / to;
  }
}

}  // namespace

Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                     const ReplaceOptions& options) {
  if (path.empty()) return fail("cannot write an empty path");
  if (options.create_parents) {
    auto made = create_parent_dirs(path, options.mode ? std::optional<mode_t>(0700) : std::nullopt);
    if (!made) return made;
  }

  const ReplaceMessages& say = options.messages;
  const auto written = replaceable(path);
  if (!written) return fail(fmt::runtime(say.write), path.string(), written.error().message);
  const std::filesystem::path& file = *written;

  // Keep the mode of the file being replaced (a user's 0600 settings file
  // stays 0600); a new file gets 0666 before the umask.
  mode_t mode = 0666;
  bool exact_mode = false;
  if (options.mode) {
    mode = *options.mode;
    exact_mode = true;
  } else {
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      mode = st.st_mode & 07777;
      exact_mode = true;
    }
  }

  const auto step_failed = [](std::string_view text, const std::filesystem::path& shown, int err) {
    return fail(fmt::runtime(text), shown.string(), errno_text(err));
  };
  const auto dir = file.parent_path();
  std::filesystem::path temp;
  UniqueFd fd;
  for (int attempt = 0; attempt < 16 && !fd; ++attempt) {
    temp = file;
    temp += unique_suffix();
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd && errno != EEXIST) return step_failed(say.create, temp, errno);
  }
  if (!fd) return step_failed(say.create, temp, EEXIST);
  const auto failed = [&](std::string_view text, const std::filesystem::path& shown) {
    const int err = errno;
    ::unlink(temp.c_str());
    return step_failed(text, shown, err);
  };

  if (exact_mode && ::fchmod(fd.get(), mode) != 0) return failed(say.mode, temp);
  if (!write_all(fd.get(), contents)) return failed(say.write, path);
  if (::fsync(fd.get()) != 0) return failed(say.write, path);
  if (::close(fd.release()) != 0) return failed(say.write, path);
  if (::rename(temp.c_str(), file.c_str()) != 0) return failed(say.rename, path);
  // The rename itself reaches the disk only with the directory.
  const UniqueFd dir_fd(
      ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir_fd) ::fsync(dir_fd.get());
  return {};
}

std::optional<FileStamp> file_stamp(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileStamp{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                   static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                   static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_ino)};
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
  const auto stamp = file_stamp(path_);
  if (!stamp) {
    last_stamp_.reset();
    return Status::kMissing;
  }
  if (last_stamp_ && *last_stamp_ == *stamp) return Status::kUnchanged;
  last_stamp_ = stamp;
  return Status::kChanged;
}

}  // namespace quor
