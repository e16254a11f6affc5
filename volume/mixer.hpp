#pragma once
// quorVolume's mixer: the command lines of one back-end (wpctl, pactl or
// amixer, or commands of the user's own), running them, and reading the
// level and the mute states out of what they print. The program never
// talks to a sound server itself.
//
// The text parsing, the command lines and the change rules are pure; the
// commands are run through the two function types below, so that tests
// record them and the real one (run_query) runs them.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::volume {

// One mixer command. `line` is its shell text, as the settings give it and
// the written template shows it; a built-in command also has its words as
// an argument vector and runs without a shell. A user's line runs as
// `sh -c LINE`.
struct Command {
  std::string line{};
  std::vector<std::string> argv{};

  bool empty() const { return line.empty(); }
  friend bool operator==(const Command&, const Command&) = default;
};

// A command line of the user's own.
inline Command shell_command(std::string line) {
  return Command{.line = std::move(line)};
}

struct Mixer {
  // Run in order; their outputs together give the level and the mute state.
  std::vector<Command> get_volume{};
  Command volume_up{};
  Command volume_down{};
  // Every "{}" stands for the target percent.
  Command set_volume{};
  Command mute_toggle{};
  std::vector<Command> get_mic{};
  Command mic_mute_toggle{};
  // "wpctl", "pactl", "amixer", or "config" when only configured commands
  // are in use.
  std::string name{};

  friend bool operator==(const Mixer&, const Mixer&) = default;
};

// One reading.
struct MixerState {
  std::optional<std::uint32_t> level{};  // percent; may exceed 100 and max
  bool muted = false;
  std::optional<bool> mic_muted{};  // absent: no mic button, or its query failed

  friend bool operator==(const MixerState&, const MixerState&) = default;
};

inline constexpr std::string_view kBackends[] = {"wpctl", "pactl", "amixer"};

// A mixer query that runs longer than this is killed with its process
// group and counts as failed.
inline constexpr std::chrono::milliseconds kQueryTimeout{2000};

// Runs one query command; its standard output, or nothing when it failed.
// Runs one change command without waiting for it.
using QueryFn = std::function<std::optional<std::string>(const Command& command)>;
// A change that sets the level outright may give way to a later one of its
// kind that is asked before it starts: only the level asked last counts. Any
// other (a step by the mixer's own up or down, a toggle) runs every time.
enum class ChangeKind { each, level };
using RunFn = std::function<void(const Command& command, ChangeKind kind)>;

// The command (its argument vector, or `sh -c LINE`) with /dev/null as
// input, killed after kQueryTimeout or once its output passes 64 KiB: its
// standard output (UTF-8, broken sequences replaced) when it exited with
// status 0, else nothing.
std::optional<std::string> run_query(const Command& command);

// A device or control name as one shell word: as it is when it holds only
// [A-Za-z0-9@_.:,+=/%{}-] (and is not empty), else in single quotes with each
// ' written '\''. So "Front Mic" and "x;y" stay names.
std::string shell_word(std::string_view name);

// The built-in mixer of "wpctl", "pactl" or "amixer" (exactly); nothing for
// any other name. `device` and `mic_device` replace the back-end's default
// sink and source; `max` gives wpctl's limit on raising (150 -> "1.50").
std::optional<Mixer> backend_commands(std::string_view name,
                                      const std::optional<std::string>& device,
                                      const std::optional<std::string>& mic_device,
                                      std::uint32_t step, std::uint32_t max);

// Every "{}" of the template, from left to right, replaced by the value.
std::string fill_template(std::string_view templ, std::string_view value);
// The same in the command's line and in each of its words.
Command fill_template(const Command& templ, std::string_view value);

// The level in a query's output: the number right before the first '%'
// that has a run of digits fitting in 32 bits before it; else the word
// after "Volume:" as a fraction (0.45 -> 45, at most 999). Nothing when
// neither is there.
std::optional<std::uint32_t> parse_level(std::string_view text);
// "[MUTED]" (wpctl), "Mute: yes" (pactl) or "[off]" (amixer) anywhere.
bool has_mute_marker(std::string_view text);

// The commands in order, each output followed by "\n"; nothing when the
// list is empty or any command fails (the rest are not run).
std::optional<std::string> run_queries(const std::vector<Command>& commands,
                                       const QueryFn& query = run_query);

// Runs a list of queries; their outputs joined as run_queries joins them.
using QueriesFn = std::function<std::optional<std::string>(const std::vector<Command>& commands)>;
// run_queries over run_query, but with the commands started together (a
// reading with pactl asks twice) and each waited for in turn; any failing
// fails the whole.
std::optional<std::string> run_queries_at_once(const std::vector<Command>& commands);

// One reading: without a mixer nothing is run. The microphone is read only
// with the mic button.
MixerState read_mixer_state(const std::optional<Mixer>& mixer, bool mic_button,
                            const QueriesFn& queries = run_queries_at_once);

// A step of `delta` percent from `level`. With a known level and a
// `set_volume` command the target is level + delta within 0 .. max: it is
// set (unless it is the level already) and returned, so that the caller
// keeps it as the level the next step starts from. Otherwise volume_up
// (delta > 0) or volume_down runs and nothing is returned.
std::optional<std::uint32_t> step_volume(const Mixer& mixer, std::optional<std::uint32_t> level,
                                         std::int32_t delta, std::uint32_t max, const RunFn& run);

// Sets min(target, max) through the template, also when it is the level
// already; returns it. Nothing runs (and nothing returns) for an empty
// template.
std::optional<std::uint32_t> set_volume_level(const Command& set_volume, std::uint32_t target,
                                              std::uint32_t max, const RunFn& run);

// "level Some(42) muted false mic muted None": the verbose line's text.
std::string describe_state(const MixerState& state);

}  // namespace quor::volume
