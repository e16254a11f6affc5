#include "clip/src/client/exchange.hpp"

#include <sys/socket.h>

#include <cerrno>

namespace quor::clip {

Result<> send_all(int socket_fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(socket_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) return fail("failed to write whole buffer");
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<Response> exchange_request(DaemonConnection& connection, const Request& request,
                                  const ReadLimits& limits) {
  const std::string text = encode_request(request);
  for (std::string_view part : {std::string_view(text), std::string_view("\n")}) {
    if (auto sent = send_all(connection.writer.get(), part); !sent)
      return fail("write: {}", sent.error().message);
  }

  auto line = connection.reader.read_line(limits);
  if (!line) return fail("read: {}", line.error().message);
  if (line->empty()) return fail("daemon closed the connection");
  return parse_response(*line);
}

}  // namespace quor::clip
