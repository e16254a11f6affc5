#include <gtest/gtest.h>

#include <vector>

#include "runtime/popup.hpp"

namespace quor {
namespace {

// The numbers of the rules without any frame, as the window alone would be.
constexpr FrameExtents kNoFrame{0, 0, 0, 0};
// Fluxbox's frame round a dialog: a 20-pixel title bar and a 1-pixel border.
constexpr FrameExtents kFluxbox{1, 1, 21, 1};

TEST(PopupPlacement, CentredAboveOrBelowTheTile) {
  const MonitorRect screen{0, 0, 1920, 1080};
  const MonitorRect sxga{0, 0, 1280, 1024};
  struct Case {
    const char* name;
    MonitorRect monitor;
    RootGeometry tile;
    std::uint32_t width, height;
    FrameExtents frame;
    PopupPlace expected;
  };
  const Case cases[] = {
      {"right edge pulls back, fits above",
       screen,
       {1824, 984, 96, 96},
       300,
       440,
       kNoFrame,
       {1618, 540}},
      {"top edge opens below", screen, {1824, 0, 96, 96}, 300, 440, kNoFrame, {1618, 100}},
      {"left edge clamps to the monitor", screen, {0, 500, 96, 96}, 300, 440, kNoFrame, {0, 56}},
      {"odd width halves toward zero", screen, {500, 500, 97, 96}, 300, 440, kNoFrame, {399, 56}},
      {"second monitor's own edges",
       {1920, 0, 1280, 1024},
       {3104, 900, 96, 96},
       300,
       440,
       kNoFrame,
       {2898, 456}},
      {"monitor not at the origin, tile at its top",
       {1920, 200, 1280, 1024},
       {2000, 200, 96, 96},
       300,
       440,
       kNoFrame,
       {1920, 300}},
      // The border and the title bar count: the frame ends 4 pixels above
      // the tile, and below it the title bar starts 4 pixels under it.
      {"frame above", screen, {1824, 984, 96, 96}, 300, 440, kFluxbox, {1616, 518}},
      {"frame below a tile at the top", sxga, {592, 0, 96, 96}, 300, 440, kFluxbox, {489, 100}},
      // Room on neither side of the tile: beside it rather than over it.
      {"too tall for either side goes beside",
       screen,
       {500, 300, 96, 96},
       200,
       900,
       kNoFrame,
       {600, 180}},
      {"a title bar that would pass the top goes beside",
       sxga,
       {1184, 464, 96, 96},
       300,
       460,
       kFluxbox,
       {878, 464}},
      {"taller than the monitor stays at its top",
       screen,
       {500, 300, 96, 96},
       200,
       2000,
       kNoFrame,
       {448, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PopupPlace p = place_popup(c.monitor, c.tile, c.width, c.height, c.frame);
    EXPECT_EQ(p, c.expected) << p.x << "," << p.y;
  }
}

TEST(PopupPlacement, KeepsClearOfAnotherPopup) {
  const MonitorRect sxga{0, 0, 1280, 1024};
  const RootGeometry tile{1184, 464, 96, 96};
  // The first popup where the rule put it: above the tile.
  const PopupPlace first = place_popup(sxga, tile, 460, 340, kFluxbox);
  const ScreenRect first_rect = popup_rect(first, 460, 340, kFluxbox);
  struct Case {
    const char* name;
    MonitorRect monitor;
    std::uint32_t height;
    PopupPlace expected;
  };
  const Case cases[] = {
      {"below the tile", sxga, 214, {836, 564}},
      // No room below on a short screen: left of the tile.
      {"beside the tile", {0, 0, 1280, 700}, 214, {738, 464}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PopupPlace p = place_popup(c.monitor, tile, 440, c.height, kFluxbox, {&first_rect, 1});
    EXPECT_EQ(p, c.expected) << p.x << "," << p.y;
    EXPECT_FALSE(rects_meet(popup_rect(p, 440, c.height, kFluxbox), first_rect));
  }
  // A tile in the bottom corner: no room beside it that the first popup
  // leaves free, so next to the first popup, on the side away from the tile.
  const RootGeometry corner{1184, 928, 96, 96};
  const PopupPlace above = place_popup(sxga, corner, 460, 340, kFluxbox);
  const ScreenRect above_rect = popup_rect(above, 460, 340, kFluxbox);
  EXPECT_EQ(place_popup(sxga, corner, 440, 214, kFluxbox, {&above_rect, 1}), (PopupPlace{370, 788}));

  // Nothing in the way: the usual place.
  EXPECT_EQ(place_popup(sxga, tile, 440, 214, kFluxbox, {}),
            place_popup(sxga, tile, 440, 214, kFluxbox));
}

// The other tiles of the slit are kept clear of as the tile is: in a
// vertical slit above and below give way to beside, in a horizontal one
// the side with a tile gives way to the other, and tiles on both sides to
// below or above.
TEST(PopupPlacement, KeepsClearOfTheSlitsOtherTiles) {
  const MonitorRect sxga{0, 0, 1280, 1024};
  const ScreenRect upper{1184, 368, 96, 96};
  const ScreenRect lower{1184, 560, 96, 96};
  const ScreenRect left_tile{404, 0, 96, 96};
  const ScreenRect right_tile{596, 0, 96, 96};
  struct Case {
    const char* name;
    RootGeometry tile;
    std::vector<ScreenRect> neighbours;
    bool beside_only;
    PopupPlace expected;
  };
  const Case cases[] = {
      {"tiles above and below: beside", {1184, 464, 96, 96}, {upper, lower}, false, {878, 464}},
      {"a tile above only: below", {1184, 464, 96, 96}, {upper}, false, {976, 564}},
      {"alone: above, as ever", {1184, 464, 96, 96}, {}, false, {976, 238}},
      {"a tile on the right: left", {500, 0, 96, 96}, {right_tile}, true, {194, 0}},
      {"a tile on the left: right, as ever", {500, 0, 96, 96}, {left_tile}, true, {600, 0}},
      {"tiles on both sides: below", {500, 0, 96, 96}, {left_tile, right_tile}, true, {397, 100}},
      {"tiles on both sides at the bottom: above",
       {500, 928, 96, 96},
       {{404, 928, 96, 96}, {596, 928, 96, 96}},
       true,
       {397, 702}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PopupPlace p =
        c.beside_only ? place_beside_tile(sxga, c.tile, 300, 200, kFluxbox, c.neighbours)
                      : place_popup(sxga, c.tile, 300, 200, kFluxbox, c.neighbours);
    EXPECT_EQ(p, c.expected) << p.x << "," << p.y;
    const ScreenRect shown = popup_rect(p, 300, 200, kFluxbox);
    EXPECT_TRUE(rect_inside(shown, sxga));
    EXPECT_FALSE(rects_meet(shown, rect_of(c.tile)));
    for (const ScreenRect& n : c.neighbours) EXPECT_FALSE(rects_meet(shown, n));
  }
}

TEST(PopupPlacement, BesideTheTileForPopupsMadeAtEachOpening) {
  const MonitorRect screen{0, 0, 1280, 1024};
  struct Case {
    const char* what;
    MonitorRect monitor;
    RootGeometry tile;
    std::uint32_t width, height;
    FrameExtents frame;
    PopupPlace place;
  };
  const Case cases[] = {
      {"room on the right", screen, {100, 200, 96, 96}, 300, 124, kNoFrame, {200, 200}},
      {"exactly fits on the right", screen, {880, 200, 96, 96}, 300, 124, kNoFrame, {980, 200}},
      {"one pixel short: left of the tile",
       screen,
       {881, 200, 96, 96},
       300,
       124,
       kNoFrame,
       {577, 200}},
      {"tile at the right edge", screen, {1184, 200, 96, 96}, 300, 124, kNoFrame, {880, 200}},
      {"near the bottom: ends at the bottom",
       screen,
       {1184, 950, 96, 96},
       300,
       124,
       kNoFrame,
       {880, 900}},
      {"a slit tile of eight cores", screen, {1184, 928, 96, 96}, 260, 336, kNoFrame, {920, 688}},
      {"wider than the room left", screen, {1100, 0, 96, 96}, 1150, 124, kNoFrame, {0, 0}},
      {"second monitor",
       {1280, 0, 1024, 768},
       {2208, 700, 96, 96},
       300,
       200,
       kNoFrame,
       {1904, 568}},
      {"taller than the monitor", {0, 0, 800, 100}, {0, 0, 64, 64}, 300, 124, kNoFrame, {68, 0}},
      // The border's bottom row and the title bar end on the monitor too.
      {"border counted at the bottom", screen, {1184, 950, 96, 96}, 300, 124, {}, {878, 898}},
      {"frame counted at the bottom", screen, {1184, 950, 96, 96}, 300, 124, kFluxbox, {878, 878}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const PopupPlace p = place_beside_tile(c.monitor, c.tile, c.width, c.height, c.frame);
    EXPECT_EQ(p, c.place) << p.x << "," << p.y;
  }
}

// Whatever the monitor, the tile's place and the size: a popup whose frame
// fits beside the tile (room_beside_tile) lies wholly on the monitor and
// off the tile by either rule.
TEST(PopupPlacement, WhatFitsTheRoomLandsOnTheMonitorAndOffTheTile) {
  const MonitorRect monitors[] = {
      {0, 0, 800, 600}, {0, 0, 1024, 768}, {0, 0, 1280, 1024}, {1920, 200, 1920, 1080}};
  for (const MonitorRect& m : monitors) {
    for (const std::int64_t tx : {0L, 1L, std::int64_t{m.width} / 2 - 48, m.width - 96L}) {
      for (const std::int64_t ty : {0L, std::int64_t{m.height} / 2 - 48, m.height - 96L}) {
        const RootGeometry tile{static_cast<std::int16_t>(m.x + tx),
                                static_cast<std::int16_t>(m.y + ty), 96, 96};
        const PopupRoom room = room_beside_tile(m, tile, kFluxbox);
        for (const std::uint32_t w : {100u, 400u, room.width}) {
          for (const std::uint32_t h : {50u, 500u, room.height}) {
            SCOPED_TRACE(testing::Message() << m.width << "x" << m.height << " tile " << tile.x
                                            << "," << tile.y << " size " << w << "x" << h);
            if (w > room.width || h > room.height) continue;
            for (const PopupPlace p : {place_beside_tile(m, tile, w, h, kFluxbox),
                                       place_popup(m, tile, w, h, kFluxbox)}) {
              const ScreenRect shown = popup_rect(p, w, h, kFluxbox);
              EXPECT_TRUE(rect_inside(shown, m)) << p.x << "," << p.y;
              EXPECT_FALSE(rects_meet(shown, rect_of(tile))) << p.x << "," << p.y;
            }
          }
        }
      }
    }
  }
}

TEST(PopupPlacement, RoomBesideTheTileAndWholeRows) {
  // The wider side less the gap and the frame; the monitor's height less
  // the frame.
  EXPECT_EQ(room_beside_tile({0, 0, 1280, 1024}, {1184, 464, 96, 96}, kFluxbox),
            (PopupRoom{1178, 1002}));
  EXPECT_EQ(room_beside_tile({0, 0, 800, 600}, {0, 0, 64, 64}, {}), (PopupRoom{730, 598}));
  EXPECT_EQ(room_beside_tile({0, 0, 50, 10}, {0, 0, 64, 64}, kFluxbox), (PopupRoom{1, 1}));

  struct Case {
    std::uint32_t height, room, fixed, pitch, expected;
  };
  const Case cases[] = {
      {500, 600, 100, 28, 500},   // fits as it is
      {1008, 778, 112, 28, 756},  // 23 whole rows of 28 below 112
      {1008, 100, 112, 28, 140},  // one row at least
      {300, 200, 0, 0, 200},      // no rows: cut at the room
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_to_whole_rows(c.height, c.room, c.fixed, c.pitch), c.expected) << c.height;
  }
}

TEST(PopupPlacement, MonitorHoldingTheTileCentre) {
  const std::vector<MonitorRect> monitors{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  const MonitorRect screen{0, 0, 3200, 1080};
  struct Case {
    RootGeometry tile;
    std::int32_t expected_x;
    std::uint32_t expected_width;
  };
  const Case cases[] = {
      {{100, 100, 96, 96}, 0, 1920},
      {{1900, 100, 96, 96}, 1920, 1280},  // centre 1948 lies on the second
      {{1872, 100, 96, 96}, 1920, 1280},  // centre exactly 1920: the right one
      {{1871, 100, 97, 96}, 0, 1920},     // centre 1919
      {{2000, 1050, 96, 96}, 0, 3200},    // centre below the second: whole screen
  };
  for (const Case& c : cases) {
    const MonitorRect m = monitor_for_tile(monitors, screen, c.tile);
    EXPECT_EQ(m.x, c.expected_x) << c.tile.x;
    EXPECT_EQ(m.width, c.expected_width) << c.tile.x;
  }
  EXPECT_EQ(monitor_for_tile({}, screen, {10, 10, 96, 96}).width, 3200u);
}

TEST(PopupPlacement, CoordinatesSaturateAtSixteenBits) {
  // A monitor beyond what 16-bit coordinates reach.
  const PopupPlace p =
      place_popup({40000, -40000, 1000, 100000}, {100, 100, 96, 96}, 100, 100, kNoFrame);
  EXPECT_EQ(p.x, 32767);
  EXPECT_EQ(p.y, -4);
  EXPECT_EQ(clamp_window_size(70000), 32767);
  EXPECT_EQ(clamp_window_size(0), 1);
}

}  // namespace
}  // namespace quor
