#pragma once
// The one layer that talks to the X server (with popup.hpp and dock_loop.hpp
// on top of it): the connection with its 32-bpp check, atoms, the dock
// window, sending a PixelBuffer, and reading events. Drawing code never
// includes this header.
//
// Requests without a reply are sent unchecked: the errors the server reports
// for them arrive as error events, which the loop ignores. Only a broken
// connection and error replies to awaited requests are failures.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "runtime/error.hpp"
#include "runtime/geometry.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
// Replies and events from xcb are malloc'ed and freed by their owner.
template <typename T>
using XReply = std::unique_ptr<T, FreeDeleter>;
using XEvent = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

enum class PixelFormatCheck {
  require_32bpp,  // the dockapps: refuse servers whose root depth is not 32 bpp
  skip,           // quorClipDock does not look
};

class XConnection {
 public:
  // Connects to DISPLAY (or `display`), takes the screen it names, and
  // checks the pixmap format of the root depth: "Unsupported pixel format:
  // {}bpp at depth {}. Expected 32bpp." (a depth the set-up does not list is
  // taken as 32 bpp). Enables BIG-REQUESTS when the server has it.
  static Result<XConnection> open(PixelFormatCheck check = PixelFormatCheck::require_32bpp,
                                  const char* display = nullptr);

  XConnection(XConnection&& other) noexcept;
  XConnection& operator=(XConnection&& other) noexcept;
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;
  ~XConnection();

  xcb_connection_t* get() const { return conn_; }
  const xcb_setup_t* setup() const { return xcb_get_setup(conn_); }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  std::uint8_t depth() const { return screen_->root_depth; }
  // The server's image byte order: selects the PixelBuffer byte layout.
  bool lsb_first() const { return lsb_first_; }
  // The largest request the server takes, in bytes (BIG-REQUESTS included).
  std::uint64_t max_request_bytes() const { return max_request_bytes_; }

  // A PixelBuffer of the server's byte order, zero-filled.
  PixelBuffer make_buffer(std::uint32_t width, std::uint32_t height) const {
    return PixelBuffer(width, height, lsb_first_);
  }

  // Interned once per name; the reply is awaited, an error reply fails.
  Result<xcb_atom_t> atom(std::string_view name);

  // The next event without blocking: events set aside by wait_for() first,
  // then the server's queue. Empty when none is pending; a broken connection
  // is an error. With `read_socket` false only what xcb has read already is
  // taken: after a poll() that found the socket quiet, reading it would be a
  // wasted system call.
  Result<XEvent> poll_event(bool read_socket = true);
  // Waits up to `timeout_ms` for an event that `match` accepts; the events
  // passed over are kept, in order, for poll_event(). Used where a request
  // must wait for the server's answer in the middle of the loop (a popup
  // becoming viewable) without losing the user's clicks.
  template <typename Match>
  Result<XEvent> wait_for(Match match, int timeout_ms);

  Result<void> flush();
  // The frame the window manager last gave a popup of this connection, or
  // reported for one: what the next popup is placed by before it is mapped.
  const std::optional<FrameExtents>& popup_frame() const { return popup_frame_; }
  void remember_popup_frame(const FrameExtents& frame) { popup_frame_ = frame; }

  // The connection's descriptor, for a loop that sleeps in poll().
  int fd() const { return xcb_get_file_descriptor(conn_); }
  // True when an event is already read from the socket (set aside, or in
  // xcb's own queue after a reply was awaited), so that poll() on fd()
  // would not see it; the event stays for poll_event().
  bool has_queued_event();
  // The broken connection as an error, if it is broken.
  Result<void> check() const;

 private:
  XConnection() = default;
  Result<XEvent> next_from_server(int timeout_ms);

  xcb_connection_t* conn_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  bool lsb_first_ = true;
  std::uint64_t max_request_bytes_ = 0;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  std::deque<XEvent> set_aside_;
  std::optional<FrameExtents> popup_frame_;
};

// The 32-bpp rule on the pixmap formats of a connection set-up: the format
// of the root depth must store 32 bits per pixel; a depth no format lists
// passes.
Result<void> check_pixel_format(std::span<const xcb_format_t> formats, std::uint8_t depth);

// The text of a broken connection ("X connection error: ..."), by the code
// xcb_connection_has_error gives.
std::string connection_error_text(int xcb_error_code);
Error connection_error(int xcb_error_code);

// Sends the whole buffer to `drawable` at 0,0 (ZPixmap, the root depth) and
// flushes. One PutImage when it fits in a request, which BIG-REQUESTS makes
// true for any tile or popup; bands of whole rows only when it does not.
// `max_request_bytes` overrides the connection's limit (tests).
Result<void> put_image(XConnection& x, xcb_drawable_t drawable, xcb_gcontext_t gc,
                       const PixelBuffer& buffer,
                       std::optional<std::uint64_t> max_request_bytes = std::nullopt);
// PutImage requests sent by this process so far: the idle check of the
// tests and benchmarks.
std::uint64_t put_image_count();

// The window's size and its position on the root window.
Result<RootGeometry> root_geometry(XConnection& x, xcb_window_t window);

// Property helpers (Replace mode, unchecked).
void set_string_property(XConnection& x, xcb_window_t window, xcb_atom_t property,
                         std::string_view value);
void set_cardinal_property(XConnection& x, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type, std::span<const std::uint32_t> values);
// The first value of a CARDINAL property of format 32 (the EWMH desktop
// count and index on the root). Nothing when the property is missing, of
// another type or format, empty, or the request fails; the error is dropped.
std::optional<std::uint32_t> read_cardinal_property(XConnection& x, xcb_window_t window,
                                                    xcb_atom_t property);
// The changes of one property of the root window (quorKeyboardLayout's
// _XKB_RULES_NAMES), for a DockHooks::on_event hook: watching adds
// PropertyChange to the root's event mask of this connection (keeping what
// it selected before), so that a program learns of a change when it is made
// instead of asking again and again.
class RootPropertyWatch {
 public:
  static Result<RootPropertyWatch> start(XConnection& x, std::string_view property);
  // A PropertyNotify of that property on the root: a new value or its deletion.
  bool changed_by(const xcb_generic_event_t& event) const;

 private:
  xcb_window_t root_ = 0;
  xcb_atom_t property_ = 0;
};

// WM_NORMAL_HINTS with PMinSize | PMaxSize, min = max = the size.
Result<void> set_fixed_size_hints(XConnection& x, xcb_window_t window, std::uint16_t width,
                                  std::uint16_t height);
// Window gravities of WM_NORMAL_HINTS (the X protocol's numbering).
inline constexpr std::uint32_t kNorthWestGravity = 1;

// WM_NORMAL_HINTS in general: each part sets its flag when present.
struct NormalHints {
  // PPosition: the program chose where the window goes. Without it a window
  // manager such as Fluxbox places a new window by its own rules.
  std::optional<std::pair<std::int16_t, std::int16_t>> position{};
  std::optional<std::pair<std::uint16_t, std::uint16_t>> min_size{};  // PMinSize
  std::optional<std::pair<std::uint16_t, std::uint16_t>> max_size{};  // PMaxSize
  // PWinGravity (1 north-west, 10 static): which point of the window and
  // its frame the position names. North-west: the frame's top-left corner
  // lands there. Static: the window's own corner, the frame goes round it.
  std::optional<std::uint32_t> gravity{};
};
Result<void> set_normal_hints(XConnection& x, xcb_window_t window, const NormalHints& hints);

// ---------------------------------------------------------------------------
// The dock window.

struct DockWindowSpec {
  std::uint32_t size = 96;              // clamped to 1..32767
  std::string_view instance{};          // WM_CLASS instance: the program name in lower case
  std::string_view class_name{};        // WM_CLASS class and WM_NAME: the name as written
  std::optional<std::uint32_t> slit{};  // --dock N: _OSTREL_SLIT = N
  // quorLauncher adds KeyPress | FocusChange.
  std::uint32_t event_mask = XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  // The tile-wide InputOnly child that takes the clicks. quorPager leaves it
  // out: its buttons have input windows of their own, and a press anywhere
  // else falls through to the slit.
  bool input_child = true;
};

struct DockWindow {
  xcb_window_t window = 0;
  xcb_window_t input_window = 0;  // InputOnly child inset 4 pixels: the clicks (0: none)
  xcb_gcontext_t gc = 0;          // for every PutImage of the face
  xcb_atom_t wm_protocols = 0;
  xcb_atom_t wm_delete_window = 0;
  std::uint8_t depth = 0;
  bool lsb_first = true;
  std::uint32_t size = 0;
};

// Creates, decorates (WM_CLASS, WM_NAME, WM_HINTS withdrawn with the group
// set to itself, WM_NORMAL_HINTS min = max, WM_PROTOCOLS, _OSTREL_SLIT) and
// maps the tile, then flushes.
Result<DockWindow> create_dock_window(XConnection& x, const DockWindowSpec& spec);

// A close request from the window manager: a ClientMessage of type
// WM_PROTOCOLS, format 32, whose first value is WM_DELETE_WINDOW. Other
// client messages (drag and drop, EWMH pings) are not close requests.
bool is_delete_request(const xcb_client_message_event_t& event, xcb_atom_t wm_protocols,
                       xcb_atom_t wm_delete_window);

// The events of a tile that takes keys (DockWindowSpec::event_mask).
inline constexpr std::uint32_t kKeyTileEventMask =
    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
    XCB_EVENT_MASK_FOCUS_CHANGE;

// Whether a FocusIn or FocusOut of a tile that takes keys changes its
// focus: modes Normal and WhileGrabbed, detail other than Pointer. A
// FocusOut caused by a keyboard grab (mode Grab) leaves the focus as it is.
bool focus_change_counts(std::uint8_t mode, std::uint8_t detail);

// The event code without the "sent by SendEvent" bit.
inline std::uint8_t event_type(const xcb_generic_event_t& event) {
  return event.response_type & 0x7f;
}

// ---------------------------------------------------------------------------

template <typename Match>
Result<XEvent> XConnection::wait_for(Match match, int timeout_ms) {
  // Deadline bookkeeping in next_from_server; each pass waits the remainder.
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    const int left = timeout_ms - static_cast<int>(elapsed);
    if (left <= 0) {
      return XEvent{};
    }
    auto event = next_from_server(left);
    if (!event) {
      return std::unexpected(event.error());
    }
    if (!*event) {
      return XEvent{};
    }
    if (match(**event)) {
      return std::move(*event);
    }
    set_aside_.push_back(std::move(*event));
  }
}

}  // namespace quor
