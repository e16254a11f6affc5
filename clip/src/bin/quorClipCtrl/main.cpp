// quorClipCtrl: one command to the clipboard daemon per run.
// Exit status: 0 done, 1 usage or protocol error, 2 daemon not reachable.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "clip/src/bin/quorClipCtrl/command_line.hpp"
#include "clip/src/bin/quorClipCtrl/output.hpp"
#include "clip/src/client/connection.hpp"
#include "clip/src/client/exchange.hpp"
#include "clip/src/json/json.hpp"
#include "clip/src/protocol/socket_path.hpp"
#include "runtime/files.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip::ctrl {
namespace {

using namespace std::chrono_literals;

constexpr int kOk = 0;
constexpr int kError = 1;
constexpr int kUnreachable = 2;

// A reply may carry a whole history or a large item, escaped; this only
// stops a peer that never ends its line.
constexpr std::size_t kMaxReplyLine = 256 * 1024 * 1024;
// Both ways: a daemon that stops reading a large push ends the run as surely
// as one that never answers.
constexpr auto kReceiveTimeout = 5s;
constexpr auto kExchangeDeadline = 30s;

void message(std::string_view text) {
  write_all(STDERR_FILENO, fmt::format("quorClipCtrl: {}\n", text));
}

void print_usage() {
  write_all(STDERR_FILENO, usage_text());
}

int run(const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!is_valid_utf8(args[i])) {
      message(fmt::format("argument {} is not valid UTF-8", i));
      return kError;
    }
  }
  if (args.size() < 2) {
    print_usage();
    return kError;
  }
  if (wants_help(args)) {
    print_usage();
    return kOk;
  }
  const ClientArgs client = parse_client_args(args, resolve_socket_path(args));
  if (client.words.size() < 2) {
    print_usage();
    return kError;
  }

  // Connecting comes before the command word is looked at: with the daemon
  // away every command ends with status 2, misspelt ones included.
  auto connection = connect_daemon(client.socket_path);
  if (!connection) {
    message(connection.error().text);
    if (!connection.error().unsafe) write_all(STDERR_FILENO, "Is quorClip running?\n");
    return kUnreachable;
  }
  (void)set_receive_timeout(*connection, kReceiveTimeout);

  auto request = build_request(client, [] { return read_input(STDIN_FILENO); });
  if (!request) {
    message(request.error().message);
    return kError;
  }

  const ReadLimits limits{.max_line = kMaxReplyLine,
                          .idle = kReceiveTimeout,
                          .deadline = std::chrono::steady_clock::now() + kExchangeDeadline};
  auto reply = exchange_request(*connection, *request, limits);
  if (!reply) {
    message(reply.error().message);
    return kError;
  }
  if (!reply->ok) {
    message(
        fmt::format("{} ({})", reply->error.value_or("error"), reply->code.value_or("unknown")));
    return kError;
  }

  const Printed printed = render_response(client.words[1], *reply, client.json);
  if (!printed.err.empty()) write_all(STDERR_FILENO, printed.err);
  // A value that did not reach its file must not look like a success.
  if (!printed.out.empty() && !write_all(STDOUT_FILENO, printed.out)) {
    message(fmt::format("stdout: {}", system_error_text(errno)));
    return kError;
  }
  return kOk;
}

}  // namespace
}  // namespace quor::clip::ctrl

int main(int argc, char** argv) {
  return quor::clip::ctrl::run(std::vector<std::string>(argv, argv + argc));
}
