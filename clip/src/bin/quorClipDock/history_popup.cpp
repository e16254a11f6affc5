#include "clip/src/bin/quorClipDock/history_popup.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "runtime/text.hpp"

namespace quor::clipdock {

namespace {

constexpr std::string_view kClear = "[clear]";

// Float to unsigned 32-bit: truncated, saturated, NaN giving 0.
std::uint32_t trunc_to_u32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// The first `count` characters of UTF-8 text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (seen == count) return text.substr(0, i);
      ++seen;
    }
  }
  return text;
}

std::int32_t clear_left(const Font& font, std::int32_t width) {
  const float cw = text_width(font, kClear, kPopupTextPx);
  return (width - kPopupMargin) - static_cast<std::int32_t>(std::ceil(cw));
}

}  // namespace

std::string popup_header(const DockState& state) {
  return fmt::format("{}  ({} items)", state.active_context, state.active_item_count);
}

std::uint32_t popup_width(const Font& font, const DockState& state) {
  float wt = text_width(font, kClear, kPopupTextPx) +
             text_width(font, popup_header(state), kPopupTextPx) + 20.0f;
  for (const auto& item : state.items) {
    wt = std::max(wt,
                  text_width(font, first_chars(item.preview, kPopupMeasuredChars), kPopupTextPx));
  }
  const std::string ms(kPopupMeasuredChars, 'M');
  const std::uint64_t cap = std::uint64_t{trunc_to_u32(text_width(font, ms, kPopupTextPx))} + 28;
  const std::uint64_t wanted =
      std::max<std::uint64_t>(std::uint64_t{trunc_to_u32(wt)} + 28, kPopupMinWidth);
  return static_cast<std::uint32_t>(std::min<std::uint64_t>({cap, wanted, 0xffffffffu}));
}

std::uint64_t wanted_rows(std::uint64_t popup_items, std::size_t item_count) {
  const std::uint64_t n = item_count;
  const std::uint64_t rows = popup_items != 0 && popup_items < n ? popup_items : n;
  return std::max<std::uint64_t>(rows, 1);
}

std::uint32_t popup_height(std::uint64_t rows, std::uint32_t monitor_height) {
  const std::uint32_t cap = trunc_to_u32(0.85f * static_cast<float>(monitor_height));
  const std::uint64_t wanted = kPopupRowPitch * rows + kPopupChrome;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(cap, wanted));
}

std::uint64_t visible_rows_for(std::uint32_t height, std::size_t item_count) {
  const std::int64_t fit =
      std::max<std::int64_t>(1, (std::int64_t{height} - kPopupChrome) / kPopupRowPitch);
  return std::min<std::uint64_t>(std::max<std::uint64_t>(item_count, 1),
                                 static_cast<std::uint64_t>(fit));
}

std::uint64_t max_scroll(const HistoryPopup& popup, std::size_t item_count) {
  return item_count > popup.visible_rows ? item_count - popup.visible_rows : 0;
}

PopupFrame layout_history_popup(const Font& font, const DockState& state, std::uint64_t popup_items,
                                const MonitorRect& monitor, const RootGeometry& tile,
                                const FrameExtents& window_frame) {
  const PopupRoom room = room_beside_tile(monitor, tile, window_frame);
  const std::uint32_t width = std::min(popup_width(font, state), room.width);
  const std::uint32_t height = std::min(
      popup_height(wanted_rows(popup_items, state.items.size()), monitor.height), room.height);
  PopupFrame frame;
  frame.popup.width = clamp_window_size(width);
  frame.popup.height = clamp_window_size(height);
  frame.popup.visible_rows = visible_rows_for(height, state.items.size());
  frame.popup.scroll = 0;
  frame.place = place_beside_tile(monitor, tile, width, height, window_frame);
  return frame;
}

void draw_history_popup(PixelBuffer& b, const HistoryPopup& popup, const Font& font,
                        const DockState& state, const Palette& palette) {
  b.clear();
  const auto w = static_cast<std::int32_t>(popup.width);
  const auto h = static_cast<std::int32_t>(popup.height);
  const std::size_t n = state.items.size();
  const std::uint64_t r = popup.visible_rows;
  const std::uint64_t o = popup.scroll;

  draw_text_at(b, font, popup_header(state), palette.color, kPopupTextPx, kPopupMargin,
               kPopupMargin);
  if (n > 0) {
    draw_text_at(b, font, kClear, palette.dim, kPopupTextPx,
                 static_cast<float>(clear_left(font, w)), kPopupMargin);
  }
  if (w >= 21) {
    for (std::int32_t x = kPopupMargin; x <= w - 11; ++x) {
      put_pixel_scaled(b, x, kPopupSeparatorY, palette.dim, 1.0f);
    }
  }
  if (n == 0) {
    draw_text_at(b, font, "(empty)", palette.dim, kPopupTextPx, kPopupMargin, kPopupFirstRowY);
    return;
  }

  const bool scrolling = n > r;
  const float room = static_cast<float>(w - (scrolling ? 28 : 20));
  if (r > 0 && o < n) {
    for (std::uint64_t i = 0; i < r && o + i < n; ++i) {
      const std::string text = fit_text(font, " " + state.items[o + i].preview, kPopupTextPx, room);
      draw_text_at(
          b, font, text, palette.color, kPopupTextPx, kPopupMargin,
          static_cast<float>(kPopupFirstRowY + kPopupRowPitch * static_cast<std::int64_t>(i)));
    }
  }
  if (!scrolling) return;

  const std::int64_t track = kPopupRowPitch * static_cast<std::int64_t>(r);
  for (std::int64_t y = kPopupFirstRowY; y < kPopupFirstRowY + track; ++y) {
    for (std::int32_t x = w - 14; x <= w - 11; ++x) {
      put_pixel_scaled(b, x, static_cast<std::int32_t>(y), palette.dim, kTrackDim);
    }
  }
  const float rf = static_cast<float>(r);
  const float nf = static_cast<float>(n);
  const float trackf = static_cast<float>(track);
  const std::int64_t thumb = trunc_to_i32(std::max(rf / nf * trackf, 8.0f));
  const float span = static_cast<float>(std::max<std::uint64_t>(n - r, 1));
  const std::int64_t top =
      trunc_to_i32(static_cast<float>(o) / span * (trackf - static_cast<float>(thumb)));
  const std::int64_t end = std::min(kPopupFirstRowY + top + thumb, kPopupFirstRowY + track);
  for (std::int64_t y = kPopupFirstRowY + top; y < end && y < h; ++y) {
    for (std::int32_t x = w - 14; x <= w - 11; ++x) {
      put_pixel_scaled(b, x, static_cast<std::int32_t>(y), palette.color, 1.0f);
    }
  }
}

PopupHit popup_hit(const HistoryPopup& popup, const DockState& state, const Font& font,
                   std::int16_t x, std::uint16_t y) {
  const std::size_t n = state.items.size();
  if (n == 0) return std::monostate{};
  const std::int32_t w = popup.width;
  if (y >= 10 && y <= 34 && x >= clear_left(font, w) && x <= w - kPopupMargin) return HitClear{};
  if (y >= kPopupFirstRowY) {
    const std::uint64_t row = static_cast<std::uint64_t>(y - kPopupFirstRowY) / kPopupRowPitch;
    if (row < popup.visible_rows && popup.scroll + row < n) {
      return HitItem{static_cast<std::size_t>(popup.scroll + row)};
    }
  }
  return std::monostate{};
}

}  // namespace quor::clipdock
