#pragma once
// The popup window of the dockapps: a top-level window of fixed size that
// the window manager manages (a dialog transient for the tile), placed above
// or below the tile on the RANDR monitor that holds it, shown and hidden by
// clicks, closed by Escape or by losing the focus.
//
// Programs that keep one popup for the whole run create it hidden at
// start-up (create_popup) and hand it to the dock loop, which shows, hides
// and redraws it. Programs whose popup is made at every opening beside the
// tile (quorCPU, quorNetwork, quorSystemInfo, quorBattery) keep a
// PopupBesideTile and give it their events first; quorTimer and
// quorClipDock use the same create/close calls and placement from their own
// event hooks.
#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/geometry.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/pixel_buffer.hpp"
#include "runtime/x11.hpp"

namespace quor {

struct PopupSpec {
  std::uint32_t width = 0;  // clamped to 1..32767 (X keeps sizes in 16 bits)
  std::uint32_t height = 0;
  std::string_view name{};                // WM_NAME: the program name as written
  std::uint32_t border_pixel = 0x004400;  // dark green; the pixel value 0xRRGGBB
  std::string_view window_type = "_NET_WM_WINDOW_TYPE_DIALOG";
  // Zero: a fixed size (minimum = maximum = the size). Otherwise the window
  // manager may resize it down to this minimum (quorClipDock's history).
  std::uint16_t min_width = 0;
  std::uint16_t min_height = 0;
  // Absent: centred above or below the tile (popup_position). A program
  // with a placement rule of its own (quorClipDock: beside the tile) passes
  // the place it chose.
  std::optional<PopupPlace> place{};
  // StructureNotify lets show_popup see the window become mapped.
  std::uint32_t event_mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE |
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY;
};

struct PopupWindow {
  // width x height in the server's byte order, zero-filled at the first
  // show (empty, 0 x 0, before it).
  PixelBuffer buffer;
  xcb_window_t window = 0;
  xcb_gcontext_t gc = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  bool visible = false;         // true only between a successful show and the next hide
  std::uint16_t min_width = 0;  // as in PopupSpec: 0 for a fixed size
  std::uint16_t min_height = 0;
  xcb_atom_t wm_protocols = 0;
  xcb_atom_t wm_delete_window = 0;
};

// Draws the popup's content into popup.buffer (clearing it first is the
// renderer's business). The caller of the renderer sends the buffer.
using PopupRender = std::function<Result<void>(PopupWindow&)>;

// Creates the window hidden, placed for the tile's current position.
Result<PopupWindow> create_popup(XConnection& x, xcb_window_t dock_window, const PopupSpec& spec);

struct ShowOptions {
  // The data dockapps grab the keyboard so that Escape reaches the popup
  // wherever the pointer is; quorTimer only focuses.
  bool grab_keyboard = true;
  bool take_focus = true;
  // How long to wait for the window manager to map the window, and to keep
  // retrying a grab that fails because the window is not viewable yet.
  int settle_ms = 1000;
};

// Places the popup beside the tile, maps it, draws and sends its content,
// and, once the window manager has mapped it (MapNotify), grabs the keyboard
// (retried while the window is not yet viewable) and takes the focus. A
// failed grab is not an error. `visible` is set only when rendering worked.
Result<void> show_popup(XConnection& x, PopupWindow& popup, xcb_window_t dock_window,
                        const PopupRender& render, const ShowOptions& options = {});

// Releases the grab and unmaps; nothing when the popup is hidden.
Result<void> hide_popup(XConnection& x, PopupWindow& popup);

// Renders and sends the content of a visible popup (Expose, a face redraw).
Result<void> redraw_popup(XConnection& x, PopupWindow& popup, const PopupRender& render);

// Hides when visible, then frees the GC and destroys the window.
Result<void> destroy_popup(XConnection& x, PopupWindow& popup);

// What an event means to a visible popup: a button press inside it, the
// window manager's close request for it, a key whose keysym is Escape
// (wherever the key event lands), or a FocusOut that is a real loss of
// focus. FocusOut caused by grabs (modes Grab and Ungrab) or reported for
// the pointer or an inferior is not.
bool is_popup_close_event(const PopupWindow& popup, const xcb_generic_event_t& event,
                          const KeyboardMap& keys);

// ---------------------------------------------------------------------------
// Placement.

// The active RANDR monitors in reply order (RRGetMonitors); empty when the
// extension is missing or too old, or the request fails.
std::vector<MonitorRect> query_monitors(XConnection& x);

// place_popup on the monitor that holds the tile.
PopupPlace popup_position(XConnection& x, const RootGeometry& tile, std::uint16_t popup_width,
                          std::uint16_t popup_height);

// The X pixel value (0xRRGGBB on the 24/32-bit visuals the dockapps require)
// of a packed colour: for window borders.
constexpr std::uint32_t x_pixel(std::uint32_t packed) {
  return std::uint32_t{red_of(packed)} << 16 | std::uint32_t{green_of(packed)} << 8 |
         blue_of(packed);
}

// ---------------------------------------------------------------------------
// A popup made at every opening, beside the tile.
//
// The window is a dialog transient for the tile with a 1-pixel border in the
// program's dim colour, sized by the program at each opening; the keyboard
// is not grabbed and the focus is not taken, so Escape and a focus loss
// reach it only when the window manager gives it the focus. Any button
// inside it, its close request, Escape or a real focus loss close it, and
// closing destroys the window. The program hands every event to
// take_event() first (a DockHooks::on_event):
//
//   PopupBesideTile popup;
//   const PopupRender render = [&](PopupWindow& p) -> Result<void> { draw(p.buffer); return {}; };
//   hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& e) {
//     return popup.take_event(loop.x(), e, loop.keys(), render);
//   };
//   // button 1 on the tile:
//   popup.toggle(loop.x(), loop.dock().window, {.width = w, .height = h, ...}, render);
struct BesidePopupSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string_view name{};        // WM_NAME: the program name as written
  std::uint32_t border_colour{};  // packed (pack_rgb): the dim colour
  // Absent: place_beside_tile on the tile's monitor. A program whose size
  // or place depends on the monitor (quorSolarSystem) measures with
  // tile_on_monitor and passes the place it chose.
  std::optional<PopupPlace> place{};
};

// The tile's root geometry and the RANDR monitor that holds its centre (the
// whole screen without RANDR), as a popup beside the tile is placed by.
struct TileOnMonitor {
  RootGeometry tile;
  MonitorRect monitor;
};
Result<TileOnMonitor> tile_on_monitor(XConnection& x, xcb_window_t dock_window);

class PopupBesideTile {
 public:
  bool is_open() const { return popup_.has_value(); }
  // The open popup's window, or null.
  const PopupWindow* window() const { return popup_ ? &*popup_ : nullptr; }

  // Places a new window beside the tile on the monitor that holds it (the
  // whole screen without RANDR), maps it, draws and sends its content. An
  // open popup is closed first.
  Result<void> open(XConnection& x, xcb_window_t dock_window, const BesidePopupSpec& spec,
                    const PopupRender& render);
  // Frees its GC and destroys its window; nothing when closed.
  Result<void> close(XConnection& x);
  // close() when open, else open().
  Result<void> toggle(XConnection& x, xcb_window_t dock_window, const BesidePopupSpec& spec,
                      const PopupRender& render);
  // Draws and sends the open popup's content; nothing when closed.
  Result<void> redraw(XConnection& x, const PopupRender& render);

  // The events that belong to the open popup: a close event
  // (is_popup_close_event) closes it, an Expose of it with count 0 redraws
  // it, its DestroyNotify (someone else destroyed it) forgets it without a
  // request. Returns whether the event was the popup's; other events are
  // left for the dock loop.
  Result<bool> take_event(XConnection& x, const xcb_generic_event_t& event, const KeyboardMap& keys,
                          const PopupRender& render);

 private:
  std::optional<PopupWindow> popup_;
};

}  // namespace quor
