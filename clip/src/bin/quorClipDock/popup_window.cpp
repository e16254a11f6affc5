/*
 * Turns the computed popup layout into a live X window, and X events back into small requests that
 * the caller carries out. Opening has a fixed order: room beside the tile, layout, window, buffer,
 * mapping, settling, first drawing. From then on OpenPopup carries the state between calls; the
 * size in its view must match the pixel buffer, so a resize changes both together. Reading an
 * event changes nothing in the popup.
 */
#include "clip/src/bin/quorClipDock/popup_window.hpp"

#include <algorithm>

namespace quor::clipdock {

Result<OpenPopup> open_history_popup(XConnection& x, xcb_window_t dock_window, const Font& font,
                                     const DockState& state, std::uint64_t popup_items,
                                     const Palette& palette) {
  // The layout needs the monitor, the tile's place and the frame's extents, so a failure here ends
  // the opening before a window exists.
  auto room = popup_room(x, dock_window);
  if (!room) return std::unexpected(room.error());
  const PopupFrame frame = layout_history_popup(font, state, popup_items, room->where.monitor,
                                                room->where.tile, room->frame);

  auto window = create_popup(x, dock_window,
                             {.width = frame.popup.width,
                              .height = frame.popup.height,
                              .name = "quorClipDock",
                              .border_pixel = x_pixel(palette.dim),
                              .window_type = "_NET_WM_WINDOW_TYPE_UTILITY",
                              .min_width = kPopupMinWidth,
                              .min_height = kPopupMinHeight,
                              .placer = [](const TileOnMonitor& where, std::uint32_t width,
                                           std::uint32_t height, const FrameExtents& f) {
                                return place_beside_tile(where.monitor, where.tile, width, height,
                                                         f, where.neighbours);
                              }});
  if (!window) return std::unexpected(window.error());
  OpenPopup popup{frame.popup, std::move(*window)};
  popup.window.buffer = x.make_buffer(popup.view.width, popup.view.height);
  xcb_map_window(x.get(), popup.window.window);
  popup.window.visible = true;
  // xcb only queues requests; the mapping must reach the server before its MapNotify can be waited
  // for.
  if (auto ok = x.flush(); !ok) return std::unexpected(ok.error());
  // Where the frame landed is checked once the window manager has mapped
  // it; events that come meanwhile stay queued for the loop.
  auto mapped = x.wait_for(
      [w = popup.window.window](const xcb_generic_event_t& e) {
        return event_type(e) == XCB_MAP_NOTIFY &&
               reinterpret_cast<const xcb_map_notify_event_t&>(e).window == w;
      },
      1000);
  if (!mapped) return std::unexpected(mapped.error());
  // When the wait ends without a MapNotify, settling is skipped but the popup is still drawn and
  // returned.
  if (*mapped) {
    if (auto settled = settle_popup(x, popup.window); !settled)
      return std::unexpected(settled.error());
  }
  if (auto ok = redraw_history_popup(x, popup, font, state, palette); !ok) {
    return std::unexpected(ok.error());
  }
  return popup;
}

Result<void> redraw_history_popup(XConnection& x, OpenPopup& popup, const Font& font,
                                  const DockState& state, const Palette& palette) {
  draw_history_popup(popup.window.buffer, popup.view, font, state, palette);
  return put_image(x, popup.window.window, popup.window.gc, popup.window.buffer);
}

void resize_history_popup(XConnection& x, OpenPopup& popup, std::uint16_t width,
                          std::uint16_t height, std::size_t item_count) {
  popup.view.width = width;
  popup.view.height = height;
  popup.window.width = width;
  popup.window.height = height;
  popup.window.buffer = x.make_buffer(width, height);
  // The rows come first because max_scroll depends on them. At height 172 they are (172 - 52) / 24
  // = 5, so with 30 items a scroll of 28 becomes 25.
  popup.view.visible_rows = visible_rows_for(height, item_count);
  popup.view.scroll = std::min(popup.view.scroll, max_scroll(popup.view, item_count));
}

void scroll_history_popup(OpenPopup& popup, int rows, std::size_t item_count) {
  // The scroll is unsigned, so going up subtracts no more than it holds: at 0, a step of -1 takes
  // off min(0, 1) = 0 instead of wrapping round. Going down stops at max_scroll: with 30 items and
  // 5 rows, 25 + 1 stays 25.
  std::uint64_t& scroll = popup.view.scroll;
  if (rows < 0)
    scroll -= std::min<std::uint64_t>(scroll, static_cast<std::uint64_t>(-rows));
  else
    scroll =
        std::min(scroll + static_cast<std::uint64_t>(rows), max_scroll(popup.view, item_count));
}

PopupEvent read_popup_event(const OpenPopup& popup, const xcb_generic_event_t& event,
                            const KeyboardMap& keys) {
  namespace pe = popup_event;
  const xcb_window_t window = popup.window.window;
  switch (event_type(event)) {
    case XCB_BUTTON_PRESS: {
      const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
      if (press.event != window) return {};
      // X reports the wheel as presses of buttons 4 and 5; a press of another button counts as a
      // click.
      if (press.detail == 4) return pe::Scroll{-1};
      if (press.detail == 5) return pe::Scroll{1};
      return pe::Click{press.event_x, static_cast<std::uint16_t>(press.event_y)};
    }
    case XCB_CLIENT_MESSAGE: {
      const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
      if (message.window != window ||
          !is_delete_request(message, popup.window.wm_protocols, popup.window.wm_delete_window))
        return {};
      return pe::Close{};
    }
    case XCB_CONFIGURE_NOTIFY: {
      const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
      if (configure.window != window) return {};
      // A move alone also brings a ConfigureNotify. Nothing marks it as handled, so no new buffer
      // is made and the tile's dispatch does not get it.
      if (configure.width == popup.view.width && configure.height == popup.view.height)
        return pe::Nothing{};
      return pe::Resize{configure.width, configure.height};
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (destroyed.window != window) return {};
      return pe::Destroyed{};
    }
    case XCB_EXPOSE: {
      const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
      if (expose.window != window) return {};
      // count is the number of Expose events still to follow. The whole popup is redrawn anyway,
      // so a run with counts 2, 1, 0 asks for one redraw, at the last.
      if (expose.count != 0) return pe::Nothing{};
      return pe::Redraw{};
    }
    case XCB_FOCUS_OUT:
    case XCB_KEY_PRESS:
      // A real loss of focus, or Escape by its keysym (keycodes differ
      // between keyboards) pressed in the popup.
      if (!is_popup_close_event(popup.window, event, keys)) return {};
      // A key press must also belong to the popup, or Escape pressed in another window of this
      // program would close it. A focus loss skips this test.
      if (event_type(event) == XCB_KEY_PRESS &&
          reinterpret_cast<const xcb_key_press_event_t&>(event).event != window)
        return {};
      return pe::Close{};
    default:
      return {};
  }
}

Result<void> close_history_popup(XConnection& x, OpenPopup& popup) {
  // Every opening makes a new window, so closing destroys this one.
  xcb_free_gc(x.get(), popup.window.gc);
  xcb_destroy_window(x.get(), popup.window.window);
  // Without the flush the requests could wait in xcb's queue and leave the popup on screen.
  return x.flush();
}

}  // namespace quor::clipdock
