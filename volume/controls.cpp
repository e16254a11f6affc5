/*
 * Turns a key into the button it stands for, and a button or bar region into a mixer command. Keys
 * and hit tests both yield a FaceRegion, so act_on treats them alike. Nothing is kept between
 * calls: the level comes in as an argument and the newly set one goes back to the caller.
 */
#include "volume/controls.hpp"

#include "runtime/keyboard.hpp"

namespace quor::volume {

std::optional<FaceRegion> key_region(std::uint32_t keysym, bool mic_button) {
  switch (keysym) {
    case kKeysymPlus:
    case kKeysymEqual:
    case kKeysymKpAdd:
    case kKeysymUp:
    case kKeysymRight:
    case kKeysymAudioRaiseVolume:
      return FaceRegion{FaceRegion::Plus};
    case kKeysymMinus:
    case kKeysymKpSubtract:
    case kKeysymDown:
    case kKeysymLeft:
    case kKeysymAudioLowerVolume:
      return FaceRegion{FaceRegion::Minus};
    case kKeysymSpace:
    case kKeysymM:
    case kKeysymReturn:
    case kKeysymKpEnter:
    case kKeysymAudioMute:
      return FaceRegion{FaceRegion::Mute};
    case kKeysymC:
    case kKeysymAudioMicMute:
      if (mic_button) return FaceRegion{FaceRegion::Mic};
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::optional<std::uint32_t> act_on(const Mixer& mixer, FaceRegion region,
                                    std::optional<std::uint32_t> level, std::uint32_t step,
                                    std::uint32_t max, const RunFn& run) {
  // Signed, because negating the unsigned step for Minus would wrap to a huge value.
  const auto delta = static_cast<std::int32_t>(step);
  switch (region.kind) {
    case FaceRegion::Plus:
      return step_volume(mixer, level, delta, max, run);
    case FaceRegion::Minus:
      return step_volume(mixer, level, -delta, max, run);
    case FaceRegion::Mute:
      // An empty toggle command is skipped. A toggle sets no level, so there is none to return.
      if (!mixer.mute_toggle.empty()) run(mixer.mute_toggle, ChangeKind::each);
      return std::nullopt;
    case FaceRegion::Mic:
      if (!mixer.mic_mute_toggle.empty()) run(mixer.mic_mute_toggle, ChangeKind::each);
      return std::nullopt;
    case FaceRegion::Bar:
      return set_volume_level(mixer.set_volume, region.level, max, run);
  }
  return std::nullopt;
}

}  // namespace quor::volume
