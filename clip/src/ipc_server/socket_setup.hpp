#pragma once
// Claiming the daemon's socket path at start-up: one daemon per path, the
// socket private to its user.
#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>

#include "runtime/error.hpp"
#include "runtime/files.hpp"

namespace quor::clip {

// "text (os error N)": the system's description of an error number.
std::string os_error_text(int error_number);

// Out of descriptors (the process's or the system's) or of kernel memory
// for them: a state that passes, unlike a lost socket.
bool is_resource_shortage(int error_number);

// The waits between tries while a shortage lasts: 100 ms, doubling, at most
// 2 s.
class ShortageBackoff {
 public:
  std::chrono::milliseconds next();

 private:
  static constexpr std::chrono::milliseconds kLongest{2000};
  std::chrono::milliseconds wait_{100};
};

// A bound, listening socket and the file it made.
struct ListeningSocket {
  UniqueFd fd;
  std::string path;
  dev_t device = 0;
  ino_t inode = 0;

  // Its path and identity without the descriptor.
  ListeningSocket file_only() const { return {UniqueFd(), path, device, inode}; }

  // Removes the socket file, unless something else has been put in its
  // place since.
  void remove_file() const;
};

struct SocketClaim {
  // The parent directory must be a real directory of ours that nobody else
  // can enter: the shared /tmp fallback, where anyone could have made it
  // first. Elsewhere an existing directory is taken as it is.
  bool private_parent = false;
};

// In this order, holding a lock on the parent directory so that two daemons
// starting together cannot both pass:
//   1. something at the path: a socket that answers means another daemon
//      ("another quorClip appears to be running (PATH is live)"); a socket
//      that refuses is stale and removed; anything else is refused;
//   2. the parent directory is made with its missing ancestors (0700 when
//      new) and checked when `private_parent`;
//   3. the socket is made under umask 077, bound, set listening and set 0600.
// Errors other than the live daemon read "IPC server: …". `error_number`,
// when given, receives the system error behind a failure (0 when none), so
// that a shortage of descriptors can be told from a path that is lost.
Result<ListeningSocket> claim_socket(const std::string& path, SocketClaim rules = {},
                                     int* error_number = nullptr);

// The error of a start that finds another daemon answering at `path`.
std::unexpected<Error> live_daemon_error(const std::string& path);

// Whether a daemon answers at `path` (a connection is accepted or queued).
bool daemon_answers(const std::string& path);

// Whether `path` still names the socket file `socket` made.
bool still_names(const ListeningSocket& socket);

// The fallback directory rule: a real directory (not a link) owned by
// `uid` with no group or other permission bits.
Result<> check_private_dir(const std::string& dir, uid_t uid);

}  // namespace quor::clip
