/*
 * Starts an outside program for a click, searching for one only if the settings name none; when
 * nothing is found the click ends with a logged error.
 */
#include "webcam/launch.hpp"

#include "runtime/process.hpp"
#include "runtime/utf8.hpp"
#include "runtime/viewer.hpp"

namespace quor::webcam {

void show_in_viewer(const WebCamConfig& config, const std::filesystem::path& snapshot,
                    const Logger& log) {
  const auto viewer = config.viewer ? config.viewer : find_image_viewer();
  if (!viewer) {
    log.error("no image viewer found (set viewer = ...)");
    return;
  }
  spawn_program_with_arg(*viewer, utf8_lossy(snapshot.string()));
}

void play_stream(const WebCamConfig& config, const Logger& log) {
  // Tested before the player search, so a missing address is reported even where no player is
  // installed.
  if (!config.url) {
    log.error("no stream url configured (set url = ...)");
    return;
  }
  const auto player = config.player ? config.player : find_video_player();
  if (!player) {
    log.error("no video player found (set player = ...)");
    return;
  }
  spawn_program_with_arg(*player, *config.url);
}

}  // namespace quor::webcam
