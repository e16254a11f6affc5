// Key presses in the popups: the plain and shifted columns, Shift and Caps
// Lock, the Tab keys, and keycodes the map does not hold.
#include "timer/keys.hpp"

#include <gtest/gtest.h>

namespace quor::timer {
namespace {

using K = PopupKey::Kind;

KeyboardMap sample_map() {
  KeyboardMap map;
  map.min_keycode = 8;
  map.keysyms_per_keycode = 2;
  map.keysyms = {
      'a',    'A',     // 8
      '1',    '!',     // 9
      0xff09, 0xfe20,  // 10 Tab / ISO_Left_Tab
      0xff09, 0,       // 11 Tab alone
      0xff0d, 0,       // 12 Return
      0xff50, 0,       // 13 Home
      0,      0,       // 14 nothing
      0xe9,   0xc9,    // 15 eacute / Eacute
      0xff52, 0,       // 16 Up
      0xff8d, 0,       // 17 KP_Enter
      0xffff, 0,       // 18 Delete
      0xff57, 0,       // 19 End
      0xff08, 0,       // 20 BackSpace
      0xff1b, 0,       // 21 Escape
      ' ',    0,       // 22 space
      0xff51, 0xff53,  // 23 Left / Right (odd, but columns are columns)
  };
  return map;
}

TEST(TimerKeys, Translation) {
  const KeyboardMap map = sample_map();
  constexpr std::uint16_t shift = kShiftMask, lock = kLockMask;
  struct Case {
    std::uint8_t keycode;
    std::uint16_t state;
    PopupKey key;
  };
  const Case cases[] = {
      {8, 0, {K::Character, 'a'}},
      {8, shift, {K::Character, 'A'}},
      {8, lock, {K::Character, 'A'}},
      {8, shift | lock, {K::Character, 'a'}},
      {9, lock, {K::Character, '1'}},  // Caps Lock leaves digits alone
      {9, shift, {K::Character, '!'}},
      {9, shift | lock, {K::Character, '!'}},
      {10, 0, {K::Tab}},
      {10, shift, {K::BackTab}},
      {11, shift, {K::BackTab}},  // no ISO_Left_Tab on this key
      {12, 0, {K::Enter}},
      {17, shift, {K::Enter}},
      {13, 0, {K::Home}},
      {19, 0, {K::End}},
      {18, 0, {K::Delete}},
      {20, 0, {K::Backspace}},
      {21, 0, {K::Escape}},
      {22, shift, {K::Character, ' '}},
      {23, 0, {K::Left}},
      {23, shift, {K::Right}},
      {16, 0, {K::Other}},
      {15, 0, {K::Other}},  // not ASCII
      {14, 0, {K::Other}},
      {7, 0, {K::Other}},    // below the map
      {200, 0, {K::Other}},  // past its end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << int(c.keycode) << " state " << c.state);
    EXPECT_EQ(translate_key(map, c.keycode, c.state), c.key);
  }
  // One column per keycode: the plain keysym serves shifted too.
  KeyboardMap narrow;
  narrow.min_keycode = 8;
  narrow.keysyms_per_keycode = 1;
  narrow.keysyms = {'q'};
  EXPECT_EQ(translate_key(narrow, 8, shift), (PopupKey{K::Character, 'q'}));
}

}  // namespace
}  // namespace quor::timer
