#pragma once
// What the buttons, the bar and the keys of quorVolume do to the mixer. Pure
// but for the commands, which go through a RunFn (the tile's changes in the
// program, a recorder in tests).
#include <cstdint>
#include <optional>

#include "volume/face.hpp"
#include "volume/mixer.hpp"

namespace quor::volume {

// The button a key stands for, by the first keysym of its keycode:
// + = KP_Add Up Right XF86AudioRaiseVolume are Plus; - KP_Subtract Down
// Left XF86AudioLowerVolume Minus; space m Return KP_Enter XF86AudioMute
// Mute; c and XF86AudioMicMute Mic, only with the mic button.
std::optional<FaceRegion> key_region(std::uint32_t keysym, bool mic_button);

// Runs the region's change: a step of `step` up or down from `level`, the
// mute toggles, or the bar's level. Returns the level set, when one was,
// for the next change to start from until the next reading.
std::optional<std::uint32_t> act_on(const Mixer& mixer, FaceRegion region,
                                    std::optional<std::uint32_t> level, std::uint32_t step,
                                    std::uint32_t max, const RunFn& run);

}  // namespace quor::volume
