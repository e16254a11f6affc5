#pragma once
// quorClipDock's settings: the shared dockapp keys it uses (no click
// commands, no label) and its own socket_path, popup_items and
// auto_start_daemon, in one table that drives the loader and the
// command-line overrides. The program writes no template and runs no
// wizard, and it ignores arguments it does not know.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/paths.hpp"
#include "runtime/settings.hpp"

namespace quor::clipdock {

struct ClipDockConfig : DockConfig {
  // The daemon's socket; absent: the family's default path.
  std::optional<std::string> socket_path;
  // Rows of the history popup; 0: one per item.
  std::uint64_t popup_items = 0;
  bool auto_start_daemon = true;
};

inline constexpr std::uint64_t kMaxPopupItems = 50;

const settings::Table<ClipDockConfig>& clipdock_settings();

// The help text, one entry per line.
std::span<const std::string_view> clipdock_usage();

// The settings file for this command line and environment: --config, else
// under XDG_CONFIG_HOME, else under HOME/.config, else /tmp/.config.
std::filesystem::path clipdock_config_path(std::span<const std::string> args,
                                           const PathEnv& env = PathEnv::from_process());

// The file at the resolved path over the defaults; never fails, says nothing.
ClipDockConfig load_clipdock_config(std::span<const std::string> args,
                                    const PathEnv& env = PathEnv::from_process());

// --background, --verbose and --quiet anywhere switch their flag on; then
// --theme, --size, --font and --socket take the argument after them, a later
// one winning. The value is not skipped: it is looked at as an option too.
void apply_clipdock_cli_settings(ClipDockConfig& config, std::span<const std::string> args);

}  // namespace quor::clipdock
