#pragma once
// quorVolume's mixer: the command lines of one back-end (wpctl, pactl or
// amixer, or commands of the user's own), running them through `sh`, and
// reading the level and the mute states out of what they print. The program
// never talks to a sound server itself.
//
// The text parsing, the command lines and the change rules are pure; the
// commands are run through the two function types below, so that tests
// record them and the real ones (run_query, run_detached) run `sh -c`.
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/process.hpp"

namespace quor::volume {

struct Mixer {
  // Run in order; their outputs together give the level and the mute state.
  std::vector<std::string> get_volume{};
  std::string volume_up{};
  std::string volume_down{};
  // Every "{}" stands for the target percent.
  std::string set_volume{};
  std::string mute_toggle{};
  std::vector<std::string> get_mic{};
  std::string mic_mute_toggle{};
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

// Runs one query command line; its standard output, or nothing when it
// failed. Runs one change command line without waiting for it.
using QueryFn = std::function<std::optional<std::string>(const std::string& command)>;
using RunFn = std::function<void(const std::string& command)>;

// `sh -c COMMAND` with /dev/null as input, killed after kQueryTimeout:
// its standard output (UTF-8, broken sequences replaced) when the shell
// exited with status 0, else nothing.
std::optional<std::string> run_query(const std::string& command);
// `sh -c 'sh -c "$1" &' sh COMMAND` with /dev/null streams; waits only for
// the outer shell. Failures go unnoticed.
void run_detached(const std::string& command);

// The changes of one tile, run one after another in the order asked: a
// change asked while another runs waits for it, so that a burst of wheel
// steps ends on the level asked last. `poll` starts the next once the
// running one has ended; `watch_fd` is readable when it ends (-1: none).
class ChangeQueue {
 public:
  void run(const std::string& command);
  void poll();
  int watch_fd() const { return running_ ? running_->pidfd() : -1; }
  bool busy() const { return running_.has_value() || !waiting_.empty(); }

 private:
  std::deque<std::string> waiting_;
  std::optional<ChildProcess> running_;
};

// A device or control name as one shell word: as it is when it holds only
// [A-Za-z0-9@_.:,+=/-] (and is not empty), else in single quotes with each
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

// The level in a query's output: the number right before the first '%'
// that has a run of digits fitting in 32 bits before it; else the word
// after "Volume:" as a fraction (0.45 -> 45, at most 999). Nothing when
// neither is there.
std::optional<std::uint32_t> parse_level(std::string_view text);
// "[MUTED]" (wpctl), "Mute: yes" (pactl) or "[off]" (amixer) anywhere.
bool has_mute_marker(std::string_view text);

// The commands in order, each output followed by "\n"; nothing when the
// list is empty or any command fails (the rest are not run).
std::optional<std::string> run_queries(const std::vector<std::string>& commands,
                                       const QueryFn& query = run_query);

// One reading: without a mixer nothing is run. The microphone is read only
// with the mic button.
MixerState read_mixer_state(const std::optional<Mixer>& mixer, bool mic_button,
                            const QueryFn& query = run_query);

// A step of `delta` percent from `level`. With a known level and a
// `set_volume` command the target is level + delta within 0 .. max: it is
// set (unless it is the level already) and returned, so that the caller
// keeps it as the level the next step starts from. Otherwise volume_up
// (delta > 0) or volume_down runs and nothing is returned.
std::optional<std::uint32_t> step_volume(const Mixer& mixer, std::optional<std::uint32_t> level,
                                         std::int32_t delta, std::uint32_t max,
                                         const RunFn& run = run_detached);

// Sets min(target, max) through the template, also when it is the level
// already; returns it. Nothing runs (and nothing returns) for an empty
// template.
std::optional<std::uint32_t> set_volume_level(const std::string& set_volume, std::uint32_t target,
                                              std::uint32_t max, const RunFn& run = run_detached);

// "level Some(42) muted false mic muted None": the verbose line's text.
std::string describe_state(const MixerState& state);

}  // namespace quor::volume
