#pragma once
// Key presses as keysyms. Keycodes differ between keyboards and servers
// (Escape is 9 on most PC keyboards, not on every server), so programs look
// at the keysym of the key's first column, fetched once at start-up.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "runtime/error.hpp"

namespace quor {

class XConnection;

inline constexpr std::uint32_t kKeysymEscape = 0xff1b;
inline constexpr std::uint32_t kKeysymReturn = 0xff0d;
inline constexpr std::uint32_t kKeysymKpEnter = 0xff8d;
inline constexpr std::uint32_t kKeysymBackspace = 0xff08;
inline constexpr std::uint32_t kKeysymLeft = 0xff51;
inline constexpr std::uint32_t kKeysymUp = 0xff52;
inline constexpr std::uint32_t kKeysymRight = 0xff53;
inline constexpr std::uint32_t kKeysymDown = 0xff54;
inline constexpr std::uint32_t kKeysymSpace = 0x20;
inline constexpr std::uint32_t kKeysymPlus = 0x2b;
inline constexpr std::uint32_t kKeysymMinus = 0x2d;
inline constexpr std::uint32_t kKeysymEqual = 0x3d;
inline constexpr std::uint32_t kKeysymC = 0x63;  // the lower-case letters
inline constexpr std::uint32_t kKeysymM = 0x6d;
inline constexpr std::uint32_t kKeysymKpAdd = 0xffab;
inline constexpr std::uint32_t kKeysymKpSubtract = 0xffad;
// The multimedia keys of most keyboards (XF86keysym.h).
inline constexpr std::uint32_t kKeysymAudioLowerVolume = 0x1008ff11;
inline constexpr std::uint32_t kKeysymAudioMute = 0x1008ff12;
inline constexpr std::uint32_t kKeysymAudioRaiseVolume = 0x1008ff13;
inline constexpr std::uint32_t kKeysymAudioMicMute = 0x1008ffb2;
inline constexpr std::uint32_t kKeysymHome = 0xff50;
inline constexpr std::uint32_t kKeysymEnd = 0xff57;
inline constexpr std::uint32_t kKeysymDelete = 0xffff;
inline constexpr std::uint32_t kKeysymTab = 0xff09;
inline constexpr std::uint32_t kKeysymIsoLeftTab = 0xfe20;  // Shift+Tab on most layouts

struct KeyboardMap {
  // keysyms_per_keycode entries per keycode, from min_keycode upwards.
  std::vector<std::uint32_t> keysyms;
  std::uint8_t min_keycode = 0;
  std::uint8_t keysyms_per_keycode = 0;

  // The keysym at column `column` of the keycode; none below min_keycode,
  // past the end of the list, or NoSymbol. Column 0 is the unshifted keysym,
  // the one the programs act on; no modifier or group is applied.
  std::optional<std::uint32_t> keysym(std::uint8_t keycode, std::uint8_t column = 0) const;
  // True when the keycode's first keysym is `keysym`.
  bool is(std::uint8_t keycode, std::uint32_t keysym) const {
    return this->keysym(keycode) == keysym;
  }
};

// One GetKeyboardMapping for min_keycode..max_keycode of the set-up (a count
// of 1 when max < min). A connection error, an error reply or a reply shorter
// than it announces is an error; never a partial map.
Result<KeyboardMap> load_keyboard_map(XConnection& x);

}  // namespace quor
