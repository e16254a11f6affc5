// The history popup without X: its size, rows, place, drawing and hit test.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "clip/src/bin/quorClipDock/history_popup.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::clipdock {
namespace {

constexpr std::uint32_t kColor = pack_rgb(0, 255, 0);
constexpr std::uint32_t kZenburnDim = pack_rgb(180, 158, 125);
constexpr Palette kColours{kColor, kZenburnDim};
const MonitorRect kScreen{0, 0, 1280, 1024};

// Builds a view with a single active context whose counts agree with the number of items. Each
// preview is the prefix followed by the index, so the text is longer than the prefix alone: "item
// " gives "item 0", "item 1" and so on.
DockState with_items(std::size_t n, const std::string& preview_prefix = "item ") {
  DockState s;
  s.active_context = "scratch";
  s.active_item_count = n;
  s.contexts = {
      {.name = "scratch", .item_count = n, .max_items = 64, .persist = false, .active = true}};
  for (std::size_t i = 0; i < n; ++i) {
    s.items.push_back({.id = fmt::format("{:08x}", i),
                       .preview = preview_prefix + std::to_string(i),
                       .size = 6,
                       .ts = 1700000000});
  }
  return s;
}

// The last argument stays fixed because the tests here look at size, drawing and hits, and not at
// where the popup lands.
HistoryPopup popup_for(const DockState& s, std::uint64_t popup_items,
                       const MonitorRect& monitor = kScreen) {
  return layout_history_popup(test_font(), s, popup_items, monitor, {1180, 900, 96, 96}).popup;
}

TEST(PopupSize, RowsFromPopupItemsAndTheMonitor) {
  struct Case {
    std::uint64_t popup_items;
    std::size_t items;
    std::uint32_t monitor_height;
    std::uint16_t height;
    std::uint64_t visible;
  };
  // The height is 52 pixels of chrome plus 24 per row, and an empty history still gets one row for
  // its notice: 52 + 24 = 76. The last case asks for 50 rows, or 1252 pixels, but 85 % of 600 is
  // 510, and (510 - 52) / 24 leaves 19 whole rows. A capped height is not rounded down to whole
  // rows: 34 rows need 868 pixels and the popup keeps 870.
  const Case cases[] = {
      {0, 3, 1024, 52 + 72, 3},
      {5, 3, 1024, 52 + 72, 3},
      {5, 60, 1024, 52 + 120, 5},
      // As many rows as fit in 85 % of the monitor: 870 px hold 34 rows.
      {0, 60, 1024, 870, 34},
      {0, 0, 1024, 76, 1},
      {50, 64, 600, 510, 19},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} of {} on {}", c.popup_items, c.items, c.monitor_height));
    const auto p =
        popup_for(with_items(c.items), c.popup_items, MonitorRect{0, 0, 1280, c.monitor_height});
    EXPECT_EQ(p.height, c.height);
    EXPECT_EQ(p.visible_rows, c.visible);
    EXPECT_EQ(p.scroll, 0u);
  }
}

// The reverse of the sizing above: rows are (height - 52) / 24 rounded down, at least one and at
// most one per item. For 123 pixels that is 71 / 24, so 2. Heights below 52 and lists shorter than
// the page must not wrap around in unsigned arithmetic.
TEST(PopupSize, RowsFollowANewHeight) {
  EXPECT_EQ(visible_rows_for(76, 10), 1u);
  EXPECT_EQ(visible_rows_for(52 + 48 + 23, 10), 2u);
  EXPECT_EQ(visible_rows_for(2000, 10), 10u);
  EXPECT_EQ(visible_rows_for(2000, 0), 1u);
  EXPECT_EQ(visible_rows_for(10, 5), 1u);  // smaller than the chrome: still one row

  HistoryPopup p{.visible_rows = 4};
  EXPECT_EQ(max_scroll(p, 10), 6u);
  EXPECT_EQ(max_scroll(p, 3), 0u);
}

TEST(PopupSize, WidthFromHeaderAndPreviewsWithinItsBounds) {
  const Font& font = test_font();
  const std::uint32_t m72 =
      static_cast<std::uint32_t>(text_width(font, std::string(72, 'M'), kPopupTextPx));

  // With no context name and short previews neither the header nor the rows need much, so the
  // lower bound decides.
  DockState s = with_items(2);
  s.active_context.clear();
  EXPECT_EQ(popup_width(font, s), 280u);

  s = with_items(1, std::string(40, 'x'));
  // Measures the stored preview and not the 40 characters passed in, because with_items() has
  // added the index to it.
  EXPECT_EQ(popup_width(font, s),
            static_cast<std::uint32_t>(text_width(font, s.items[0].preview, kPopupTextPx)) + 28);

  // A long preview counts with its first 72 characters only, so the popup
  // stops at the width of 72 "M" plus 28.
  s = with_items(1, std::string(500, 'x'));
  EXPECT_EQ(popup_width(font, s), m72 + 28);

  // A long context name widens the header's need: "[clear]" + header + 20.
  s = with_items(0);
  // No items, so the header alone sets the width. The sum stays in float and is truncated once, as
  // rounding each part could differ by a pixel.
  s.active_context = std::string(30, 'c');
  const float need = text_width(font, "[clear]", kPopupTextPx) +
                     text_width(font, popup_header(s), kPopupTextPx) + 20;
  EXPECT_EQ(popup_width(font, s), static_cast<std::uint32_t>(need) + 28);
}

TEST(PopupDraw, EmptyHistory) {
  const DockState s = with_items(0);
  const HistoryPopup p = popup_for(s, 0);
  PixelBuffer b(p.width, p.height, true);
  draw_history_popup(b, p, test_font(), s, kColours);

  // Header, separator row 38 from 10 to width - 11, "(empty)", no "[clear]".
  int header = 0, clear = 0, separator = 0, empty = 0;
  // Where "[clear]" would begin: its width rounded up, ending 10 pixels from the right edge.
  const std::int32_t clear_x =
      p.width - 10 - static_cast<std::int32_t>(std::ceil(text_width(test_font(), "[clear]", 20)));
  for (std::int32_t y = 0; y < p.height; ++y)
    for (std::int32_t x = 0; x < p.width; ++x) {
      const std::uint32_t px = b.pixel_at(x, y);
      if (px == 0) continue;
      // Any ink counts here, even a faint shade, while the other counters want the exact colour.
      // That makes the check for a missing "[clear]" the stricter one.
      if (y < 38 && x >= clear_x)
        ++clear;
      else if (y < 38)
        header += px == kColor;
      else if (y == 38)
        separator += px == kZenburnDim;
      else
        empty += px == kZenburnDim;
    }
  EXPECT_GT(header, 0);
  EXPECT_EQ(clear, 0);
  // Both ends are drawn: from 10 to width - 11 is width - 20 pixels.
  EXPECT_EQ(separator, p.width - 20);
  EXPECT_GT(empty, 0);

  // With items these points would be on "[clear]", in the first row and in the header; an empty
  // history must give no hit on any of them.
  for (auto [x, y] : {std::pair{clear_x + 5, 20}, {20, 50}, {20, 20}})
    EXPECT_TRUE(std::holds_alternative<std::monostate>(popup_hit(p, s, test_font(), x, y)));
}

TEST(PopupDraw, ScrollBarOnlyWhenItemsOverflow) {
  const DockState s = with_items(20);
  HistoryPopup p = popup_for(s, 5);
  ASSERT_EQ(p.visible_rows, 5u);
  PixelBuffer b(p.width, p.height, true);
  // The bar is four pixels wide, from width - 14 to width - 11, which leaves a margin of 10.
  const std::int32_t bar = p.width - 14;
  // 180 * 0.35 is 63 in single precision (62 in double).
  constexpr std::uint32_t kTrack = pack_rgb(63, 55, 43);

  // Thumb: 5/20 of the 120-pixel track = 30 px, at the top.
  draw_history_popup(b, p, test_font(), s, kColours);
  // The track covers rows 42 to 161, five rows of 24, and the thumb covers 42 to 71. Row 162 is
  // already the bottom margin.
  for (std::int32_t x = bar; x <= bar + 3; ++x) {
    EXPECT_EQ(b.pixel_at(x, 42), kColor);
    EXPECT_EQ(b.pixel_at(x, 71), kColor);
    EXPECT_EQ(b.pixel_at(x, 72), kTrack);
    EXPECT_EQ(b.pixel_at(x, 161), kTrack);
    EXPECT_EQ(b.pixel_at(x, 162), 0u);
  }
  EXPECT_EQ(b.pixel_at(bar - 1, 100), 0u);
  EXPECT_EQ(b.pixel_at(bar + 4, 100), 0u);

  // At the last page the thumb ends at the track's end.
  p.scroll = max_scroll(p, s.items.size());
  draw_history_popup(b, p, test_font(), s, kColours);
  EXPECT_EQ(b.pixel_at(bar, 131), kTrack);
  EXPECT_EQ(b.pixel_at(bar, 132), kColor);
  EXPECT_EQ(b.pixel_at(bar, 161), kColor);

  // Everything fits: no bar.
  const DockState few = with_items(3);
  const HistoryPopup q = popup_for(few, 0);
  PixelBuffer c(q.width, q.height, true);
  draw_history_popup(c, q, test_font(), few, kColours);
  // Starts below the header because the separator on row 38 reaches into these same columns.
  for (std::int32_t y = 42; y < q.height; ++y)
    for (std::int32_t x = q.width - 14; x <= q.width - 11; ++x) EXPECT_EQ(c.pixel_at(x, y), 0u);
}

TEST(PopupDraw, RowsShowTheScrolledItems) {
  const DockState s = with_items(20);
  HistoryPopup p = popup_for(s, 5);
  p.scroll = 3;
  PixelBuffer b(p.width, p.height, true);
  draw_history_popup(b, p, test_font(), s, kColours);
  // Five rows of text, nothing in a sixth.
  for (int row = 0; row < 5; ++row) {
    bool ink = false;
    // Row r covers 42 + 24r to 65 + 24r. The columns stop at 99, well left of the scroll bar,
    // whose thumb has the same colour and would pass for text.
    for (std::int32_t y = 42 + 24 * row; y < 66 + 24 * row; ++y)
      for (std::int32_t x = 10; x < 100; ++x) ink |= b.pixel_at(x, y) == kColor;
    EXPECT_TRUE(ink) << row;
  }
  // 52 + 5 * 24: under the fifth row only 10 pixels remain, too few for a sixth.
  EXPECT_EQ(p.height, 172);
}

// Checks both sides of each edge. A row hit is the scroll plus (y - 42) / 24 rounded down, so y =
// 65 is still the first row and y = 66 the second.
TEST(PopupHit, ClearRowsAndNothing) {
  const Font& font = test_font();
  const DockState s = with_items(10);
  HistoryPopup p = popup_for(s, 4);
  const std::int32_t w = p.width;
  const std::int32_t clear_x =
      w - 10 - static_cast<std::int32_t>(std::ceil(text_width(font, "[clear]", 20)));
  struct Case {
    std::int32_t x;
    std::int32_t y;
    std::uint64_t scroll;
    PopupHit hit;
  };
  // Four rows end at y = 137, so 138 is in the bottom margin. With ten items 6 is the largest
  // scroll, and the fourth row then shows item 9, the last one.
  const Case cases[] = {
      {clear_x, 10, 0, HitClear{}},
      {w - 10, 34, 0, HitClear{}},
      {clear_x - 1, 20, 0, std::monostate{}},  // the header band left of "[clear]"
      {w - 9, 20, 0, std::monostate{}},
      {clear_x, 35, 0, std::monostate{}},  // below the band, above the rows
      {20, 42, 0, HitItem{0}},
      {20, 65, 0, HitItem{0}},
      {20, 66, 0, HitItem{1}},
      {20, 42 + 24 * 3 + 23, 0, HitItem{3}},
      {20, 42 + 24 * 4, 0, std::monostate{}},  // below the last row
      {20, 42, 6, HitItem{6}},
      {20, 42 + 24 * 3, 6, HitItem{9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("({}, {}) scroll {}", c.x, c.y, c.scroll));
    p.scroll = c.scroll;
    EXPECT_EQ(
        popup_hit(p, s, font, static_cast<std::int16_t>(c.x), static_cast<std::uint16_t>(c.y)),
        c.hit);
  }
  // A scroll past the items (the history shrank) hits nothing there.
  const DockState two = with_items(2);
  // The popup keeps its four rows from the ten-item view. The second row now stands for item 1 + 1
  // = 2, one past the end of a two-item list.
  p.scroll = 1;
  EXPECT_EQ(popup_hit(p, two, font, 20, 42 + 24), PopupHit{std::monostate{}});
}

}  // namespace
}  // namespace quor::clipdock
