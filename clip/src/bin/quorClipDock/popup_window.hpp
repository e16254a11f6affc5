#pragma once
// The history popup's window: a utility window transient for the tile,
// placed beside it on the RANDR monitor that holds it (the whole screen
// without RANDR), made anew at every opening and destroyed at closing. The
// window manager may resize it (down to 280 x 76); the rows follow.
#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/bin/quorClipDock/face.hpp"
#include "clip/src/bin/quorClipDock/history_popup.hpp"
#include "runtime/error.hpp"
#include "runtime/font.hpp"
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
                                     const FaceColours& colours);

// Draws the whole popup and sends it with one PutImage.
Result<void> redraw_history_popup(XConnection& x, OpenPopup& popup, const Font& font,
                                  const DockState& state, const FaceColours& colours);

// A new size from the window manager: the buffer and the visible rows
// follow, the scroll stays within the items.
void resize_history_popup(XConnection& x, OpenPopup& popup, std::uint16_t width,
                          std::uint16_t height, std::size_t item_count);

// Frees the GC, destroys the window and flushes.
Result<void> close_history_popup(XConnection& x, OpenPopup& popup);

}  // namespace quor::clipdock
