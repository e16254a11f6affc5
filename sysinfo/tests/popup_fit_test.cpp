// quorSystemInfo's popup laid out for the room beside its tile: which rows
// stay, the count that says so, and a label cut before its value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "sysinfo/info_popup.hpp"

namespace quor::sysinfo {
namespace {

constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

bool has_colour(const PixelBuffer& b, std::int32_t y0, std::int32_t y1, std::uint32_t colour) {
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = 0; x < static_cast<std::int32_t>(b.width); ++x)
      if (b.pixel_at(x, y) == colour) return true;
  return false;
}

// The popup made to fit the room beside the tile: process rows go first,
// the last ones first, then mount rows; the count says what is shown.
TEST(PopupFit, RowsThatFitTheRoom) {
  const Font& font = test_font();
  SystemFacts f;
  f.hostname = "box";
  for (int i = 0; i < 6; ++i) f.popup_disks.push_back({"/m" + std::to_string(i), {}});
  for (int i = 0; i < 30; ++i) f.top.push_back({"p" + std::to_string(i), "1M"});
  // 4 head rows, uptime and RAM, 6 mounts, the count, 30 processes: 43
  // rows and 3 separators.
  const std::uint64_t full = 24 * 43 + 8 * 3 + 24;
  struct Case {
    std::uint32_t room_height;
    PopupRows rows;
  };
  const Case cases[] = {
      {2000, {6, 30}},
      {static_cast<std::uint32_t>(full), {6, 30}},
      {static_cast<std::uint32_t>(full) - 1, {6, 29}},  // a pixel short: one row goes
      {578, {6, 9}},                                    // 800x600 less Fluxbox's frame
      {24 * 10 + 8 * 3 + 24, {3, 0}},                   // all processes, then mounts
      {10, {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room_height);
    const FittedInfoPopup fitted =
        fit_info_popup(font, f, ProcessSort::memory, 2000, c.room_height);
    EXPECT_EQ(fitted.rows, c.rows);
    EXPECT_LE(fitted.height, c.room_height);
    const auto lines = build_popup_lines(f, ProcessSort::memory, fitted.rows);
    EXPECT_EQ(fitted.height,
              std::min<std::uint64_t>(info_popup_size(font, lines).height, c.room_height));
    if (c.rows == fitted.rows) {
      EXPECT_EQ(lines[lines.size() - c.rows.processes - 1].value,
                "top " + std::to_string(c.rows.processes) + " by mem");
    }
  }
}

// A mount path wider than the room: the popup keeps to the room and the
// path gives way to its value, which stays whole at the right edge.
TEST(PopupFit, LongLabelCutBeforeItsValue) {
  const Font& font = test_font();
  SystemFacts f;
  f.hostname = "box";
  f.popup_disks = {{"/" + std::string(400, 'x'), {true, 512, 1024}}};
  const FittedInfoPopup fitted = fit_info_popup(font, f, ProcessSort::memory, 600, 2000);
  EXPECT_EQ(fitted.width, 600u);
  const auto lines = build_popup_lines(f, ProcessSort::memory, fitted.rows);
  SysInfoConfig config;
  PixelBuffer b(fitted.width, fitted.height, true);
  draw_info_popup(b, font, lines, config);
  // The mount's row: the value as drawn alone, and nothing of the label
  // in the gap before it.
  const float y = 12 + 24 * 6 + 8 * 2;
  const std::string value = lines[8].value;
  const float value_left = 600 - 12 - text_width(font, value, 20);
  PixelBuffer alone(fitted.width, fitted.height, true);
  draw_text_right(alone, font, value, config.palette.color, 20, 588, y);
  const auto gap = static_cast<std::int32_t>(text_width(font, "    ", 20));
  for (std::int32_t yy = static_cast<std::int32_t>(y); yy < static_cast<std::int32_t>(y) + 24;
       ++yy) {
    for (std::int32_t xx = static_cast<std::int32_t>(value_left) - gap + 1; xx < 600; ++xx) {
      ASSERT_EQ(b.pixel_at(xx, yy), alone.pixel_at(xx, yy)) << xx << "," << yy;
    }
  }
  EXPECT_TRUE(has_colour(b, static_cast<int>(y), static_cast<int>(y) + 23, kDim));
}

}  // namespace
}  // namespace quor::sysinfo
