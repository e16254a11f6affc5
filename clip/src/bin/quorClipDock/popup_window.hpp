#pragma once
// The history popup's window: a utility window transient for the tile,
// placed beside it on the RANDR monitor that holds it (the whole screen
// without RANDR), made anew at every opening and destroyed at closing. The
// window manager may resize it (down to 280 x 76); the rows follow.
#include <cstdint>
#include <variant>

#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/bin/quorClipDock/face.hpp"
#include "clip/src/bin/quorClipDock/history_popup.hpp"
#include "runtime/error.hpp"
#include "runtime/font.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/popup.hpp"
#include "runtime/x11.hpp"

namespace quor::clipdock {

struct OpenPopup {
  HistoryPopup view;
  PopupWindow window;  // the window, its GC and its pixel buffer
};

// Sizes, places, creates, maps and draws the popup once.
Result<OpenPopup> open_history_popup(XConnection& x, xcb_window_t dock_window, const Font& font,
                                     const DockState& state, std::uint64_t popup_items,
                                     const Palette& palette);

// Draws the whole popup and sends it with one PutImage.
Result<void> redraw_history_popup(XConnection& x, OpenPopup& popup, const Font& font,
                                  const DockState& state, const Palette& palette);

// A new size from the window manager: the buffer and the visible rows
// follow, the scroll stays within the items.
void resize_history_popup(XConnection& x, OpenPopup& popup, std::uint16_t width,
                          std::uint16_t height, std::size_t item_count);

// Frees the GC, destroys the window and flushes.
Result<void> close_history_popup(XConnection& x, OpenPopup& popup);

// What an X event asks of the open popup.
namespace popup_event {
struct Scroll {
  int rows = 0;  // -1: one row up (wheel up), +1: one row down
};
struct Click {
  std::int16_t x = 0;
  std::uint16_t y = 0;
};
struct Resize {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};
struct Redraw {};
struct Close {};      // close request, Escape or a real loss of focus
struct Destroyed {};  // the window is gone already
struct Nothing {};    // the popup's own event, with nothing to do
}  // namespace popup_event

// Null (std::monostate) when the event is not the popup's, and the tile's
// dispatch should see it.
using PopupEvent = std::variant<std::monostate, popup_event::Scroll, popup_event::Click,
                                popup_event::Resize, popup_event::Redraw, popup_event::Close,
                                popup_event::Destroyed, popup_event::Nothing>;

PopupEvent read_popup_event(const OpenPopup& popup, const xcb_generic_event_t& event,
                            const KeyboardMap& keys);

// One row up or down, within the items.
void scroll_history_popup(OpenPopup& popup, int rows, std::size_t item_count);

}  // namespace quor::clipdock
