#pragma once
// Owning a file descriptor, writing all of a text, opening and reading
// files by the one rule for readers, replacing them atomically by the one
// rule for writers, and watching one for changes of its modification time.
#include <fcntl.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/error.hpp"

namespace quor {

// An owned file descriptor, closed when dropped.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  // Gives up ownership without closing (for a close whose result matters).
  int release() { return std::exchange(fd_, -1); }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

// Writes every byte of `bytes` to `fd`, going on after EINTR and short
// writes. False when the descriptor refuses them, with errno telling why (a
// write that takes nothing counts as EIO).
bool write_all(int fd, std::string_view bytes);

// Settings files, data.json and protocol files are small; a bigger file is
// treated as unreadable rather than read into memory.
inline constexpr std::uint64_t kDefaultReadLimit = 16 * 1024 * 1024;

// Whether a symbolic link at the path itself is followed.
enum class Links { kFollow, kRefuse };

// A file opened for reading, with the size fstat gave (procfs says 0 and
// sysfs a page, whatever they hold).
struct RegularFile {
  UniqueFd fd;
  std::uint64_t size = 0;
};

// Opens a file for reading by the rule every reader in the suite follows:
// it never waits, and it takes only a regular file. The path is looked at
// first, so that a device is never opened (opening some does something of
// its own: a tape rewinds, a modem line goes up), and the open itself is
// non-blocking and checked again, so that a FIFO put there in between cannot
// hold the caller either. The error is the bare reason, the system's ("No
// such file or directory") or "not a regular file": the caller names the
// file in its own line.
// A relative `path` is taken from the directory `dir` names (openat), the
// working directory by default.
Result<RegularFile> open_regular_file(const std::filesystem::path& path,
                                      Links links = Links::kFollow, int dir = AT_FDCWD);

// How a reader words a file over its limit, with the size ({0}) and the limit
// ({1}). `too_long` is for a file that proves longer than its size said,
// whose size is then not known: {0} is what was read of it.
struct SizeMessages {
  std::string_view too_large = "file too large ({0} bytes, max {1} bytes)";
  std::string_view too_long = "file too large (more than {1} bytes)";
};

// The whole content of a regular file opened by open_regular_file, read to
// its end (not to the size fstat gave) and at most `max_bytes` long. The
// errors are bare reasons, as open_regular_file's.
Result<std::vector<std::uint8_t>> read_file_bytes(const std::filesystem::path& path,
                                                  std::uint64_t max_bytes = kDefaultReadLimit,
                                                  const SizeMessages& messages = {});

// The same as text, with errors that name the file ("{path}: not a regular
// file", "{path}: file too large ({} bytes, max {} bytes)").
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t max_bytes = kDefaultReadLimit);
// read_file of a path relative to the directory `dir` names (openat).
Result<std::string> read_file_at(int dir, const std::filesystem::path& path,
                                 std::uint64_t max_bytes = kDefaultReadLimit);

// Creates the missing parent directories of `path` (mode 0777 before the
// umask, or `mode` when given). A path without a parent needs nothing.
Result<void> create_parent_dirs(const std::filesystem::path& path,
                                std::optional<mode_t> mode = std::nullopt);

// The texts of the steps of a replacement that can fail, each formatted with
// the file ({0}: the temporary file for `create` and `mode`, else the file
// replaced) and the system's reason ({1}).
struct ReplaceMessages {
  std::string_view create = "cannot create {0}: {1}";
  std::string_view mode = "cannot set the mode of {0}: {1}";
  std::string_view write = "cannot write {0}: {1}";
  std::string_view rename = "cannot replace {0}: {1}";
};

struct ReplaceOptions {
  // Mode of the new file. Absent: keep the mode of the file being replaced,
  // or 0666 before the umask for a new file. Private data passes 0600, which
  // is then used whatever the old file had (and not masked).
  std::optional<mode_t> mode;
  // Create missing parent directories first (0777 before the umask; 0700 when
  // `mode` is given, as private data wants a private directory).
  bool create_parents = true;
  ReplaceMessages messages = {};
};

// Replaces `path` with `contents` so that a reader, a crash or a full disk
// sees either the old file or the new one, never a part: a temporary file
// with a unique name in the same directory (O_CREAT|O_EXCL|O_NOFOLLOW|
// O_CLOEXEC), written, fsync'ed, renamed over `path`, then the directory
// fsync'ed. On failure the temporary file is removed and `path` is untouched.
// Only a file is ever replaced: `path` may be missing, a regular file, or a
// symbolic link to a regular file, which is written through (the file it
// names is replaced in its own directory and the link stays). Anything else
// there, a FIFO, a device, a socket, a directory or a dangling link, is left
// as it is and refused with the `write` message and "not a regular file";
// a link that is neither ours nor root's, with "a link of another user".
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                     const ReplaceOptions& options = {});

// What tells one version of a file from the next: its modification time to
// the nanosecond, its size and its inode (a rename over it gives a new one),
// so that a rewrite within the same second is still seen.
struct FileStamp {
  std::int64_t mtime_seconds = 0;
  std::int64_t mtime_nanoseconds = 0;
  std::uint64_t size = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

// The stamp of the file at `path`, symbolic links followed; absent when it
// cannot be looked at (missing, no permission).
std::optional<FileStamp> file_stamp(const std::filesystem::path& path);

// Watches one file's modification time, looking at most once per `every` on
// the monotonic clock. The first check is always due.
//
//   FileWatch watch(path, std::chrono::seconds(5));
//   if (watch.check() == FileWatch::Status::kChanged) reparse();
class FileWatch {
 public:
  enum class Status {
    kNotDue,     // looked too recently; nothing was done
    kUnchanged,  // same modification time (and size and inode) as last time
    kChanged,    // first sight of the file, or it changed since
    kMissing,    // the file cannot be looked at (missing, no permission)
  };

  FileWatch(std::filesystem::path path, std::chrono::steady_clock::duration every);

  Status check(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

  // Points the watch at another file; the next check is due at once and
  // reports kChanged when the new file exists.
  void set_path(std::filesystem::path path);
  const std::filesystem::path& path() const { return path_; }

  // Makes the next check due at once and report kChanged when the file exists.
  void reset();

 private:
  std::filesystem::path path_;
  std::chrono::steady_clock::duration every_;
  std::optional<std::chrono::steady_clock::time_point> last_look_;
  std::optional<FileStamp> last_stamp_;
};

}  // namespace quor
