#pragma once
// The alert's sound: which player and which file, the player's command
// line, and the one player child the program keeps (started at expiry,
// started again for the repeats of a critical sound, stopped by Stop Sound,
// Dismiss, a cancel and every way the program ends).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "timer/settings.hpp"

namespace quor::timer {

inline constexpr std::array<std::string_view, 5> kPlayers{"mpv", "ffplay", "paplay", "aplay",
                                                          "play"};

// The first of kPlayers that a directory of `path_variable` (PATH: ':'
// separated, an empty entry is the current directory) holds as a regular
// file the user may execute; the bare name. None without PATH.
std::optional<std::string> detect_player(const std::optional<std::string>& path_variable);
// With the process's PATH.
std::optional<std::string> detect_player();

// The file names tried in <config dir>/sounds/ for a level, in order.
std::span<const std::string_view> sound_candidates(Importance level);

// The level's configured file (low_audio, default_audio, critical_audio),
// answered as set; else the first candidate in `config_dir`/sounds that is
// a regular file; else none.
std::optional<std::string> find_sound_file(const TimerConfig& config, Importance level,
                                           const std::optional<std::filesystem::path>& config_dir);

// The program a player command starts: its first word, of a path its file
// name ("/usr/bin/mpv -q" gives "mpv").
std::string player_program_name(std::string_view player);

// The argument vector that plays `path` with `player`. A command holding
// "{}" is a shell template run by `sh -c`, each "{}" (with quotes written
// around it, if any) replaced by the single-quoted path; otherwise the
// player's program with the arguments its name calls for and the path last.
// A path beginning with "-" is passed as "./-..." so that no player takes
// it for an option. `loops` of 2 or more asks mpv and ffplay to repeat.
std::vector<std::string> build_player_command(std::string_view player, std::string_view path,
                                              std::uint64_t loops);

struct SoundPlayer {
  std::string player;  // the command, kept for the repeats
  std::string path;
  ChildProcess child;
  std::uint64_t repeats_left = 0;  // starts still to come after this one ends
};

// Starts `player` on `path`, played `repeats` times in all (mpv and ffplay
// loop by themselves; other players are started again by poll_sound). A
// missing file prints "audio file not found: {}", a player that cannot
// start "failed to spawn player '{}': {}"; both answer none.
std::optional<SoundPlayer> play_sound(std::string_view player, std::string_view path,
                                      std::uint64_t repeats, const Logger& log);
// True while the child runs.
bool sound_playing(SoundPlayer& sound);
// Starts the next repeat once the child has ended and repeats are left. A
// repeat that cannot start is tried again at the next poll.
void poll_sound(SoundPlayer& sound);
// Kills the child with its process group, reaps it, and drops the repeats.
void stop_sound(SoundPlayer& sound);

}  // namespace quor::timer
