#pragma once
// Key presses in the two popups: the keycode and modifier state of an X key
// press become the few keys the fields and buttons understand, read from
// the keyboard map's plain and shifted columns (Shift, and Caps Lock for
// letters). Pure: the map is fetched once by the dock loop.
#include <cstdint>

#include "runtime/keyboard.hpp"

namespace quor::timer {

struct PopupKey {
  enum class Kind : std::uint8_t {
    Character,  // `ch`, 0x20 to 0x7E
    Backspace,
    Delete,
    Left,
    Right,
    Home,
    End,
    Tab,
    BackTab,
    Enter,
    Escape,
    Other,
  };
  Kind kind = Kind::Other;
  char ch = 0;

  friend bool operator==(const PopupKey&, const PopupKey&) = default;
};

inline constexpr std::uint16_t kShiftMask = 1;  // bit 0 of the key event's state
inline constexpr std::uint16_t kLockMask = 2;   // bit 1: Caps Lock

PopupKey translate_key(const KeyboardMap& keys, std::uint8_t keycode, std::uint16_t state);

}  // namespace quor::timer
