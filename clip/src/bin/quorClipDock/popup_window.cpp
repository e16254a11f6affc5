#include "clip/src/bin/quorClipDock/popup_window.hpp"

#include <algorithm>

namespace quor::clipdock {

Result<OpenPopup> open_history_popup(XConnection& x, xcb_window_t dock_window, const Font& font,
                                     const DockState& state, std::uint64_t popup_items,
                                     const FaceColours& colours) {
  auto tile = root_geometry(x, dock_window);
  if (!tile) return std::unexpected(tile.error());
  const MonitorRect screen{0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels};
  const auto monitors = query_monitors(x);
  const MonitorRect monitor = monitor_for_tile(monitors, screen, *tile);
  const PopupFrame frame = layout_history_popup(font, state, popup_items, monitor, *tile);

  auto window = create_popup(x, dock_window,
                             {.width = frame.popup.width,
                              .height = frame.popup.height,
                              .name = "quorClipDock",
                              .border_pixel = x_pixel(colours.dim),
                              .window_type = "_NET_WM_WINDOW_TYPE_UTILITY",
                              .min_width = kPopupMinWidth,
                              .min_height = kPopupMinHeight,
                              .place = frame.place});
  if (!window) return std::unexpected(window.error());
  OpenPopup popup{frame.popup, std::move(*window)};
  popup.window.buffer = x.make_buffer(popup.view.width, popup.view.height);
  xcb_map_window(x.get(), popup.window.window);
  popup.window.visible = true;
  if (auto ok = x.flush(); !ok) return std::unexpected(ok.error());
  if (auto ok = redraw_history_popup(x, popup, font, state, colours); !ok) {
    return std::unexpected(ok.error());
  }
  return popup;
}

Result<void> redraw_history_popup(XConnection& x, OpenPopup& popup, const Font& font,
                                  const DockState& state, const FaceColours& colours) {
  draw_history_popup(popup.window.buffer, popup.view, font, state, colours);
  return put_image(x, popup.window.window, popup.window.gc, popup.window.buffer);
}

void resize_history_popup(XConnection& x, OpenPopup& popup, std::uint16_t width,
                          std::uint16_t height, std::size_t item_count) {
  popup.view.width = width;
  popup.view.height = height;
  popup.window.width = width;
  popup.window.height = height;
  popup.window.buffer = x.make_buffer(width, height);
  popup.view.visible_rows = visible_rows_for(height, item_count);
  popup.view.scroll = std::min(popup.view.scroll, max_scroll(popup.view, item_count));
}

Result<void> close_history_popup(XConnection& x, OpenPopup& popup) {
  // Every opening makes a new window, so closing destroys this one.
  xcb_free_gc(x.get(), popup.window.gc);
  xcb_destroy_window(x.get(), popup.window.window);
  return x.flush();
}

}  // namespace quor::clipdock
