#pragma once
// Opening a connection to the clipboard daemon's socket.
//
// The default socket of a session without XDG_RUNTIME_DIR lies in
// /tmp/quorClip-<uid>, a name anyone on the machine can take first. A client
// that talked to whatever listens there could hand its clipboard to another
// user, so for that path the directory must be ours and private, and the
// process listening must run as us.
#include <sys/types.h>

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "clip/src/client/line_reader.hpp"
#include "runtime/error.hpp"
#include "runtime/files.hpp"

namespace quor::clip {

struct DaemonConnection {
  LineReader reader;  // a duplicate of the socket; replies and events
  UniqueFd writer;    // the socket itself; request lines
};

struct ConnectFailure {
  // "connect PATH: reason" or "clone socket: reason".
  std::string text;
  // True when the checks of a shared location refused the socket; false when
  // the daemon could not be reached at all.
  bool unsafe = false;
};

struct ConnectOptions {
  // Set for a socket in a shared place: its directory must be a real
  // directory owned by this uid with no group or other permission bits, and
  // the listening process must run as this uid.
  std::optional<uid_t> private_owner{};
};

// `uid` when `path` is the /tmp fallback socket of that uid, else nothing.
std::optional<uid_t> fallback_owner(std::string_view path, uid_t uid);

// The checks of a shared location, one by one. Error texts are the reason
// alone.
Result<> check_socket_dir(const std::string& dir, uid_t uid);
Result<> check_peer_uid(int socket_fd, uid_t uid);

// Creates the socket, connects and duplicates it, all close-on-exec. The
// plain form checks the /tmp fallback path of the real user id.
std::expected<DaemonConnection, ConnectFailure> connect_daemon(const std::string& path,
                                                               const ConnectOptions& options);
std::expected<DaemonConnection, ConnectFailure> connect_daemon(const std::string& path);

// SO_RCVTIMEO on the socket: a read that waits longer fails with the
// system's would-block error.
Result<> set_receive_timeout(const DaemonConnection& connection, std::chrono::microseconds timeout);

}  // namespace quor::clip
