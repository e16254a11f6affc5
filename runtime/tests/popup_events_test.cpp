/*
 * Checks which X events make is_popup_close_event say that an open popup should close. Events are
 * filled in by hand and passed with a PopupWindow and a KeyboardMap that are also built here, so
 * the decision is tested without a server connection. Each table changes one property of a closing
 * event at a time, such as its window, mode or format, to show that the property matters.
 */
#include <gtest/gtest.h>

#include "runtime/popup.hpp"

namespace quor {
namespace {

constexpr xcb_window_t kPopup = 0x200001;
constexpr xcb_window_t kOther = 0x300001;
constexpr xcb_atom_t kProtocols = 300;
constexpr xcb_atom_t kDelete = 301;

// Sets the fields the decision is compared against; the window and atom numbers are arbitrary but
// must differ from each other and from the 999 used as a foreign atom.
PopupWindow visible_popup() {
  PopupWindow popup;
  popup.window = kPopup;
  popup.visible = true;
  popup.wm_protocols = kProtocols;
  popup.wm_delete_window = kDelete;
  return popup;
}

// A keyboard whose Escape is not on keycode 9: keycode 9 is "a", 20 is
// Escape.
KeyboardMap keyboard() {
  // The table covers 20 keycodes, 8 to 27, with two keysyms each, so keycode k starts at index (k
  // - 8) * 2: 2 for keycode 9 and 24 for keycode 20.
  KeyboardMap map;
  map.min_keycode = 8;
  map.keysyms_per_keycode = 2;
  map.keysyms.assign(2 * 20, 0);
  map.keysyms[(9 - 8) * 2] = 'a';
  map.keysyms[(9 - 8) * 2 + 1] = 'A';
  map.keysyms[(20 - 8) * 2] = kKeysymEscape;
  return map;
}

// XCB events share their leading response_type, which tells the receiver what to cast back to. The
// result refers to e itself, so e must outlive its use.
template <typename Event>
const xcb_generic_event_t& generic(const Event& e) {
  return reinterpret_cast<const xcb_generic_event_t&>(e);
}

xcb_focus_out_event_t focus_out(xcb_window_t window, std::uint8_t mode, std::uint8_t detail) {
  xcb_focus_out_event_t e{};
  e.response_type = XCB_FOCUS_OUT;
  e.event = window;
  e.mode = mode;
  e.detail = detail;
  return e;
}

TEST(PopupEvents, FocusLossClosesButGrabsDoNot) {
  const PopupWindow popup = visible_popup();
  const KeyboardMap keys = keyboard();
  struct Case {
    xcb_window_t window;
    std::uint8_t mode, detail;
    bool closes;
  };
  // A grab or ungrab, such as a window manager's key binding, reports a focus loss that is only
  // temporary, whereas WHILE_GRABBED is a real change made during a grab. INFERIOR means the focus
  // went to a child of the popup.
  const Case cases[] = {
      {kPopup, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_NONLINEAR, true},
      {kPopup, XCB_NOTIFY_MODE_WHILE_GRABBED, XCB_NOTIFY_DETAIL_ANCESTOR, true},
      {kPopup, XCB_NOTIFY_MODE_GRAB, XCB_NOTIFY_DETAIL_NONLINEAR, false},
      {kPopup, XCB_NOTIFY_MODE_UNGRAB, XCB_NOTIFY_DETAIL_NONLINEAR, false},
      {kPopup, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_POINTER, false},
      {kPopup, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_INFERIOR, false},
      {kOther, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_NONLINEAR, false},
  };
  for (const Case& c : cases) {
    const auto e = focus_out(c.window, c.mode, c.detail);
    EXPECT_EQ(is_popup_close_event(popup, generic(e), keys), c.closes)
        << "mode " << int{c.mode} << " detail " << int{c.detail};
  }
}

TEST(PopupEvents, EscapeIsAKeysymNotAKeycode) {
  const PopupWindow popup = visible_popup();
  const KeyboardMap keys = keyboard();
  // Keycode 7 lies below min_keycode and would give index -2; 200 would give 384 in a table of 40.
  // Both must count as no key rather than be looked up.
  for (const auto& [keycode, closes] :
       {std::pair{20, true}, {9, false}, {7, false}, {200, false}}) {
    xcb_key_press_event_t e{};
    e.response_type = XCB_KEY_PRESS;
    e.event = kOther;  // wherever the key lands
    e.detail = static_cast<xcb_keycode_t>(keycode);
    EXPECT_EQ(is_popup_close_event(popup, generic(e), keys), closes) << keycode;
  }
}

TEST(PopupEvents, ClicksInsideAndTheCloseRequest) {
  const PopupWindow popup = visible_popup();
  const KeyboardMap keys = keyboard();
  // Buttons 4 and 5 are the wheel, which closes the popup like any other press on it.
  for (std::uint8_t button : {1, 3, 4, 5}) {
    xcb_button_press_event_t press{};
    press.response_type = XCB_BUTTON_PRESS;
    press.event = kPopup;
    press.detail = button;
    EXPECT_TRUE(is_popup_close_event(popup, generic(press), keys)) << int{button};
    press.event = kOther;
    EXPECT_FALSE(is_popup_close_event(popup, generic(press), keys)) << int{button};
  }
  struct Case {
    xcb_window_t window;
    xcb_atom_t type;
    std::uint8_t format;
    xcb_atom_t data;
    bool closes;
  };
  const Case cases[] = {
      {kPopup, kProtocols, 32, kDelete, true},
      {kPopup, 999, 32, kDelete, false},  // another message carrying the atom
      {kPopup, kProtocols, 8, kDelete, false},
      {kPopup, kProtocols, 32, 999, false},
      {kOther, kProtocols, 32, kDelete, false},
  };
  for (const Case& c : cases) {
    xcb_client_message_event_t m{};
    // The server sets the top bit on events sent by clients, so the type has to be masked before
    // it is compared.
    m.response_type = XCB_CLIENT_MESSAGE | 0x80;  // sent with SendEvent
    m.window = c.window;
    m.type = c.type;
    m.format = c.format;
    m.data.data32[0] = c.data;
    EXPECT_EQ(is_popup_close_event(popup, generic(m), keys), c.closes);
  }
}

TEST(PopupEvents, AHiddenPopupIgnoresEverything) {
  PopupWindow popup = visible_popup();
  // Both events below would close a visible popup, so the false results come from this flag alone.
  popup.visible = false;
  const KeyboardMap keys = keyboard();
  xcb_key_press_event_t key{};
  key.response_type = XCB_KEY_PRESS;
  key.detail = 20;
  const auto focus = focus_out(kPopup, XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_NONLINEAR);
  EXPECT_FALSE(is_popup_close_event(popup, generic(key), keys));
  EXPECT_FALSE(is_popup_close_event(popup, generic(focus), keys));
}

}  // namespace
}  // namespace quor
