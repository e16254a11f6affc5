#include <gtest/gtest.h>

#include <vector>

#include "runtime/popup.hpp"

namespace quor {
namespace {

TEST(PopupPlacement, BesideTheTileWithinItsMonitor) {
  const MonitorRect screen{0, 0, 1920, 1080};
  struct Case {
    const char* name;
    MonitorRect monitor;
    RootGeometry tile;
    std::uint16_t width, height;
    PopupPlace expected;
  };
  const Case cases[] = {
      {"right edge pulls back, fits above", screen, {1824, 984, 96, 96}, 300, 440, {1618, 540}},
      {"top edge opens below", screen, {1824, 0, 96, 96}, 300, 440, {1618, 100}},
      {"left edge clamps to the monitor", screen, {0, 500, 96, 96}, 300, 440, {0, 56}},
      {"odd width halves toward zero", screen, {500, 500, 97, 96}, 300, 440, {399, 56}},
      {"too tall for either side sits at the bottom edge",
       screen,
       {500, 300, 96, 96},
       200,
       900,
       {448, 178}},
      {"taller than the monitor stays at its top", screen, {500, 300, 96, 96}, 200, 2000, {448, 0}},
      {"second monitor's own edges",
       {1920, 0, 1280, 1024},
       {3104, 900, 96, 96},
       300,
       440,
       {2898, 456}},
      {"monitor not at the origin, tile at its top",
       {1920, 200, 1280, 1024},
       {2000, 200, 96, 96},
       300,
       440,
       {1920, 300}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(place_popup(c.monitor, c.tile, c.width, c.height), c.expected) << c.name;
  }
}

TEST(PopupPlacement, BesideTheTileForPopupsMadeAtEachOpening) {
  const MonitorRect screen{0, 0, 1280, 1024};
  struct Case {
    const char* what;
    MonitorRect monitor;
    RootGeometry tile;
    std::uint32_t width, height;
    PopupPlace place;
  };
  const Case cases[] = {
      {"room on the right", screen, {100, 200, 96, 96}, 300, 124, {200, 200}},
      {"exactly fits on the right", screen, {880, 200, 96, 96}, 300, 124, {980, 200}},
      {"one pixel short: left of the tile", screen, {881, 200, 96, 96}, 300, 124, {577, 200}},
      {"tile at the right edge", screen, {1184, 200, 96, 96}, 300, 124, {880, 200}},
      {"near the bottom: ends at the bottom", screen, {1184, 950, 96, 96}, 300, 124, {880, 900}},
      {"a slit tile of eight cores", screen, {1184, 928, 96, 96}, 260, 336, {920, 688}},
      {"wider than the room left", screen, {1100, 0, 96, 96}, 1150, 124, {0, 0}},
      {"second monitor", {1280, 0, 1024, 768}, {2208, 700, 96, 96}, 300, 200, {1904, 568}},
      {"taller than the monitor", {0, 0, 800, 100}, {0, 0, 64, 64}, 300, 124, {68, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(place_beside_tile(c.monitor, c.tile, c.width, c.height), c.place);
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
  const PopupPlace p = place_popup({40000, -40000, 1000, 100000}, {100, 100, 96, 96}, 100, 100);
  EXPECT_EQ(p.x, 32767);
  EXPECT_EQ(p.y, -4);
  EXPECT_EQ(clamp_window_size(70000), 32767);
  EXPECT_EQ(clamp_window_size(0), 1);
}

}  // namespace
}  // namespace quor
