#pragma once
// quorClipCtrl's command line: options anywhere among the words, the command
// word second (after the program name), and the request it stands for.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "clip/src/protocol/protocol.hpp"
#include "runtime/error.hpp"

namespace quor::clip::ctrl {

// push reads at most this much of standard input.
inline constexpr std::size_t kMaxPushInput = 16 * 1024 * 1024;

struct ClientArgs {
  std::string socket_path{};
  bool json = false;
  std::optional<std::uint64_t> limit{};
  // The usage message for a --limit whose value is not a number; reported where
  // the other usage errors are, once the daemon has been reached.
  std::optional<std::string> limit_error{};
  // Program name, command word, the command's own arguments.
  std::vector<std::string> words{};
};

std::string usage_text();

bool wants_help(std::span<const std::string> args);

// An unsigned decimal of 64 bits with at most one leading "+".
std::optional<std::uint64_t> parse_limit(std::string_view text);

// `args` includes the program name; the socket path is resolved beforehand.
ClientArgs parse_client_args(std::span<const std::string> args, std::string socket_path);

// The whole input up to `max` bytes as UTF-8 text; more than that is an error,
// not a silent cut. Error texts are bare reasons.
Result<std::string> read_input(int fd, std::size_t max = kMaxPushInput);

// The request of the command word; the error is the message to show
// (a usage line, "unknown command: …", "stdin: …", a --limit problem).
// `read_stdin` is called only for a push without text words.
Result<Request> build_request(const ClientArgs& args,
                              const std::function<Result<std::string>()>& read_stdin);

}  // namespace quor::clip::ctrl
