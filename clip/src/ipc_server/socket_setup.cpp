/*
 * Turns a path into a bound, listening Unix socket and later tells whether the path still leads to
 * that same socket. claim_socket does the work in a fixed order: prepare the directory, lock it,
 * probe whatever sits at the path, bind, record the file's identity, then listen. The device and
 * inode recorded there are what still_names and remove_file compare afterwards, so a file that has
 * replaced ours is neither mistaken for it nor deleted. System errors travel as plain numbers
 * beside the message, which lets a caller pick out shortages with is_resource_shortage.
 */
#include "clip/src/ipc_server/socket_setup.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "runtime/files.hpp"

namespace quor::clip {

namespace {

constexpr mode_t kPrivateDir = 0700;
constexpr mode_t kSocketMode = 0600;

// Fills `address`; false (errno ENAMETOOLONG) when the path does not fit.
bool make_address(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  // The path must be shorter than sun_path so that a zero from the memset still ends it: with
  // Linux's 108 bytes, 107 is the longest accepted. An empty path fails with ENOENT.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    errno = path.empty() ? ENOENT : ENAMETOOLONG;
    return false;
  }
  std::memcpy(address.sun_path, path.data(), path.size());
  return true;
}

std::unexpected<Error> bind_error(const std::string& path, int error_number, int* reported) {
  if (reported) *reported = error_number;
  return fail("IPC server: bind {}: {}", path, os_error_text(error_number));
}

enum class Probe { Live, Stale, Unknown };

// Whether a daemon answers on the socket at `path`. Non-blocking, so a
// daemon whose backlog is full counts as live instead of hanging us.
Probe probe(const std::string& path, int& error_number) {
  sockaddr_un address{};
  if (!make_address(path, address)) {
    error_number = errno;
    return Probe::Unknown;
  }
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) {
    error_number = errno;
    return Probe::Unknown;
  }
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return Probe::Live;
  error_number = errno;
  // Only Stale lets claim_socket delete the file, so just two errors map to it: nobody listens on
  // the socket, or the file vanished after the lstat. A full backlog gives EAGAIN, and an error
  // such as EACCES proves nothing and stays Unknown.
  switch (error_number) {
    case EAGAIN:
    case EINPROGRESS:
      return Probe::Live;
    case ECONNREFUSED:
    case ENOENT:
      return Probe::Stale;
    default:
      return Probe::Unknown;
  }
}

// Held while one daemon checks and binds, so that two starting at once do
// not both find the path free, or remove each other's fresh socket.
class DirLock {
 public:
  explicit DirLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) return;
    // Blocks until the other holder is done; a signal only restarts the wait.
    while (::flock(fd_.get(), LOCK_EX) != 0 && errno == EINTR) {
    }
  }

 private:
  UniqueFd fd_;  // closing it releases the lock
};

// Sets the umask for the life of the object and puts the old one back.
class ScopedUmask {
 public:
  // The umask belongs to the whole process, so files other threads create meanwhile get it too;
  // keep the scope short.
  explicit ScopedUmask(mode_t mask) : old_(::umask(mask)) {}
  ~ScopedUmask() { ::umask(old_); }
  ScopedUmask(const ScopedUmask&) = delete;
  ScopedUmask& operator=(const ScopedUmask&) = delete;

 private:
  mode_t old_;
};

}  // namespace

bool is_resource_shortage(int error_number) {
  return error_number == EMFILE || error_number == ENFILE || error_number == ENOBUFS ||
         error_number == ENOMEM;
}

// Returns the current wait and stores the next: 100, 200, 400, 800, 1600, then 2000 from there on,
// as 3200 is capped.
std::chrono::milliseconds ShortageBackoff::next() {
  const auto wait = wait_;
  wait_ = std::min(wait_ * 2, kLongest);
  return wait;
}

std::string os_error_text(int error_number) {
  return fmt::format("{} (os error {})", std::system_category().message(error_number),
                     error_number);
}

std::unexpected<Error> live_daemon_error(const std::string& path) {
  return fail("another quorClip appears to be running ({} is live)", path);
}

// A probe that cannot tell, for instance for want of descriptors, also gives false.
bool daemon_answers(const std::string& path) {
  int error_number = 0;
  return probe(path, error_number) == Probe::Live;
}

bool still_names(const ListeningSocket& socket) {
  struct stat st {};
  return ::lstat(socket.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) &&
         st.st_dev == socket.device && st.st_ino == socket.inode;
}

void ListeningSocket::remove_file() const {
  struct stat st {};
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return;
  if (st.st_dev != device || st.st_ino != inode) return;
  (void)::unlink(path.c_str());
}

Result<> check_private_dir(const std::string& dir, uid_t uid) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0)
    return fail("IPC server: socket directory {}: {}", dir, os_error_text(errno));
  if (!S_ISDIR(st.st_mode))
    return fail(
        "IPC server: socket directory {} is not a directory (a link or a file is in its "
        "place)",
        dir);
  if (st.st_uid != uid)
    return fail("IPC server: socket directory {} belongs to uid {}, not to uid {}", dir, st.st_uid,
                uid);
  // Only group and other bits count: 0750 leaves 050 and is refused, 0700 leaves 0.
  if ((st.st_mode & 077) != 0)
    return fail("IPC server: socket directory {} has mode {:04o}; it must be private (0700)", dir,
                st.st_mode & 07777);
  return {};
}

Result<ListeningSocket> claim_socket(const std::string& path, SocketClaim rules,
                                     int* error_number_out) {
  if (error_number_out) *error_number_out = 0;
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  const std::string dir = parent.empty() ? std::string(".") : parent.string();

  if (!parent.empty()) {
    std::error_code ec;
    // Looked up before the directory is made, because only a new one may have its mode changed.
    // symlink_status makes even a dangling link count as existing.
    const bool existed = std::filesystem::exists(std::filesystem::symlink_status(parent, ec));
    (void)create_parent_dirs(path, kPrivateDir);
    if (!existed) (void)::chmod(dir.c_str(), kPrivateDir);
  }
  if (rules.private_parent) {
    if (auto checked = check_private_dir(dir, ::geteuid()); !checked)
      return std::unexpected(checked.error());
  }

  // Needs the directory to exist, and stays held until the function returns, past bind and listen.
  DirLock lock(dir);

  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode))
      return fail("IPC server: {} exists and is not a socket; quorClip will not remove it", path);
    int error_number = 0;
    switch (probe(path, error_number)) {
      case Probe::Live:
        return live_daemon_error(path);
      case Probe::Stale:
        (void)::unlink(path.c_str());
        break;
      case Probe::Unknown:
        if (error_number == ENAMETOOLONG) return bind_error(path, error_number, error_number_out);
        if (error_number_out) *error_number_out = error_number;
        return fail("IPC server: cannot tell whether {} is in use: {}", path,
                    os_error_text(error_number));
    }
  }

  sockaddr_un address{};
  if (!make_address(path, address)) return bind_error(path, errno, error_number_out);

  ListeningSocket socket;
  {
    // No moment where the socket file exists with looser permissions.
    ScopedUmask mask(077);
    socket.fd = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!socket.fd) return bind_error(path, errno, error_number_out);
    if (::bind(socket.fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
      return bind_error(path, errno, error_number_out);
  }
  socket.path = path;
  // The identity must be recorded before listen, since remove_file needs it to recognise the file
  // if listen fails.
  if (::lstat(path.c_str(), &st) == 0) {
    socket.device = st.st_dev;
    socket.inode = st.st_ino;
  }
  if (::listen(socket.fd.get(), SOMAXCONN) != 0) {
    // Saved first because the calls in remove_file can overwrite errno.
    const int error_number = errno;
    socket.remove_file();
    return bind_error(path, error_number, error_number_out);
  }
  (void)::chmod(path.c_str(), kSocketMode);
  return socket;
}

}  // namespace quor::clip
