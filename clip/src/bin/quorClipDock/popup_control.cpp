/*
 * Ties the popup's life to popup_, whose being empty means closed. toggle, view_changed and handle
 * test it first; redraw, close, click and clamp_scroll dereference it unchecked, so they may run
 * only while a popup is open. Clamping and drawing each take a fresh snapshot of the shared state,
 * which the subscription thread may replace in between.
 */
#include "clip/src/bin/quorClipDock/popup_control.hpp"

#include <algorithm>
#include <utility>
#include <variant>

namespace quor::clipdock {

PopupControl::PopupControl(XConnection& x, const Font& font, const ClipDockConfig& config,
                           SharedState& state, std::string socket_path)
    : x_(x), font_(font), config_(config), state_(state), socket_path_(std::move(socket_path)) {}

Result<void> PopupControl::toggle(xcb_window_t dock_window) {
  if (popup_) return close();
  auto opened = open_history_popup(x_, dock_window, font_, state_.snapshot(), config_.popup_items,
                                   config_.palette);
  if (!opened) return std::unexpected(opened.error());
  popup_ = std::move(*opened);
  return {};
}

void PopupControl::view_changed() {
  if (!popup_) return;
  // A shorter list can leave the scroll past its end: with 5 rows and a scroll of 20, a list cut
  // to 12 items brings it down to 7.
  clamp_scroll();
  (void)redraw();
}

Result<void> PopupControl::redraw() {
  return redraw_history_popup(x_, *popup_, font_, state_.snapshot(), config_.palette);
}

Result<void> PopupControl::close() {
  auto ok = close_history_popup(x_, *popup_);
  // Forgotten even when the flush failed, so that the next click on the tile opens a new popup
  // instead of closing a destroyed window.
  popup_.reset();
  return ok;
}

void PopupControl::clamp_scroll() {
  popup_->view.scroll =
      std::min(popup_->view.scroll, max_scroll(popup_->view, state_.snapshot().items.size()));
}

// "[clear]" wipes the context and keeps the popup; an item is pasted on a
// thread of its own and closes it; anything else just closes it.
Result<void> PopupControl::click(DockLoop& loop, const popup_event::Click& click) {
  // One snapshot serves both the hit test and the lookup of the id, so the index still fits the
  // list if a refresh replaces the state meanwhile.
  const DockState snapshot = state_.snapshot();
  const PopupHit hit = popup_hit(popup_->view, snapshot, font_, click.x, click.y);
  if (std::holds_alternative<HitClear>(hit)) {
    clear_context(socket_path_, snapshot.active_context);
    refresh_state(socket_path_, state_);
    clamp_scroll();
    (void)redraw();
    loop.request_redraw();
    return {};
  }
  if (const auto* item = std::get_if<HitItem>(&hit))
    pastes_.start(socket_path_, snapshot.active_context, snapshot.items[item->index].id);
  return close();
}

Result<bool> PopupControl::handle(DockLoop& loop, const xcb_generic_event_t& event) {
  namespace pe = popup_event;
  if (!popup_) return false;
  const PopupEvent what = read_popup_event(*popup_, event, loop.keys());
  if (std::holds_alternative<std::monostate>(what)) return false;
  Result<void> done;
  if (const auto* scroll = std::get_if<pe::Scroll>(&what)) {
    scroll_history_popup(*popup_, scroll->rows, state_.snapshot().items.size());
    (void)redraw();
  } else if (const auto* click = std::get_if<pe::Click>(&what)) {
    done = this->click(loop, *click);
  } else if (const auto* size = std::get_if<pe::Resize>(&what)) {
    resize_history_popup(x_, *popup_, size->width, size->height, state_.snapshot().items.size());
    (void)redraw();
  } else if (std::holds_alternative<pe::Redraw>(what)) {
    done = redraw();
  } else if (std::holds_alternative<pe::Close>(what)) {
    done = close();
  } else if (std::holds_alternative<pe::Destroyed>(what)) {
    // The window no longer exists, so close(), which would destroy it again, is not called.
    popup_.reset();
  }
  if (!done) return std::unexpected(done.error());
  return true;
}

}  // namespace quor::clipdock
