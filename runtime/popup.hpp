#pragma once
// The popup window of the dockapps: a top-level window of fixed size that
// the window manager manages (a dialog transient for the tile), placed above
// or below the tile on the RANDR monitor that holds it, shown and hidden by
// clicks, closed by Escape or by losing the focus. It is placed by what the
// screen shows of it, the window manager's frame included: wholly on the
// monitor, never larger than it, and not over the tile.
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

// Where a popup goes for its content size and the frame round it (the
// rules of runtime/geometry, or a program's own). Asked again whenever the
// frame turns out other than expected, so it must not keep the first answer.
using PopupPlacer = std::function<PopupPlace(const TileOnMonitor& where, std::uint32_t width,
                                             std::uint32_t height, const FrameExtents& frame)>;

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
  // Empty: centred above or below the tile (place_popup). A program with a
  // placement rule of its own (quorClipDock: beside the tile) passes it.
  PopupPlacer placer{};
  // A popup larger than its monitor (less the frame) is cut to it; one made
  // of rows (`rows_fixed` pixels and rows of `row_pitch`) to whole rows.
  std::uint32_t rows_fixed = 0;
  std::uint32_t row_pitch = 0;
  // StructureNotify lets show_popup see the window become mapped;
  // PropertyChange the window manager's answer with the frame extents.
  std::uint32_t event_mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_BUTTON_PRESS |
                             XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_FOCUS_CHANGE |
                             XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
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
  // Where it was last placed, the frame that place counted with, and the
  // rule that chose it.
  PopupPlace place{};
  FrameExtents frame{};
  TileOnMonitor where{};
  PopupPlacer placer{};
};

// What the screen shows of a placed popup: its frame's rectangle.
ScreenRect shown_rect(const PopupWindow& popup);

// Draws the popup's content into popup.buffer (clearing it first is the
// renderer's business). The caller of the renderer sends the buffer.
using PopupRender = std::function<Result<void>(PopupWindow&)>;

// Creates the window hidden, placed for the tile's current position and the
// frame the window manager says it will get (asked for with
// _NET_REQUEST_FRAME_EXTENTS when it offers that and has not told before).
// WM_NORMAL_HINTS hold the place as the program's choice with north-west
// gravity: the frame's corner goes where the place says.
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

// Places the popup by its rule for the tile's position of the moment, maps
// it, and once the window manager has mapped it (MapNotify) checks where its
// frame landed and moves it where the rule says for that frame (settle_popup);
// then draws and sends its content, grabs the keyboard (retried while the
// window is not yet viewable) and takes the focus. A failed grab is not an
// error. `visible` is set only when rendering worked.
Result<void> show_popup(XConnection& x, PopupWindow& popup, xcb_window_t dock_window,
                        const PopupRender& render, const ShowOptions& options = {});

// After the popup's MapNotify: measures the frame the window manager put
// round it (remembered for the next popup of the connection) and, when its
// rule gives another place for that frame or the window manager put it
// elsewhere, moves it there.
Result<void> settle_popup(XConnection& x, PopupWindow& popup);

// A PropertyNotify of the visible popup: when it tells of a frame other
// than the one the popup was placed by (_NET_FRAME_EXTENTS), settles it
// again. Whether the event was the popup's property change.
Result<bool> follow_popup_frame(XConnection& x, PopupWindow& popup,
                                const xcb_generic_event_t& event);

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

// The tile's root geometry and the RANDR monitor that holds its centre (the
// whole screen without RANDR), as a popup is placed by.
Result<TileOnMonitor> tile_on_monitor(XConnection& x, xcb_window_t dock_window);

// The frame a popup is expected to get before it is mapped: the one the
// window manager reported or a popup of this connection was last seen
// with; without a window manager the border alone; with one that has not
// told yet, a generous guess (a title bar of 32 pixels, sides of 4), which
// the first mapping corrects.
FrameExtents expected_frame(XConnection& x);

// How much content fits beside the tile on its monitor with the expected
// frame (room_beside_tile), for a popup that lays itself out to fit.
struct PopupRoomAt {
  TileOnMonitor where;
  FrameExtents frame;
  PopupRoom room;
};
Result<PopupRoomAt> popup_room(XConnection& x, xcb_window_t dock_window);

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
  // Empty: place_beside_tile on the tile's monitor. A program with a rule
  // of its own (quorSolarSystem: within the monitor's top 90 %) passes it.
  PopupPlacer placer{};
  // Without a rule of its own, a popup larger than the room beside the tile
  // (room_beside_tile) is cut to it; one made of rows to whole rows, as in
  // PopupSpec.
  std::uint32_t rows_fixed = 0;
  std::uint32_t row_pitch = 0;
};

class PopupBesideTile {
 public:
  bool is_open() const { return popup_.has_value(); }
  // The open popup's window, or null.
  const PopupWindow* window() const { return popup_ ? &*popup_ : nullptr; }

  // Places a new window beside the tile on the monitor that holds it (the
  // whole screen without RANDR), maps it, draws and sends its content, and
  // once the window manager has mapped it, moves it where its rule says for
  // the frame it really got. An open popup is closed first.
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
  // (is_popup_close_event) closes it, a change of its frame moves it
  // (follow_popup_frame), an Expose of it with count 0 redraws it, its
  // DestroyNotify (someone else destroyed it) forgets it without a
  // request. Returns whether the event was the popup's; other events are
  // left for the dock loop.
  Result<bool> take_event(XConnection& x, const xcb_generic_event_t& event, const KeyboardMap& keys,
                          const PopupRender& render);

 private:
  std::optional<PopupWindow> popup_;
};

}  // namespace quor
