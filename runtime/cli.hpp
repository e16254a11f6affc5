#pragma once
// Reading the command line: value lookups, the unknown-option check, the
// usage printer, the fatal-error line, and the data-file slot of the data
// dockapps. The settings-driven start-up (help, options, --write-config,
// --configure, loading and overrides) is in runtime/settings.hpp.
//
// The command line is the whole argument list, program name at index 0,
// as a vector of strings (see collect_args).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"

namespace quor {

std::vector<std::string> collect_args(int argc, char** argv);

// The argument after the first one equal to `option` (index 0 included).
// Absent when no argument matches, the first match is last, or the next
// argument is empty. Only the first match counts.
std::optional<std::string> arg_value(std::span<const std::string> args, std::string_view option);

// True when some argument equals `option`.
bool has_arg(std::span<const std::string> args, std::string_view option);

// The slit number after the first "--dock": digits with one optional '+',
// at most 4294967295; absent otherwise.
std::optional<std::uint32_t> parse_dock_arg(std::span<const std::string> args);

// How a program checks its options.
struct OptionSpec {
  // Every option name the program knows ("--size", "--help", ...).
  std::vector<std::string> names;
  // Options whose next argument is their value ("--size", "--write-config").
  // Only used when skip_values is on.
  std::vector<std::string> value_options;
  // quorEarth checks every "--" argument, values included; quorSun, quorMoon,
  // quorWeather and others step over the argument after a value option.
  bool skip_values = false;
  // quorData tests every argument that begins with "-" (a lone "-" too);
  // the dockapps only those of at least two characters beginning with "--".
  bool single_dash = false;
};

// The first argument (from index 1) that is not a known option, or absent
// when all pass.
std::optional<std::string> find_unknown_option(std::span<const std::string> args,
                                               const OptionSpec& spec);

// Prints "{program}: unknown option '{option}'" and "Try '{program} --help'
// for usage information." and exits with status 1.
[[noreturn]] void refuse_unknown_option(std::string_view program, std::string_view option);

// The unknown-option check: on an unknown option prints
// "{program}: unknown option '{}'" and "Try '{program} --help' for usage
// information." and exits with status 1.
void validate_options(std::span<const std::string> args, const OptionSpec& spec,
                      std::string_view program);

// Writes each line to standard error (one write per line) and exits 0.
[[noreturn]] void print_usage(std::span<const std::string_view> lines);

// The error as it follows "Error: ": the message in double quotes, with
// backslash escapes for '"', '\\' and control characters.
std::string render_error(const Error& error);

// "Error: " + render_error on standard error, exit status 1.
[[noreturn]] void die(const Error& error);

// The whole main() of a program whose run() returns its failure: SIGPIPE
// ignored, the arguments collected, run() called, its error reported by
// die(); 0 otherwise.
//
//   int main(int argc, char** argv) { return quor::run_main(argc, argv, quor::cpu::run); }
int run_main(int argc, char** argv, Result<void> (*run)(const std::vector<std::string>& args));

// The `data_file` setting of the data dockapps as loaded at start-up,
// written once and never moved by a reload. Their data readers use it when
// --data-file is not on the command line.
void set_data_file_override(std::optional<std::string> path);
const std::optional<std::string>& data_file_override();

}  // namespace quor
