/*
 * Connects to a Unix stream socket and hands it back as two descriptors, one inside a line reader
 * and one for writing. When an owner uid is set, the socket's directory is checked before
 * connecting and the listening process after it, both before the caller can write a byte. Failures
 * are marked as refused, by a check or by permissions, or as unreachable.
 */
#include "clip/src/client/connection.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "clip/src/protocol/socket_path.hpp"

namespace quor::clip {
namespace {

// The root is a case of its own because cutting at position 0 would leave an empty name: "/a.sock"
// gives "/", "a.sock" gives ".".
std::string parent_dir(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::unexpected<ConnectFailure> unreachable(const std::string& path, std::string reason) {
  return std::unexpected(ConnectFailure{fmt::format("connect {}: {}", path, reason), false});
}

std::unexpected<ConnectFailure> refused(const std::string& path, std::string reason) {
  return std::unexpected(ConnectFailure{fmt::format("connect {}: {}", path, reason), true});
}

}  // namespace

std::optional<uid_t> fallback_owner(std::string_view path, uid_t uid) {
  if (path == default_socket_path(std::nullopt, static_cast<unsigned>(uid))) return uid;
  return std::nullopt;
}

Result<> check_socket_dir(const std::string& dir, uid_t uid) {
  struct stat st {};
  // lstat does not follow a link in the last component, so a link standing in the directory's
  // place shows up as a link.
  if (::lstat(dir.c_str(), &st) != 0)
    return fail("socket directory {}: {}", dir, system_error_text(errno));
  if (S_ISLNK(st.st_mode)) return fail("socket directory {} is a symbolic link", dir);
  if (!S_ISDIR(st.st_mode)) return fail("socket directory {} is not a directory", dir);
  if (st.st_uid != uid)
    return fail("socket directory {} belongs to uid {}, not {}", dir, st.st_uid, uid);
  // Mode 0700 leaves 0 under the mask and passes; 0750 leaves 050 and fails.
  if ((st.st_mode & 077) != 0)
    return fail("socket directory {} has mode {:o}; it must give no access to group or others", dir,
                st.st_mode & 07777);
  return {};
}

Result<> check_peer_uid(int socket_fd, uid_t uid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(socket_fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return fail("cannot tell who listens there: {}", system_error_text(errno));
  if (cred.uid != uid)
    return fail("the process listening there runs as uid {}, not {}", cred.uid, uid);
  return {};
}

std::expected<DaemonConnection, ConnectFailure> connect_daemon(const std::string& path,
                                                               const ConnectOptions& options) {
  if (options.private_owner) {
    const std::string dir = parent_dir(path);
    struct stat st {};
    // A missing directory means no daemon; connecting reports that as usual.
    if (::lstat(dir.c_str(), &st) == 0 || errno != ENOENT) {
      if (auto ok = check_socket_dir(dir, *options.private_owner); !ok)
        return refused(path, ok.error().message);
    }
  }

  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd) return unreachable(path, system_error_text(errno));

  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Strictly shorter, so that the terminating zero still fits in sun_path.
  if (path.size() >= sizeof addr.sun_path)
    return unreachable(path, "path must be shorter than SUN_LEN");
  // The kernel reads a file system name up to its first zero, so "/a\0b" would connect to "/a".
  if (path.find('\0') != std::string::npos)
    return unreachable(path, "path must not contain a zero byte");
  std::memcpy(addr.sun_path, path.data(), path.size());
  // The address ends with the path's terminating zero. An empty path then
  // names nothing and the connect fails; the whole zeroed structure would
  // instead be an abstract name that any local user can bind.
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) +
                                             (path.empty() ? 0 : path.size() + 1));

  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&addr), length) != 0) {
    // The socket is 0600: only its owner may connect, whoever runs there.
    if (errno == EACCES)
      return refused(path, "permission denied: the socket belongs to another user");
    return unreachable(path, system_error_text(errno));
  }

  // The directory was checked by name before connecting; this asks about the process at the other
  // end of this very connection. On refusal fd closes the socket.
  if (options.private_owner) {
    if (auto ok = check_peer_uid(fd.get(), *options.private_owner); !ok)
      return refused(path, ok.error().message);
  }

  // The duplicate shares the socket but is closed on its own, so reader and writer can each own a
  // descriptor. Starting at 3 keeps it off the standard streams.
  UniqueFd reader(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3));
  if (!reader)
    return std::unexpected(
        ConnectFailure{fmt::format("clone socket: {}", system_error_text(errno)), false});
  return DaemonConnection{LineReader(std::move(reader)), std::move(fd)};
}

std::expected<DaemonConnection, ConnectFailure> connect_daemon(const std::string& path) {
  return connect_daemon(path, ConnectOptions{.private_owner = fallback_owner(path, ::getuid())});
}

Result<> set_receive_timeout(const DaemonConnection& connection,
                             std::chrono::microseconds timeout) {
  // 2500000 microseconds become 2 seconds and 500000 microseconds, as tv_usec must stay below a
  // million. A timeout of zero lets reads wait without limit.
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000000);
  tv.tv_usec = static_cast<suseconds_t>(timeout.count() % 1000000);
  // The option belongs to the socket, so setting it through the writer also bounds blocking reads
  // on the reader's duplicate.
  if (::setsockopt(connection.writer.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return fail(system_error_text(errno));
  return {};
}

}  // namespace quor::clip
