#pragma once
// quorWebCam's settings: the shared dockapp keys plus the snapshot, the
// stream, the label, the stale age, the check interval, the viewer and the
// player, in one table that drives the loader, the command-line overrides,
// the annotated file and the wizard. One tile watches one camera; with
// --camera NAME the settings are NAME.config beside the usual config.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/paths.hpp"
#include "runtime/settings.hpp"

namespace quor::webcam {

struct WebCamConfig : DockConfig {
  // The snapshot file ("~/" expanded). Read once at start-up: a reload does
  // not change the file watched.
  std::optional<std::string> image;
  // The live stream a right click opens in the player.
  std::optional<std::string> url;
  // Drawn along the bottom; unset: see display_label.
  std::optional<std::string> label;
  // Seconds after its modification from which a snapshot is shown stale;
  // 0 makes every snapshot stale.
  std::uint64_t stale_after = 600;
  // Seconds between looks at the snapshot file (never 0).
  std::uint64_t interval = 3;
  // Shell words of the programs the clicks open; unset means the first
  // installed of the known ones.
  std::optional<std::string> viewer;
  std::optional<std::string> player;
};

// The table; the detectors give the wizard's " [auto: …]" hints.
settings::Table<WebCamConfig> make_webcam_settings(
    std::function<std::optional<std::string>()> detect_viewer,
    std::function<std::optional<std::string>()> detect_player);

// The table with the real viewer and player searches.
const settings::Table<WebCamConfig>& webcam_settings();

// The value of the first --camera (arg_value) with every '/' written '_':
// the camera's name in file names. Absent without one.
std::optional<std::string> camera_file_name(std::span<const std::string> args);

// Where the capture script run by quorData leaves a camera's latest
// snapshot: <data home>/quorWebCam/<camera>-latest.jpg (data_home); absent
// without a data home.
std::optional<std::filesystem::path> default_snapshot_path(std::string_view camera,
                                                           const PathEnv& env);

// The file this tile watches: `image`, else the camera's default snapshot;
// absent when neither gives one.
std::optional<std::filesystem::path> snapshot_path(const WebCamConfig& config,
                                                   std::span<const std::string> args,
                                                   const PathEnv& env);

// The text along the bottom: `label`, else the camera's file name, else the
// image's file name without its extension and any trailing "-latest" (empty
// when that is not valid UTF-8), else nothing.
std::string display_label(const WebCamConfig& config, std::span<const std::string> args);

}  // namespace quor::webcam
