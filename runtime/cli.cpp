/*
 * Turns argc and argv into a list of strings that the lookups and the option check read, and ends
 * the process with a printed message when something is refused. run_main is the frame: it collects
 * the arguments, calls the program's run and passes a failure to die. The data-file slot at the
 * end is process-wide state that keeps only its first write.
 */
#include "runtime/cli.hpp"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/quote.hpp"

namespace quor {

std::vector<std::string> collect_args(int argc, char** argv) {
  std::vector<std::string> args;
  // A negative argc cast to size_t would become a huge reservation, so it is raised to 0 first.
  args.reserve(static_cast<std::size_t>(std::max(argc, 0)));
  // A null entry becomes an empty string instead of being skipped, so positions in the list match
  // those in argv.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] != nullptr ? argv[i] : "");
  return args;
}

std::optional<std::string> arg_value(std::span<const std::string> args, std::string_view option) {
  // The argument after the match is returned as it stands, even one that begins with dashes:
  // "--data-file --verbose" gives "--verbose".
  const auto it = std::find(args.begin(), args.end(), option);
  if (it == args.end() || it + 1 == args.end() || (it + 1)->empty()) return std::nullopt;
  return *(it + 1);
}

bool has_arg(std::span<const std::string> args, std::string_view option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

std::optional<std::uint32_t> parse_dock_arg(std::span<const std::string> args) {
  const auto it = std::find(args.begin(), args.end(), "--dock");
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  const auto value = parse_unsigned(*(it + 1));
  if (!value || *value > 0xFFFFFFFFu) return std::nullopt;
  return static_cast<std::uint32_t>(*value);
}

std::optional<std::string> find_unknown_option(std::span<const std::string> args,
                                               const OptionSpec& spec) {
  auto known = [](const std::vector<std::string>& list, std::string_view arg) {
    return std::find(list.begin(), list.end(), arg) != list.end();
  };
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const bool is_option =
        spec.single_dash ? arg.starts_with("-") : (arg.size() >= 2 && arg.starts_with("--"));
    if (!is_option) continue;
    if (!known(spec.names, arg)) return arg;
    // An option is stepped over with its value only if it is in both lists, since the names test
    // comes first. With "--label" as a value option, "--label --x" passes; with skip_values off,
    // "--x" is returned as unknown.
    if (spec.skip_values && known(spec.value_options, arg)) ++i;
  }
  return std::nullopt;
}

void validate_options(std::span<const std::string> args, const OptionSpec& spec,
                      std::string_view program) {
  if (args.size() <= 1) return;
  if (auto unknown = find_unknown_option(args, spec)) refuse_unknown_option(program, *unknown);
}

void refuse_unknown_option(std::string_view program, std::string_view option) {
  Logger::line(fmt::format("{}: unknown option '{}'", program, option));
  Logger::line(fmt::format("Try '{} --help' for usage information.", program));
  std::exit(1);
}

void print_usage(std::span<const std::string_view> lines) {
  for (auto line : lines) Logger::line(line);
  std::exit(0);
}

std::string render_error(const Error& error) {
  return quote_text(error.message);
}

void die(const Error& error) {
  Logger::line("Error: " + render_error(error));
  std::exit(1);
}

int run_main(int argc, char** argv, Result<void> (*run)(const std::vector<std::string>& args)) {
  // Comes before run so that a write to a closed pipe fails with an error the program can handle
  // instead of ending the process.
  ignore_sigpipe();
  const auto args = collect_args(argc, argv);
  if (auto ok = run(args); !ok) die(ok.error());
  return 0;
}

namespace {
std::optional<std::string>& data_file_slot() {
  static std::optional<std::string> slot;
  return slot;
}
// A flag apart from the slot, because an absent path is a valid first write and must also block
// later ones.
bool data_file_written = false;
}  // namespace

void set_data_file_override(std::optional<std::string> path) {
  // Written once at start-up; a reload must not move the reader to another file.
  if (data_file_written) return;
  data_file_written = true;
  data_file_slot() = std::move(path);
}

const std::optional<std::string>& data_file_override() {
  return data_file_slot();
}

}  // namespace quor
