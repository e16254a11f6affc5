#pragma once
// quorClip's command line. Options are whole arguments; every "--" argument
// passes (unknown ones do nothing), every single-dash argument is refused.
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "clip/src/config/config.hpp"

namespace quor::clip {

struct CommandLine {
  enum class Action { Run, Help, UnknownOption, BadArgument };
  Action action = Action::Run;
  std::string offending;    // the argument refused (UnknownOption)
  std::string problem;      // why the command line cannot run (BadArgument)
  bool background = false;  // --background or --daemon
  bool verbose = false;
  bool quiet = false;
  std::optional<std::string> socket;  // the last "--socket PATH" pair
};

// args holds the program name first.
CommandLine parse_command_line(std::span<const std::string> args);

// --verbose turns verbose on, then --quiet turns quiet on and verbose off;
// --socket replaces socket_path. A quiet set by the file survives --verbose.
void apply_command_line(const CommandLine& cli, DaemonConfig& config);

std::string_view usage_text();

// "quorClip: unknown option '{}'"
std::string unknown_option_message(std::string_view argument);

// What the command line alone decides, written to `err`: the usage text
// (status 0), an unknown option, an argument that is not UTF-8 or an empty
// --socket path (status 1).
// Nothing when the daemon goes on.
std::optional<int> early_exit(const CommandLine& cli, std::FILE* err);

// The one line a fatal start-up error prints: Error: "message", the message
// quoted with backslash escapes so it always stays on one line.
std::string error_line(std::string_view message);

}  // namespace quor::clip
