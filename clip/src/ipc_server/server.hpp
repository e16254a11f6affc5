#pragma once
// quorClip's side of the clipboard socket: the listener thread, one thread
// per client connection reading request lines and writing one reply each,
// and the event lines sent to subscribers.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/ipc_server/socket_setup.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "runtime/files.hpp"

namespace quor::clip {

// The buffered reader of each connection.
inline constexpr std::size_t kClientReadBuffer = 8192;

// Reads lines from a connected socket through a fixed buffer.
class RequestLineReader {
 public:
  explicit RequestLineReader(int fd) : fd_(fd) {}

  enum class Status {
    Line,     // `line` holds the bytes up to and without the line feed
    End,      // end of the stream (nothing left) or a read error
    TooLong,  // more than `max_bytes` came without a line feed
  };
  // The last line of a stream may end without a line feed.
  Status read_line(std::string& line, std::uint64_t max_bytes);

 private:
  bool fill();

  int fd_;
  char buffer_[kClientReadBuffer];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

// Sends one finished event line (line feed included) within `timeout`.
bool write_event_line(ClientWriter& writer, std::string_view line,
                      std::chrono::milliseconds timeout);

// Serializes the event once and sends it to every subscriber; those that
// cannot take it are dropped. The caller holds neither the store lock nor
// the engine's lock.
void broadcast_event(Subscribers& subscribers, const Event& event);

// The body of one client thread: requests until the end of the stream, a
// line that is not UTF-8 or too long, `quit`, or `subscribe` (after which it
// only waits for the client to go away). `read_fd` is a duplicate of the
// writer's socket.
void serve_client(UniqueFd read_fd, std::shared_ptr<ClientWriter> writer, DaemonShared& shared);

// The daemon starts a thread for every client, and the C library gives
// threads allocator arenas of their own that keep what they once held: a
// burst of clients would leave the daemon bigger each time. Its threads
// mostly wait, so one arena costs nothing and keeps memory flat. Call it
// before the first thread starts.
void limit_allocator_arenas();

// The listener thread: accepts connections until `shutdown` is set, then
// removes the socket file, closes the listening socket, ends the open
// connections and joins their threads. A shortage of descriptors is waited
// out; after any other accept error it takes no new connections.
void run_listener(ListeningSocket socket, DaemonShared& shared);

}  // namespace quor::clip
