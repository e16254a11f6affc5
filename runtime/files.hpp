#pragma once
// Reading files whole, replacing them atomically, and watching one for
// changes of its modification time.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.hpp"

namespace quor {

// Settings files, data.json and protocol files are small; a bigger file is
// treated as unreadable rather than read into memory.
inline constexpr std::uint64_t kDefaultReadLimit = 16 * 1024 * 1024;

// The whole content of a regular file. Fails for a missing or unreadable
// file, a directory or other non-regular file, and a file larger than
// `max_bytes` ("{path}: file too large ({} bytes, max {} bytes)").
Result<std::string> read_file(const std::filesystem::path& path,
                              std::uint64_t max_bytes = kDefaultReadLimit);

// Creates the missing parent directories of `path` (mode 0777 before the
// umask, or `mode` when given). A path without a parent needs nothing.
Result<void> create_parent_dirs(const std::filesystem::path& path,
                                std::optional<mode_t> mode = std::nullopt);

struct ReplaceOptions {
  // Mode of the new file. Absent: keep the mode of the file being replaced,
  // or 0666 before the umask for a new file. Private data passes 0600, which
  // is then used whatever the old file had (and not masked).
  std::optional<mode_t> mode;
  // Create missing parent directories first (0777 before the umask; 0700 when
  // `mode` is given, as private data wants a private directory).
  bool create_parents = true;
};

// Replaces `path` with `contents` so that a reader, a crash or a full disk
// sees either the old file or the new one, never a part: a temporary file
// with a unique name in the same directory (O_CREAT|O_EXCL|O_NOFOLLOW|
// O_CLOEXEC), written, fsync'ed, renamed over `path`, then the directory
// fsync'ed. On failure the temporary file is removed and `path` is untouched.
// A symbolic link at `path` is replaced by the file, not followed.
Result<void> replace_file_atomically(const std::filesystem::path& path, std::string_view contents,
                                     const ReplaceOptions& options = {});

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
  struct Stamp {
    std::int64_t mtime_ns = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const Stamp&, const Stamp&) = default;
  };

  std::filesystem::path path_;
  std::chrono::steady_clock::duration every_;
  std::optional<std::chrono::steady_clock::time_point> last_look_;
  std::optional<Stamp> last_stamp_;
};

}  // namespace quor
