#include "clip/src/client/exchange.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace quor::clip {

Result<> send_all(int socket_fd, std::string_view bytes, const ReadLimits& limits) {
  while (!bytes.empty()) {
    auto sent = transfer_within(
        socket_fd, POLLOUT, limits, "request not sent before the deadline", [&](int flags) {
          return ::send(socket_fd, bytes.data(), bytes.size(), flags | MSG_NOSIGNAL);
        });
    if (!sent) return std::unexpected(sent.error());
    if (*sent == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(*sent);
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
