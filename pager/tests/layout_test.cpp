// The button grid: the worked layouts at 64, 96 and 128 px, cells of 0 or
// less, and absurd counts.
#include <gtest/gtest.h>

#include <vector>

#include "pager/layout.hpp"

namespace quor::pager {
namespace {

TEST(PagerLayout, MarginsOfTheTile) {
  for (const auto& [size, margin] :
       {std::pair{64u, 4}, std::pair{96u, 6}, std::pair{128u, 8}, std::pair{1024u, 64}}) {
    EXPECT_EQ(pager_margin(size), margin) << size;
  }
}

TEST(PagerLayout, WorkedGrids) {
  struct Case {
    std::uint32_t size, count;
    std::int32_t cell;
    std::vector<std::pair<std::int32_t, std::int32_t>> first;  // the first buttons' corners
  };
  const Case cases[] = {
      {96, 1, 80, {{8, 8}}},
      {96, 2, 39, {{8, 28}, {49, 28}}},
      {96, 4, 25, {{8, 22}, {35, 22}, {62, 22}, {8, 49}}},
      {96, 5, 25, {{8, 22}, {35, 22}, {62, 22}, {8, 49}, {35, 49}}},
      {96, 10, 18, {{19, 9}, {39, 9}, {59, 9}, {19, 29}}},
      {64, 4, 16, {{6, 15}, {24, 15}, {42, 15}, {6, 33}}},
      {128, 4, 33, {{11, 29}, {47, 29}, {83, 29}, {11, 65}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " px, " << c.count << " desktops");
    const auto rects = tile_layout(c.count, c.size);
    ASSERT_EQ(rects.size(), c.count);
    for (std::size_t i = 0; i < rects.size(); ++i) {
      EXPECT_EQ(rects[i].width, c.cell);
      EXPECT_EQ(rects[i].height, c.cell);
      EXPECT_EQ(rects[i].desktop, i);
    }
    for (std::size_t i = 0; i < c.first.size(); ++i) {
      EXPECT_EQ(rects[i].x, c.first[i].first) << i;
      EXPECT_EQ(rects[i].y, c.first[i].second) << i;
    }
  }
}

TEST(PagerLayout, NothingFitsOrNothingToShow) {
  EXPECT_TRUE(tile_layout(0, 96).empty());
  // 60 desktops on a 64-pixel tile: one entry each, none of positive size.
  const auto crowded = tile_layout(60, 64);
  ASSERT_EQ(crowded.size(), 60u);
  for (const auto& r : crowded) EXPECT_LE(r.width, 0);
  // Any count a client may write is taken as the largest shown; the
  // products of the layout do not overflow.
  for (const std::uint32_t count : {kMaxDesktops + 1, 0x7fffffffu, 0xffffffffu}) {
    const auto rects = tile_layout(count, 1024);
    ASSERT_EQ(rects.size(), kMaxDesktops) << count;
    EXPECT_EQ(rects.back().desktop, kMaxDesktops - 1);
    EXPECT_LE(rects.front().width, 0);
  }
  // The largest tile shows at most 29 rows of buttons: far below the cap.
  EXPECT_GE(tile_layout(87, 1024).front().width, 1);
  EXPECT_LE(tile_layout(88, 1024).front().width, 0);
}

}  // namespace
}  // namespace quor::pager
