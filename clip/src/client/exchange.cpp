#include "clip/src/client/exchange.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace quor::clip {

Result<> send_all(int socket_fd, std::string_view bytes, const ReadLimits& limits) {
  constexpr std::string_view kLate = "request not sent before the deadline";
  // With a limit, each send takes only what the socket holds room for now,
  // and the waiting happens in wait_ready, where the limits are kept: a
  // socket with room (the usual case) is written at once, without a poll.
  const bool bounded = limits.idle || limits.deadline;
  const int flags = MSG_NOSIGNAL | (bounded ? MSG_DONTWAIT : 0);
  while (!bytes.empty()) {
    if (past_deadline(limits)) return fail("{}", kLate);
    const ssize_t n = ::send(socket_fd, bytes.data(), bytes.size(), flags);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (bounded && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (auto ready = wait_ready(socket_fd, POLLOUT, limits, kLate); !ready) return ready;
        continue;
      }
      return fail(system_error_text(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

namespace {

// The daemon closes a connection past its client limit before it reads a
// byte: the request then meets a closed socket, or the unread request ends
// the connection with a reset. A daemon that read the request and went away
// gives a plain end of the stream instead.
bool refused_unread(const Error& error) {
  return error.message == system_error_text(EPIPE) ||
         error.message == system_error_text(ECONNRESET);
}

constexpr std::string_view kRefused = "quorClip refused the connection (too many clients)";

}  // namespace

Result<Response> exchange_request(DaemonConnection& connection, const Request& request,
                                  const ReadLimits& limits) {
  // The request and its newline in one send: the daemon reads it whole.
  std::string request_line = encode_request(request);
  request_line += '\n';
  if (auto sent = send_all(connection.writer.get(), request_line, limits); !sent) {
    if (refused_unread(sent.error())) return fail("{}", kRefused);
    return fail("write: {}", sent.error().message);
  }

  auto line = connection.reader.read_line(limits);
  if (!line) {
    if (refused_unread(line.error())) return fail("{}", kRefused);
    return fail("read: {}", line.error().message);
  }
  if (line->empty()) return fail("daemon closed the connection");
  return parse_response(*line);
}

}  // namespace quor::clip
