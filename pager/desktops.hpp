#pragma once
// quorPager's exchange with the window manager and the button windows: the
// EWMH root properties _NET_NUMBER_OF_DESKTOPS and _NET_CURRENT_DESKTOP,
// read at start, on their PropertyNotify and by the loop's poll; the switch
// request; one InputOnly window per button, so that only presses on a
// button reach the program and every other press falls through to the slit.
// The one file of the program that talks to X.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pager/layout.hpp"
#include "runtime/error.hpp"
#include "runtime/x11.hpp"

namespace quor::pager {

class Desktops {
 public:
  // Interns the two atoms and selects PropertyChange (only) on the root,
  // then reads the count (1 when unreadable, kMaxDesktops at most) and the
  // current desktop (0 when unreadable).
  static Result<Desktops> watch(XConnection& x, std::uint32_t tile_size);

  std::uint32_t count() const { return count_; }
  std::uint32_t current() const { return current_; }
  const std::vector<ButtonRect>& layout() const { return layout_; }

  // Creates the button windows in the tile (after it is mapped, so that
  // they lie above it).
  Result<void> create_buttons(XConnection& x, xcb_window_t tile);

  // A PropertyNotify: on the root, the changed property is read again (a
  // new count rebuilds the buttons). True when something shown changed.
  Result<bool> on_property(XConnection& x, const xcb_property_notify_event_t& event);
  // Both properties read again, for a window manager that changes them
  // without the events. True when something shown changed.
  Result<bool> poll(XConnection& x);

  // The button whose input window got the press.
  std::optional<ButtonRect> button_of(xcb_window_t window) const;

  // Asks the window manager for the desktop when it is not the current one
  // known here; the current one follows when the window manager updates its
  // property. A failed request is dropped.
  void switch_to(XConnection& x, std::uint32_t desktop) const;

 private:
  std::uint32_t read_count(XConnection& x) const;
  std::uint32_t read_current(XConnection& x) const;
  Result<bool> set_count(XConnection& x, std::uint32_t count);
  Result<void> create_windows(XConnection& x);
  void destroy_windows(XConnection& x);

  xcb_atom_t count_atom_ = 0;
  xcb_atom_t current_atom_ = 0;
  std::uint32_t size_ = 0;
  std::uint32_t count_ = 1;
  std::uint32_t current_ = 0;
  std::vector<ButtonRect> layout_;
  xcb_window_t tile_ = 0;
  std::vector<xcb_window_t> windows_;  // entry k belongs to layout_[k]
};

}  // namespace quor::pager
