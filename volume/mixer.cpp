/*
 * Builds the mixer command lines, runs the queries, and turns their text into a level and mute
 * states. backend_commands gives each built-in command as a shell line and as an argument vector.
 * read_mixer_state sends the query lists through run_queries_at_once and hands the joined text to
 * parse_level and has_mute_marker. Changes go the other way: step_volume and set_volume_level work
 * out a target, fill the template and pass the command to the caller's run function. Nothing is
 * remembered between calls, so the level a step starts from is the caller's to keep.
 */
#include "volume/mixer.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "runtime/process.hpp"
#include "runtime/utf8.hpp"

namespace quor::volume {

namespace {

// More than any mixer prints; the rest of a runaway output is dropped.
constexpr std::size_t kMaxQueryOutput = 64 * 1024;
// Caps only a level read as a fraction; one read before a percent sign is bounded just by 32 bits.
constexpr std::uint32_t kMaxFractionLevel = 999;

// Characters that may stand bare in a shell line. The braces are among them so that "{}%" stays
// unquoted in a template; a space, a quote, $ or ; sends the whole word into quotes.
bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("@_.:,+=/%{}-").find(c) != std::string_view::npos;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::optional<std::uint32_t> level_from_percent(std::string_view text) {
  for (std::size_t pct = text.find('%'); pct != std::string_view::npos;
       pct = text.find('%', pct + 1)) {
    // Walks back over the digits before the sign: in "27525 / 42% / -22.57 dB" start lands on the
    // 4 and the value is 42. A sign without digits, or a number too big for 32 bits, sends the
    // search on to the next sign.
    std::size_t start = pct;
    while (start > 0 && is_digit(text[start - 1])) --start;
    if (start == pct) continue;
    std::uint32_t value = 0;
    const char* first = text.data() + start;
    const char* last = text.data() + pct;
    const auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc() && end == last) return value;
  }
  return std::nullopt;
}

// The first white-space separated word of `text` (Unicode white space).
std::string_view first_word(std::string_view text) {
  text = trim_space(text);
  std::size_t end = 0;
  while (end < text.size() && white_space_length(text.substr(end)) == 0) {
    const std::size_t n = utf8_sequence_length(text, end);
    // A length of 0 would stall the loop, so such a byte is stepped over on its own.
    end += n == 0 ? 1 : n;
  }
  return text.substr(0, end);
}

// A decimal float as the whole word: optional sign, digits with an optional
// fraction, optional exponent.
std::optional<float> parse_float_word(std::string_view word) {
  if (word.starts_with('+')) {
    // from_chars takes no leading plus, so it is removed here. A second sign is refused, as "+-1"
    // would otherwise be read as -1.
    word.remove_prefix(1);
    if (word.starts_with('-') || word.starts_with('+')) return std::nullopt;
  }
  if (word.empty()) return std::nullopt;
  float value = 0;
  const auto [end, ec] =
      std::from_chars(word.data(), word.data() + word.size(), value, std::chars_format::general);
  if (ec != std::errc() || end != word.data() + word.size()) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> level_from_fraction(std::string_view text) {
  constexpr std::string_view kVolume = "Volume:";
  const std::size_t at = text.find(kVolume);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = text.substr(at + kVolume.size());
  // Stops at the next "Volume:", so that a label without a number does not borrow the value of a
  // later one.
  rest = rest.substr(0, rest.find(kVolume));
  const auto value = parse_float_word(first_word(rest));
  // from_chars also accepts "inf" and "nan", which have to be stopped before the cast below.
  if (!value || !std::isfinite(*value) || *value < 0.0f) return std::nullopt;
  // The product can fall just short of a whole number, and the cast alone would then lose one
  // percent. The cap comes before the cast because converting a float beyond the integer's range
  // is undefined.
  const float percent = std::round(*value * 100.0f);
  if (percent >= static_cast<float>(kMaxFractionLevel)) return kMaxFractionLevel;
  return static_cast<std::uint32_t>(percent);
}

}  // namespace

namespace {

const RunOptions kQueryOptions{
    .timeout = kQueryTimeout, .input = std::nullopt, .max_output = kMaxQueryOutput};

std::vector<std::string> argv_of(const Command& command) {
  if (!command.argv.empty()) return command.argv;
  return {"sh", "-c", command.line};
}

}  // namespace

std::optional<std::string> run_query(const Command& command) {
  auto run = quor::run_capture(argv_of(command), kQueryOptions);
  if (!run || !run->succeeded()) return std::nullopt;
  return utf8_lossy(run->out);
}

std::optional<std::string> run_queries_at_once(const std::vector<Command>& commands) {
  if (commands.empty()) return std::nullopt;
  // Dropped unfinished on a failure, the others are killed.
  std::vector<RunningCapture> running;
  // All are started before the first is waited for, so a reading takes about as long as its
  // slowest query, not as long as the sum.
  for (const auto& command : commands) {
    auto started = start_capture(argv_of(command), kQueryOptions);
    if (!started) return std::nullopt;
    running.push_back(std::move(*started));
  }
  std::string all;
  for (auto& query : running) {
    auto done = query.finish();
    if (!done || !done->succeeded()) return std::nullopt;
    all += utf8_lossy(done->out);
    all += '\n';
  }
  return all;
}

std::string shell_word(std::string_view name) {
  // An empty name goes on to the quotes and becomes '', since bare it would vanish from the line
  // and shift the arguments after it.
  if (!name.empty() && std::ranges::all_of(name, is_name_char)) return std::string(name);
  std::string quoted = "'";
  for (const char c : name) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  quoted += '\'';
  return quoted;
}

namespace {

// A built-in command from its words: the line quotes each as shell_word
// does, so that it reads as the command the program runs.
Command program(std::vector<std::string> argv) {
  Command c;
  for (const auto& word : argv) {
    if (!c.line.empty()) c.line += ' ';
    c.line += shell_word(word);
  }
  c.argv = std::move(argv);
  return c;
}

}  // namespace

std::optional<Mixer> backend_commands(std::string_view name,
                                      const std::optional<std::string>& device,
                                      const std::optional<std::string>& mic_device,
                                      std::uint32_t step, std::uint32_t max) {
  const auto pick = [](const std::optional<std::string>& set, std::string_view fallback) {
    return set ? *set : std::string(fallback);
  };
  const std::string by = std::to_string(step);
  Mixer m;
  m.name = std::string(name);
  if (name == "wpctl") {
    const std::string dev = pick(device, "@DEFAULT_AUDIO_SINK@");
    const std::string mic = pick(mic_device, "@DEFAULT_AUDIO_SOURCE@");
    const float limit = static_cast<float>(max) / 100.0f;
    m.get_volume = {program({"wpctl", "get-volume", dev})};
    m.volume_up =
        program({"wpctl", "set-volume", "-l", fmt::format("{:.2f}", limit), dev, by + "%+"});
    m.volume_down = program({"wpctl", "set-volume", dev, by + "%-"});
    m.set_volume = program({"wpctl", "set-volume", dev, "{}%"});
    m.mute_toggle = program({"wpctl", "set-mute", dev, "toggle"});
    m.get_mic = {program({"wpctl", "get-volume", mic})};
    m.mic_mute_toggle = program({"wpctl", "set-mute", mic, "toggle"});
  } else if (name == "pactl") {
    const std::string dev = pick(device, "@DEFAULT_SINK@");
    const std::string mic = pick(mic_device, "@DEFAULT_SOURCE@");
    // pactl tells the level and the mute state by separate commands; joining the outputs lets both
    // parsers read one text.
    m.get_volume = {program({"pactl", "get-sink-volume", dev}),
                    program({"pactl", "get-sink-mute", dev})};
    m.volume_up = program({"pactl", "set-sink-volume", dev, "+" + by + "%"});
    m.volume_down = program({"pactl", "set-sink-volume", dev, "-" + by + "%"});
    m.set_volume = program({"pactl", "set-sink-volume", dev, "{}%"});
    m.mute_toggle = program({"pactl", "set-sink-mute", dev, "toggle"});
    m.get_mic = {program({"pactl", "get-source-mute", mic})};
    m.mic_mute_toggle = program({"pactl", "set-source-mute", mic, "toggle"});
  } else if (name == "amixer") {
    const std::string dev = pick(device, "Master");
    const std::string mic = pick(mic_device, "Capture");
    m.get_volume = {program({"amixer", "get", dev})};
    m.volume_up = program({"amixer", "-q", "set", dev, by + "%+"});
    m.volume_down = program({"amixer", "-q", "set", dev, by + "%-"});
    m.set_volume = program({"amixer", "-q", "set", dev, "{}%"});
    m.mute_toggle = program({"amixer", "-q", "set", dev, "toggle"});
    m.get_mic = {program({"amixer", "get", mic})};
    m.mic_mute_toggle = program({"amixer", "-q", "set", mic, "toggle"});
  } else {
    return std::nullopt;
  }
  return m;
}

std::string fill_template(std::string_view templ, std::string_view value) {
  std::string out;
  std::size_t pos = 0;
  for (std::size_t at = templ.find("{}"); at != std::string_view::npos;
       at = templ.find("{}", pos)) {
    out.append(templ.substr(pos, at - pos));
    out.append(value);
    // Goes on in the template, not in the output, so a value that itself holds "{}" is not filled
    // again.
    pos = at + 2;
  }
  out.append(templ.substr(pos));
  return out;
}

Command fill_template(const Command& templ, std::string_view value) {
  // Both forms are filled so that they keep naming the same command. A user's line has no words,
  // so its argv stays empty and argv_of still picks the shell.
  Command filled{.line = fill_template(templ.line, value)};
  for (const auto& word : templ.argv) filled.argv.push_back(fill_template(word, value));
  return filled;
}

std::optional<std::uint32_t> parse_level(std::string_view text) {
  // The percent form goes first because pactl's output has "Volume:" too, followed by a channel
  // name. wpctl's "Volume: 0.45" has no percent sign and falls through to the fraction.
  if (auto level = level_from_percent(text)) return level;
  return level_from_fraction(text);
}

bool has_mute_marker(std::string_view text) {
  return text.find("[MUTED]") != std::string_view::npos ||
         text.find("Mute: yes") != std::string_view::npos ||
         text.find("[off]") != std::string_view::npos;
}

std::optional<std::string> run_queries(const std::vector<Command>& commands, const QueryFn& query) {
  if (commands.empty()) return std::nullopt;
  std::string all;
  for (const auto& command : commands) {
    auto out = query(command);
    // Earlier output is dropped as well: a level without its mute answer would read as unmuted.
    if (!out) return std::nullopt;
    all += *out;
    all += '\n';
  }
  return all;
}

MixerState read_mixer_state(const std::optional<Mixer>& mixer, bool mic_button,
                            const QueriesFn& queries) {
  // Starts empty for each reading, so a failed query shows no level rather than the old one.
  MixerState state;
  if (!mixer) return state;
  if (auto text = queries(mixer->get_volume)) {
    state.level = parse_level(*text);
    state.muted = has_mute_marker(*text);
  }
  if (mic_button) {
    if (auto text = queries(mixer->get_mic)) state.mic_muted = has_mute_marker(*text);
  }
  return state;
}

std::optional<std::uint32_t> step_volume(const Mixer& mixer, std::optional<std::uint32_t> level,
                                         std::int32_t delta, std::uint32_t max, const RunFn& run) {
  if (level && !mixer.set_volume.empty()) {
    // Signed 64 bits let the sum go below zero before the clamp: level 3 with delta -5 gives -2,
    // then 0. Level 98 with +5 and max 100 gives 100, and a level of 130 comes down to 100 even on
    // a raise.
    const std::int64_t wanted = static_cast<std::int64_t>(*level) + delta;
    const auto target = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(wanted, 0, static_cast<std::int64_t>(max)));
    if (target != *level)
      run(fill_template(mixer.set_volume, std::to_string(target)), ChangeKind::level);
    return target;
  }
  // Without a starting level or a template the mixer does the arithmetic. Relative steps cannot
  // stand in for one another, hence the kind that runs every time.
  const Command& command = delta > 0 ? mixer.volume_up : mixer.volume_down;
  if (!command.empty()) run(command, ChangeKind::each);
  return std::nullopt;
}

std::optional<std::uint32_t> set_volume_level(const Command& set_volume, std::uint32_t target,
                                              std::uint32_t max, const RunFn& run) {
  if (set_volume.empty()) return std::nullopt;
  const std::uint32_t level = std::min(target, max);
  run(fill_template(set_volume, std::to_string(level)), ChangeKind::level);
  return level;
}

std::string describe_state(const MixerState& state) {
  const auto level = state.level ? fmt::format("Some({})", *state.level) : std::string("None");
  const auto mic =
      state.mic_muted ? fmt::format("Some({})", *state.mic_muted) : std::string("None");
  return fmt::format("level {} muted {} mic muted {}", level, state.muted, mic);
}

}  // namespace quor::volume
