#pragma once
// One request and its reply on a daemon connection.
//
//   auto connection = connect_daemon(path);            // ConnectFailure::text
//   if (!connection) ...;
//   (void)set_receive_timeout(*connection, 2s);        // failures don't matter
//   auto reply = exchange_request(*connection, request::Current{});
//   // After a subscribe, the event stream on the same reader:
//   auto line = connection->reader.read_line();        // "" at the end
//   auto text = trim_space(*line);  // skip it when empty
//   auto event = parse_server_line(text);
#include <string_view>

#include "clip/src/client/connection.hpp"
#include "clip/src/client/line_reader.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "runtime/error.hpp"

namespace quor::clip {

// Writes all of `bytes` on a socket, retrying short and interrupted writes.
// A peer that has gone away is an error (EPIPE), never a SIGPIPE. The idle
// wait and the deadline of `limits` hold here too, so a daemon that stops
// reading cannot hold the writer ("request not sent before the deadline").
Result<> send_all(int socket_fd, std::string_view bytes, const ReadLimits& limits = {});

// Writes the request line (the JSON text, then the newline in a write of its
// own) and reads one reply line. A reply with `ok` false is a reply, not an
// error. `limits` bound the whole exchange: the idle wait and the deadline
// apply to writing the request as well as to reading the reply. Error texts,
// as the clients show them:
//   "write: …", "read: …", "daemon closed the connection", or the JSON
//   reader's "… at line L column C" for a reply that does not decode.
// What the daemon sent after the reply's newline stays in the reader.
Result<Response> exchange_request(DaemonConnection& connection, const Request& request,
                                  const ReadLimits& limits = {});

}  // namespace quor::clip
