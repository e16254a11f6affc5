#pragma once
// The default left and right clicks: the snapshot in an image viewer, the
// live stream in a video player. The program is the setting (shell words),
// else the first installed of the known ones, looked for at each click; the
// path or address reaches it as one argument whatever it holds.
#include <filesystem>

#include "runtime/log.hpp"
#include "webcam/settings.hpp"

namespace quor::webcam {

void show_in_viewer(const WebCamConfig& config, const std::filesystem::path& snapshot,
                    const Logger& log);

void play_stream(const WebCamConfig& config, const Logger& log);

}  // namespace quor::webcam
