#pragma once
// quorTimer's settings: the shared dockapp keys plus the level preset, the
// sound files, the repeat count of critical sounds and the player, in one
// table that drives the loader, the overrides, the option check, the
// annotated file, the usage text and the wizard.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/paths.hpp"
#include "runtime/settings.hpp"
#include "timer/timer.hpp"

namespace quor::timer {

struct TimerConfig : DockConfig {
  Importance importance = Importance::Normal;  // the level the set-timer popup starts with
  std::optional<std::string> low_audio;
  std::optional<std::string> default_audio;
  std::optional<std::string> critical_audio;
  std::uint64_t critical_loop_count = 3;  // 1 to 2^32 - 1
  // A player command; may hold arguments and a "{}" for the quoted path.
  std::optional<std::string> player;
};

inline constexpr std::uint64_t kMaxLoopCount = 4294967295u;

// quorTimer in $XDG_CONFIG_HOME (set and not empty), else in $HOME/.config;
// none without either. Its sounds/ directory holds the sound files.
std::optional<std::filesystem::path> timer_config_dir(const PathEnv& env = PathEnv::from_process());

// The table with the player the wizard shows as found (" [auto: {}]")
// coming from `detect_player`.
settings::Table<TimerConfig> make_timer_settings(
    std::function<std::optional<std::string>()> detect_player);
// The program's table, with the real player detection.
const settings::Table<TimerConfig>& timer_settings();

}  // namespace quor::timer
