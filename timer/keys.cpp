/*
 * Picks one keysym from the keycode's plain and shifted columns, then maps it to a named key, a
 * printable character or Other.
 */
#include "timer/keys.hpp"

namespace quor::timer {

PopupKey translate_key(const KeyboardMap& keys, std::uint8_t keycode, std::uint16_t state) {
  using Kind = PopupKey::Kind;
  const std::uint32_t plain = keys.keysym(keycode, 0).value_or(0);
  // A one-column map or an empty shifted entry falls back to the plain keysym.
  const std::uint32_t shifted =
      keys.keysyms_per_keycode >= 2 ? keys.keysym(keycode, 1).value_or(plain) : plain;
  bool shift = (state & kShiftMask) != 0;
  // Caps Lock turns letters only: digits and punctuation keep their column.
  if (plain >= 'a' && plain <= 'z' && shifted >= 'A' && shifted <= 'Z')
    shift = shift != ((state & kLockMask) != 0);
  std::uint32_t keysym = shift ? shifted : plain;
  // A zero shifted entry means no symbol, so Shift with such a key still gives its plain meaning.
  if (keysym == 0) keysym = plain;
  switch (keysym) {
    case kKeysymBackspace:
      return {Kind::Backspace};
    case kKeysymDelete:
      return {Kind::Delete};
    case kKeysymLeft:
      return {Kind::Left};
    case kKeysymRight:
      return {Kind::Right};
    case kKeysymHome:
      return {Kind::Home};
    case kKeysymEnd:
      return {Kind::End};
    case kKeysymTab:
      return {(state & kShiftMask) != 0 ? Kind::BackTab : Kind::Tab};
    case kKeysymIsoLeftTab:
      return {Kind::BackTab};
    case kKeysymReturn:
    case kKeysymKpEnter:
      return {Kind::Enter};
    case kKeysymEscape:
      return {Kind::Escape};
    default:
      break;
  }
  // Keysyms in this range equal their ASCII codes, so the cast loses nothing: 0x41 becomes 'A'.
  if (keysym >= 0x20 && keysym <= 0x7e) return {Kind::Character, static_cast<char>(keysym)};
  return {Kind::Other};
}

}  // namespace quor::timer
