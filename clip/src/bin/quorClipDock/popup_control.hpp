#pragma once
// The history popup as the main loop drives it: the tile's left click opens
// and closes it; the popup's own X events scroll, resize, redraw and close
// it; a click on an item pastes it (on a thread of its own) and closes the
// popup, a click on "[clear]" wipes the active context and keeps it open;
// each new view from the daemon is drawn into it.
#include <xcb/xcb.h>

#include <optional>
#include <string>

#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/bin/quorClipDock/popup_window.hpp"
#include "clip/src/bin/quorClipDock/requests.hpp"
#include "clip/src/bin/quorClipDock/settings.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/error.hpp"
#include "runtime/font.hpp"
#include "runtime/x11.hpp"

namespace quor::clipdock {

class PopupControl {
 public:
  // `config` is the running settings, which a reload may reassign.
  PopupControl(XConnection& x, const Font& font, const ClipDockConfig& config, SharedState& state,
               std::string socket_path);

  // Button 1 on the tile.
  Result<void> toggle(xcb_window_t dock_window);
  // A new view from the daemon: the scroll stays within its items.
  void view_changed();
  // An X event; true when it was the popup's.
  Result<bool> handle(DockLoop& loop, const xcb_generic_event_t& event);

 private:
  Result<void> redraw();
  Result<void> close();
  Result<void> click(DockLoop& loop, const popup_event::Click& click);
  void clamp_scroll();

  XConnection& x_;
  const Font& font_;
  const ClipDockConfig& config_;
  SharedState& state_;
  std::string socket_path_;
  std::optional<OpenPopup> popup_;
  PasteWorkers pastes_;
};

}  // namespace quor::clipdock
