/*
 * Finds a player on PATH and a sound file for an importance level, builds the player's command and
 * runs it as a child process. play_sound starts the first run and hands a SoundPlayer to the
 * caller, who must keep calling poll_sound for the repeats of a player that does not loop by
 * itself, and stop_sound to end it early. Which players loop is decided by program name in both
 * play_sound and build_player_command, so the two must agree.
 */
#include "timer/sound.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "runtime/utf8.hpp"

namespace quor::timer {

namespace {

using namespace std::string_view_literals;

// Tried from left to right: a low file wins over a default one, and .ogg over .mp3 over .wav.
constexpr std::string_view kLow[] = {"low.ogg",     "low.mp3",     "low.wav",
                                     "default.ogg", "default.mp3", "default.wav"};
constexpr std::string_view kNormal[] = {"default.ogg", "default.mp3", "default.wav"};
// Ends with every default file, so that a lone default.wav still sounds.
constexpr std::string_view kCritical[] = {"critical.ogg", "critical.mp3", "critical.wav",
                                          "high.ogg",     "high.mp3",     "high.wav",
                                          "default.ogg",  "default.mp3",  "default.wav"};

// stat follows symbolic links, so a link to a sound file counts. A directory, a missing path and a
// failed call answer false.
bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// For the shell: inside single quotes nothing is special but the quote.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  out += '\'';
  return out;
}

// Works in one pass, so a "{}" in the file's own name is not replaced again. The command aplay
// "{}" with the file a b.wav becomes aplay 'a b.wav'.
std::string fill_template(std::string_view command, std::string_view path) {
  const std::string quoted = single_quoted(path);
  std::string out;
  std::size_t i = 0;
  while (i < command.size()) {
    // A placeholder the user put in quotes is replaced with its quotes:
    // inside them the shell would expand what the file name holds.
    for (std::string_view quoted_placeholder : {"\"{}\""sv, "'{}'"sv}) {
      // Tested before the bare form, or the opening quote would be copied and the quoted path
      // would land inside the user's quotes.
      if (command.substr(i).starts_with(quoted_placeholder)) {
        out += quoted;
        i += quoted_placeholder.size();
        goto next;
      }
    }
    if (command.substr(i).starts_with("{}")) {
      out += quoted;
      i += 2;
    } else {
      out += command[i++];
    }
  next:;
  }
  return out;
}

// The player stops with the program however that ends, a SIGKILL or a
// crash included, when no destructor gets to stop it.
const ChildOptions kPlayerStart{.parent_death_signal = SIGKILL};

}  // namespace

std::optional<std::string> detect_player(const std::optional<std::string>& path_variable) {
  if (!path_variable) return std::nullopt;
  // The names form the outer loop, so their order beats that of PATH: mpv in the last directory
  // wins over ffplay in the first.
  for (std::string_view name : kPlayers) {
    std::string_view rest = *path_variable;
    while (true) {
      const std::size_t colon = rest.find(':');
      const std::string_view dir = rest.substr(0, colon);
      // "/a::/b" is tried as /a/mpv, ./mpv and /b/mpv.
      const std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + std::string(name);
      if (is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0)
        return std::string(name);
      // Must come before the next line: npos + 1 is 0, so the last entry would be searched
      // forever.
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  return std::nullopt;
}

std::optional<std::string> detect_player() {
  const char* path = std::getenv("PATH");
  // A PATH that is not valid UTF-8 counts as unset, so no player is found.
  if (!path || !is_valid_utf8(path)) return std::nullopt;
  return detect_player(std::string(path));
}

std::span<const std::string_view> sound_candidates(Importance level) {
  switch (level) {
    case Importance::Low:
      return kLow;
    case Importance::Critical:
      return kCritical;
    case Importance::Normal:
      break;
  }
  return kNormal;
}

std::optional<std::string> find_sound_file(const TimerConfig& config, Importance level,
                                           const std::optional<std::filesystem::path>& config_dir) {
  const std::optional<std::string>& configured = level == Importance::Low ? config.low_audio
                                                 : level == Importance::Critical
                                                     ? config.critical_audio
                                                     : config.default_audio;
  // Answered without a look at the disk; play_sound logs the file when it is missing, and no
  // default sound takes its place.
  if (configured) return configured;
  if (!config_dir) return std::nullopt;
  for (std::string_view name : sound_candidates(level)) {
    const std::string candidate = (*config_dir / "sounds" / name).string();
    if (is_regular_file(candidate)) return candidate;
  }
  return std::nullopt;
}

std::string player_program_name(std::string_view player) {
  const auto all = split_white_space(player);
  const std::string first(all.empty() ? player : all.front());
  const std::string name = std::filesystem::path(first).filename().string();
  return name.empty() ? first : name;
}

std::vector<std::string> build_player_command(std::string_view player, std::string_view path,
                                              std::uint64_t loops) {
  const std::string file = path.starts_with('-') ? "./" + std::string(path) : std::string(path);
  if (player.find("{}") != std::string_view::npos) return {"sh", "-c", fill_template(player, file)};
  const auto all = split_white_space(player);
  std::vector<std::string> argv{std::string(all.empty() ? player : all.front())};
  const std::string name = player_program_name(player);
  if (name == "mpv") {
    argv.insert(argv.end(), {"--no-audio-display", "--really-quiet"});
    if (loops >= 2) argv.push_back("--loop=" + std::to_string(loops));
  } else if (name == "ffplay") {
    // Without -autoexit ffplay stays open after the end of the file, and the child would not be
    // seen to end.
    argv.insert(argv.end(), {"-nodisp", "-autoexit", "-loglevel", "quiet"});
    if (loops >= 2) argv.insert(argv.end(), {"-loop", std::to_string(loops)});
  } else if (name != "play" && name != "aplay" && name != "paplay") {
    // The program's word is already in argv, hence the skip of one; a blank player has no word to
    // skip.
    argv.insert(argv.end(), all.begin() + (all.empty() ? 0 : 1), all.end());
  }
  argv.push_back(file);
  return argv;
}

std::optional<SoundPlayer> play_sound(std::string_view player, std::string_view path,
                                      std::uint64_t repeats, const Logger& log) {
  if (!is_regular_file(std::string(path))) {
    log.error("audio file not found: {}", path);
    return std::nullopt;
  }
  const std::string name = player_program_name(player);
  const bool loops_itself = name == "mpv" || name == "ffplay";
  const std::uint64_t loops = loops_itself ? repeats : 1;
  auto child = ChildProcess::start(build_player_command(player, path, loops), kPlayerStart);
  if (!child) {
    log.error("failed to spawn player '{}': {}", player, child.error().message);
    return std::nullopt;
  }
  // The first run is already started: 3 repeats leave 2 with aplay and 0 with mpv. The test for 0
  // keeps 0 - 1 from wrapping to a huge count.
  return SoundPlayer{std::string(player), std::string(path), std::move(*child),
                     loops_itself || repeats == 0 ? 0 : repeats - 1};
}

// Between two runs this is false until poll_sound starts the next one.
bool sound_playing(SoundPlayer& sound) {
  return !sound.child.exited();
}

void poll_sound(SoundPlayer& sound) {
  // Asked first, so that a player that has ended is reaped at once.
  if (!sound.child.exited() || sound.repeats_left == 0) return;
  --sound.repeats_left;
  // One play per start, since the count is kept in repeats_left.
  auto next = ChildProcess::start(build_player_command(sound.player, sound.path, 1), kPlayerStart);
  if (next) sound.child = std::move(*next);
}

void stop_sound(SoundPlayer& sound) {
  sound.child.kill();
  // With repeats left, the next poll_sound would find the child ended and start the sound again.
  sound.repeats_left = 0;
}

}  // namespace quor::timer
