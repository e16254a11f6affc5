#pragma once
// The image viewers the picture dockapps open a picture in, and the video
// players quorWebCam opens a stream in, when none is set: the first of these
// that is installed, looked for afresh at each use (a click, the wizard's
// hint).
#include <optional>
#include <string>
#include <string_view>

#include "runtime/process.hpp"

namespace quor {

inline constexpr std::string_view kImageViewers[] = {
    "feh", "imv", "eog", "eom", "ristretto", "gpicview", "xdg-open",
};

inline std::optional<std::string> find_image_viewer() {
  return first_installed(kImageViewers);
}

inline constexpr std::string_view kVideoPlayers[] = {"mpv", "ffplay", "vlc", "mplayer"};

inline std::optional<std::string> find_video_player() {
  return first_installed(kVideoPlayers);
}

}  // namespace quor
