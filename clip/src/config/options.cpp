/*
 * Reads the daemon's command line in separate passes and lays the result over the loaded
 * configuration. parse_command_line looks for --help, then rejects bad arguments, and only then
 * collects the flags. early_exit turns an action other than Run into a message and an exit status,
 * and apply_command_line gives the flags precedence over the file.
 */
#include "clip/src/config/options.hpp"

#include <fmt/core.h>
#include <fmt/format.h>

#include "runtime/cli.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

CommandLine parse_command_line(std::span<const std::string> args) {
  CommandLine cli;
  // A pass of its own, so --help wins wherever it stands, even after an argument that would be
  // rejected.
  for (const std::string& arg : args) {
    if (arg == "--help") {
      cli.action = CommandLine::Action::Help;
      return cli;
    }
  }
  // Starts at 1 because args[0] is the program name. Checking everything before any flag is read
  // means a rejected line leaves no flags set.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!is_valid_utf8(arg)) {
      cli.action = CommandLine::Action::BadArgument;
      cli.problem = "an argument is not valid UTF-8";
      return cli;
    }
    // Only single-dash words are refused, a lone "-" included. Unknown words with two dashes pass
    // and are ignored below.
    if (arg.starts_with('-') && !arg.starts_with("--")) {
      cli.action = CommandLine::Action::UnknownOption;
      cli.offending = arg;
      return cli;
    }
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--verbose") cli.verbose = true;
    if (arg == "--quiet") cli.quiet = true;
    if (arg == "--background" || arg == "--daemon") cli.background = true;
    // The last --socket wins, and one at the very end without a value leaves the path unset.
    if (arg == "--socket" && i + 1 < args.size()) cli.socket = args[i + 1];
  }
  if (cli.socket && cli.socket->empty()) {
    // An empty path would only fail later, at bind, with a stranger message.
    cli.action = CommandLine::Action::BadArgument;
    cli.problem = "--socket needs a non-empty path";
  }
  return cli;
}

// Flags can only switch settings on. Quiet is applied after verbose and clears it, whether verbose
// came from the file or from the command line.
void apply_command_line(const CommandLine& cli, DaemonConfig& config) {
  if (cli.verbose) config.verbose = true;
  if (cli.quiet) {
    config.quiet = true;
    config.verbose = false;
  }
  // Taken as given, without the tilde expansion that socket_path gets in the file.
  if (cli.socket) config.socket_path = *cli.socket;
}

std::string_view usage_text() {
  return "quorClip \u2014 context-aware X11 clipboard daemon\n"
         "\n"
         "Usage: quorClip [OPTIONS]\n"
         "\n"
         "Options:\n"
         "  --background, --daemon        Fork to background after setup\n"
         "  --socket PATH                 Override IPC socket path\n"
         "  --config PATH                 Load config from PATH (default:\n"
         "                               $XDG_CONFIG_HOME/quorClipboard/config)\n"
         "  --verbose                     Show extra info on stderr\n"
         "  --quiet                       Suppress all non-error output\n"
         "  --help                        This message\n"
         "\n"
         "Config: ${XDG_CONFIG_HOME:-~/.config}/quorClipboard/config\n"
         "Socket: $XDG_RUNTIME_DIR/quorClip.sock (default)\n";
}

std::string unknown_option_message(std::string_view argument) {
  return fmt::format("quorClip: unknown option '{}'", argument);
}

// No value means the daemon should go on starting; otherwise the result is the exit status. Help
// is written to err too but counts as success.
std::optional<int> early_exit(const CommandLine& cli, std::FILE* err) {
  switch (cli.action) {
    case CommandLine::Action::Run:
      return std::nullopt;
    case CommandLine::Action::Help:
      fmt::print(err, "{}", usage_text());
      return 0;
    case CommandLine::Action::UnknownOption:
      fmt::print(err, "{}\n", unknown_option_message(cli.offending));
      return 1;
    case CommandLine::Action::BadArgument:
      fmt::print(err, "{}\n", error_line(cli.problem));
      return 1;
  }
  return std::nullopt;
}

std::string error_line(std::string_view message) {
  return "Error: " + render_error(Error{std::string(message)});
}

}  // namespace quor::clip
