#pragma once
// The history popup's pure side: its size and place beside the tile, the
// rows it shows, its drawing and what a click in it hits. The window itself
// is made and sent in popup_window.hpp.
//
// Layout (pixels): header at y 10, separator at y 38, rows from y 42 at a
// pitch of 24, a bottom margin of 10, so r rows need 52 + 24 r; text at
// 20 px from x 10; a 4-pixel scroll bar at x = width - 14 .. width - 11 when
// the items do not all fit.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/bin/quorClipDock/face.hpp"
#include "runtime/font.hpp"
#include "runtime/geometry.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::clipdock {

inline constexpr float kPopupTextPx = 20.0f;
inline constexpr std::int32_t kPopupMargin = 10;
inline constexpr std::int32_t kPopupSeparatorY = 38;
inline constexpr std::int32_t kPopupFirstRowY = 42;
inline constexpr std::int32_t kPopupRowPitch = 24;
inline constexpr std::int32_t kPopupChrome = 52;  // header, separator and margins
inline constexpr std::uint32_t kPopupMinWidth = 280;
inline constexpr std::uint32_t kPopupMinHeight = 76;
// Previews are measured on this many characters, and no popup is wider than
// this many "M" plus 28.
inline constexpr std::size_t kPopupMeasuredChars = 72;
inline constexpr float kTrackDim = 0.35f;

// The open popup as the main loop keeps it (the X ids in popup_window.hpp).
struct HistoryPopup {
  std::uint64_t visible_rows = 1;  // at least 1
  std::uint64_t scroll = 0;        // index of the first shown item
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// "{context}  ({count} items)".
std::string popup_header(const DockState& state);

// Width from the header, "[clear]" and the previews, within 280 and the cap.
std::uint32_t popup_width(const Font& font, const DockState& state);
// Rows wanted: popup_items when set and below the item count, else the item
// count; at least 1.
std::uint64_t wanted_rows(std::uint64_t popup_items, std::size_t item_count);
// 52 + 24 rows, but no more than 85 % of the monitor's height.
std::uint32_t popup_height(std::uint64_t rows, std::uint32_t monitor_height);
// The rows a popup of this height shows: min(max(n, 1), max(1, (h - 52) / 24)).
std::uint64_t visible_rows_for(std::uint32_t height, std::size_t item_count);
// The largest scroll that still fills the rows.
std::uint64_t max_scroll(const HistoryPopup& popup, std::size_t item_count);

// Size and place (beside the tile, place_beside_tile) together, for a tile
// on a monitor and the frame the window manager puts round the popup; the
// size never passes what fits beside the tile (room_beside_tile).
struct PopupFrame {
  HistoryPopup popup;
  PopupPlace place;
};
PopupFrame layout_history_popup(const Font& font, const DockState& state, std::uint64_t popup_items,
                                const MonitorRect& monitor, const RootGeometry& tile,
                                const FrameExtents& frame = {});

// The whole popup into a buffer of the popup's size (cleared first).
void draw_history_popup(PixelBuffer& buffer, const HistoryPopup& popup, const Font& font,
                        const DockState& state, const Palette& palette);

struct HitClear {
  bool operator==(const HitClear&) const = default;
};
struct HitItem {
  std::size_t index = 0;  // into DockState::items
  bool operator==(const HitItem&) const = default;
};
using PopupHit = std::variant<std::monostate, HitClear, HitItem>;

// What a button press at (x, y) in the popup hits.
PopupHit popup_hit(const HistoryPopup& popup, const DockState& state, const Font& font,
                   std::int16_t x, std::uint16_t y);

}  // namespace quor::clipdock
