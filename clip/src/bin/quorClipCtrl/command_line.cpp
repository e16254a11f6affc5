/*
 * Turns the raw argument list into one Request for the daemon, in two stages. parse_client_args
 * separates options from words without judging the command, and build_request then reads words[1]
 * as the command and the later words as its arguments. Between the two, run in main.cpp checks
 * that a command word exists and connects, so a bad --limit is carried along in limit_error
 * instead of failing at once. Standard input is reached only through the read_stdin callback,
 * which run binds to read_input.
 */
#include "clip/src/bin/quorClipCtrl/command_line.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "clip/src/client/line_reader.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip::ctrl {

// The exit codes listed here have to stay in step with the constants in main.cpp, and the commands
// with the branches of build_request.
std::string usage_text() {
  // Descriptions start in column 33.
  return "quorClipCtrl \u2014 interact with the quorClip daemon\n"
         "\n"
         "Usage: quorClipCtrl [OPTIONS] <COMMAND> [ARGS]\n"
         "\n"
         "Commands:\n"
         "  current                       Print the active context name\n"
         "  switch <context>              Make <context> active (updates CLIPBOARD)\n"
         "  contexts                      List configured contexts\n"
         "  list [context] [--limit N]    Print history (newest first)\n"
         "        [--json]\n"
         "  get [context]                 Print the head of a context\n"
         "  paste <context> <id|N>        Load item N (1-based) or by id into CLIPBOARD\n"
         "  clear <context>               Empty a context\n"
         "  push <context> <text...>      Append <text> to <context> (stdin if no args)\n"
         "  reload                        Tell the daemon to re-read its config\n"
         "  quit                          Tell the daemon to shut down\n"
         "\n"
         "Options:\n"
         "  --socket PATH                 Override socket path\n"
         "  --help                        This message\n"
         "\n"
         "Exit codes:  0 ok, 1 protocol/usage error, 2 daemon not running.\n";
}

// Matches at any position, so a --help among the words of a push also shows the usage text and
// nothing is sent.
bool wants_help(std::span<const std::string> args) {
  return std::ranges::find(args, "--help") != args.end();
}

std::optional<std::uint64_t> parse_limit(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // Checked after the sign is removed, so "+" alone, "++5" and "-1" all give nullopt, while "+5"
  // gives 5.
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // With only digits left, this catches overflow: 18446744073709551615 is accepted, one more is
  // not.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

ClientArgs parse_client_args(std::span<const std::string> args, std::string socket_path) {
  ClientArgs parsed;
  parsed.socket_path = std::move(socket_path);
  // Starts at 0 so that the program name becomes words[0] and the command word lands at index 1,
  // where build_request looks for it.
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--json") {
      parsed.json = true;
    } else if (arg == "--limit") {
      if (i + 1 == args.size()) continue;  // a trailing --limit is ignored
      // The next argument is consumed whatever it looks like: "--limit --json" records an error
      // for "--json" and does not switch JSON on.
      const std::string& value = args[++i];
      if (auto n = parse_limit(value)) {
        parsed.limit = n;
      } else {
        parsed.limit_error =
            fmt::format("invalid --limit value '{}': expected an unsigned number", value);
      }
    } else if (arg == "--socket") {
      // Only steps over the path, which the caller has already resolved into socket_path;
      // otherwise it would be taken for a word.
      if (i + 1 < args.size()) ++i;
    } else {
      // Unknown options land here too, so "push notes -x" sends "-x" as text.
      parsed.words.push_back(arg);
    }
  }
  return parsed;
}

Result<std::string> read_input(int fd, std::size_t max) {
  std::string data;
  // One byte past the limit tells a full 16 MiB from more than that.
  const std::size_t want = max + 1;
  std::size_t chunk = 65536;
  while (data.size() < want) {
    // Never asks for more than is still wanted: with max 100000, a full first read of 65536 leaves
    // 34465 for the next.
    const std::size_t n = std::min(chunk, want - data.size());
    const std::size_t old = data.size();
    data.resize(old + n);
    const ssize_t got = ::read(fd, data.data() + old, n);
    if (got < 0) {
      // Drops the bytes just added but never filled, so a retry after EINTR appends at the right
      // place.
      data.resize(old);
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    data.resize(old + static_cast<std::size_t>(got));
    if (got == 0) break;
  }
  if (data.size() > max)
    return fail("input is longer than {} bytes, the most push sends; nothing was sent", max);
  // Validated once over the whole input, because a multi-byte sequence may be split between two
  // reads. The length check goes first, as input cut at the limit could end inside a sequence.
  if (!is_valid_utf8(data)) return fail("stream did not contain valid UTF-8");
  return data;
}

Result<Request> build_request(const ClientArgs& args,
                              const std::function<Result<std::string>()>& read_stdin) {
  // Applies to every command, even those that take no limit, and comes before any reading of
  // standard input.
  if (args.limit_error) return fail("{}", *args.limit_error);
  const std::vector<std::string>& w = args.words;
  // Needs at least two words; at() throws otherwise, and run checks the count beforehand.
  const std::string& command = w.at(1);
  auto arg = [&](std::size_t i) -> const std::string* { return i < w.size() ? &w[i] : nullptr; };

  // Starts as the failure, so a command that matches no branch falls through to it.
  Result<Request> request = fail("unknown command: {}", command);
  if (command == "current") {
    request = request::Current{};
  } else if (command == "switch") {
    if (!arg(2)) return fail("usage: switch <context>");
    request = request::Switch{*arg(2)};
  } else if (command == "contexts") {
    request = request::Contexts{};
  } else if (command == "list") {
    request = request::List{.context = arg(2) ? std::optional<std::string>(*arg(2)) : std::nullopt,
                            .limit = args.limit};
  } else if (command == "get") {
    request = request::Get{arg(2) ? std::optional<std::string>(*arg(2)) : std::nullopt};
  } else if (command == "paste") {
    // Testing the fourth word is enough, since its presence implies the context before it. Whether
    // it is a position or an id is not decided here.
    if (!arg(3)) return fail("usage: paste <context> <id|N>");
    request = request::Paste{.context = *arg(2), .id = *arg(3)};
  } else if (command == "clear") {
    if (!arg(2)) return fail("usage: clear <context>");
    request = request::Clear{*arg(2)};
  } else if (command == "push") {
    if (!arg(2)) return fail("usage: push <context> [text...]");
    std::string value;
    // Exactly three words means no text was given. An explicit empty argument makes four, so it
    // sends an empty value without touching standard input.
    if (w.size() == 3) {
      auto input = read_stdin();
      if (!input) return fail("stdin: {}", input.error().message);
      value = std::move(*input);
    } else {
      for (std::size_t i = 3; i < w.size(); ++i) {
        // Words are joined by single spaces: "push notes a b" sends "a b".
        if (i > 3) value += ' ';
        value += w[i];
      }
    }
    request = request::Push{.context = *arg(2), .value = std::move(value)};
  } else if (command == "reload") {
    request = request::Reload{};
  } else if (command == "quit") {
    request = request::Quit{};
  }
  return request;
}

}  // namespace quor::clip::ctrl
