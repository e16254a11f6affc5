// The tile: the badge's age texts at their boundaries, the stale rule, the
// moment a fresh picture turns stale, and the pixels of the worked
// examples: the picture centred at full brightness or dimmed by 0.45 under
// the badge, NO SIGNAL in red, the label in the dim colour, the grey bevel.
#include "webcam/tile.hpp"

#include <gtest/gtest.h>

#include "runtime/tests/test_font.hpp"

namespace quor::webcam {
namespace {

using namespace std::chrono_literals;

due::Wall wall(std::int64_t seconds, std::chrono::milliseconds extra = 0ms) {
  return due::Wall(std::chrono::seconds(seconds) + extra);
}

Image solid(int w, int h, std::uint8_t v, std::uint8_t a = 255) {
  Image image{w, h, 4, {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {v, v, v, a});
  return image;
}

// A frame holding a picture, its file seen at `mtime`.
SnapshotFrame frame_with(std::optional<Image> image, std::int64_t mtime, bool present = true) {
  SnapshotFrame frame;
  frame.path = "/cams/porch-latest.jpg";
  frame.image = std::move(image);
  if (mtime != 0) frame.stamp = FileStamp{mtime, 0, 1, 1};
  frame.present = present;
  return frame;
}

TEST(WebCamBadge, AgeTextsAtTheirBoundaries) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0s"},     {89, "89s"},  {90, "2m"},     {149, "2m"},   {150, "3m"},
      {5399, "90m"}, {5400, "2h"}, {86399, "24h"}, {86400, "1d"}, {200000, "2d"},
  };
  for (const auto& [age, text] : cases) EXPECT_EQ(age_text(age), text) << age;
  EXPECT_EQ(snapshot_age(1000, wall(1090)), 90u);
  EXPECT_EQ(snapshot_age(1000, wall(999)), 0u) << "a time in the future";
  EXPECT_EQ(snapshot_age(1000, wall(-5)), 0u) << "a clock before the epoch";
}

TEST(WebCamBadge, TheStaleRule) {
  struct Case {
    const char* what;
    SnapshotFrame frame;
    std::uint64_t stale_after;
    std::int64_t now;
    TileLook look;
  };
  const Case cases[] = {
      {"fresh", frame_with(solid(4, 4, 9), 1000), 600, 1599, {true, false, ""}},
      {"at stale_after", frame_with(solid(4, 4, 9), 1000), 600, 1600, {true, true, "STALE 10m"}},
      {"stale_after 0", frame_with(solid(4, 4, 9), 1000), 0, 1000, {true, true, "STALE 0s"}},
      {"future, fresh", frame_with(solid(4, 4, 9), 5000), 600, 1000, {true, false, ""}},
      {"future, stale_after 0",
       frame_with(solid(4, 4, 9), 5000),
       0,
       1000,
       {true, true, "STALE 0s"}},
      {"lost", frame_with(solid(4, 4, 9), 1000, false), 600, 1030, {true, true, "STALE 30s"}},
      {"time unknown", frame_with(solid(4, 4, 9), 0), 600, 1030, {true, true, "STALE"}},
      {"no picture", frame_with(std::nullopt, 1000), 600, 5000, {false, true, ""}},
      {"waiting", frame_with(std::nullopt, 0, false), 600, 5000, {false, true, ""}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(tile_look(c.frame, c.stale_after, wall(c.now)), c.look) << c.what;
}

TEST(WebCamBadge, TheMomentAFreshPictureTurnsStale) {
  const due::Moment mono{std::chrono::hours(100)};
  const auto fresh = frame_with(solid(4, 4, 9), 1000);
  // 400 s in, a quarter second into the wall clock's second: 200 s less that.
  EXPECT_EQ(stale_moment(fresh, 600, wall(1400, 250ms), mono), mono + 200s - 250ms);
  // A time 100 s ahead: stale_after counted from then.
  EXPECT_EQ(stale_moment(frame_with(solid(4, 4, 9), 1500), 600, wall(1400), mono), mono + 700s);
  EXPECT_EQ(stale_moment(fresh, 600, wall(1600), mono), due::kNever) << "stale already";
  EXPECT_EQ(stale_moment(frame_with(std::nullopt, 1000), 600, wall(1400), mono), due::kNever);
  EXPECT_EQ(stale_moment(fresh, std::numeric_limits<std::uint64_t>::max(), wall(1400), mono),
            due::kNever);
}

// Whether any pixel of rows y0..y1 (inside the bevel) is tinted like the
// colour (red text, green label): the colour's strongest channel stands
// clearly above the others, which greys and black never show.
bool row_band_has(const PixelBuffer& tile, int y0, int y1, std::uint32_t colour) {
  const auto tint = [](std::uint32_t c) {
    const int r = red_of(c), g = green_of(c), b = blue_of(c);
    if (r > g + 8 && r > b + 8) return 0;
    if (g > r + 8 && g > b + 8) return 1;
    if (b > r + 8 && b > g + 8) return 2;
    return -1;
  };
  for (int y = y0; y <= y1; ++y)
    for (int x = 4; x < static_cast<int>(tile.width) - 4; ++x)
      if (tint(tile.pixel_at(x, y)) == tint(colour)) return true;
  return false;
}

TEST(WebCamTile, FreshStaleAndNoSignalPixels) {
  const Font& font = test_font();
  const std::uint32_t dim = pack_rgb(0, 200, 0);
  PixelBuffer tile(96, 96, true);

  // A fresh white 88 x 66 picture at 4, 15, the label below the middle.
  const auto fresh = frame_with(solid(88, 66, 255), 1000);
  draw_webcam_tile(tile, font, fresh, tile_look(fresh, 600, wall(1010)), "porch", dim);
  EXPECT_EQ(tile.pixel_at(48, 15), 0xffffffu);
  EXPECT_EQ(tile.pixel_at(48, 14), 0u);
  EXPECT_EQ(tile.pixel_at(48, 81), 0u);
  EXPECT_EQ(tile.pixel_at(48, 81 - 66), 0xffffffu);
  EXPECT_FALSE(row_band_has(tile, 30, 60, kSignalRed)) << "no badge when fresh";

  // The label: ink in the dim colour between 80 and 91 over black (a
  // 40-pixel-high picture leaves that band black).
  const auto low = frame_with(solid(88, 40, 255), 1000);
  draw_webcam_tile(tile, font, low, tile_look(low, 600, wall(1010)), "porch", dim);
  EXPECT_TRUE(row_band_has(tile, 80, 91, dim));
  EXPECT_FALSE(row_band_has(tile, 4, 27, dim));

  // Stale: every channel x 0.45 truncated (255 -> 114), the red badge
  // across the middle, around (96 - 14) / 2 - 7 = 34.
  draw_webcam_tile(tile, font, fresh, tile_look(fresh, 600, wall(1700)), "", dim);
  EXPECT_EQ(tile.pixel_at(10, 20), 0x727272u);
  EXPECT_TRUE(row_band_has(tile, 34, 52, kSignalRed));
  EXPECT_FALSE(row_band_has(tile, 16, 30, kSignalRed));

  // No picture: NO at 32.6 and SIGNAL at 48.0, 14 pixels each, in red.
  const auto none = frame_with(std::nullopt, 0, false);
  draw_webcam_tile(tile, font, none, tile_look(none, 600, wall(1700)), "", dim);
  EXPECT_TRUE(row_band_has(tile, 33, 47, kSignalRed));
  EXPECT_TRUE(row_band_has(tile, 48, 62, kSignalRed));
  EXPECT_FALSE(row_band_has(tile, 4, 31, kSignalRed));
  EXPECT_FALSE(row_band_has(tile, 64, 91, kSignalRed));

  // The bevel, grey from the outside in; the top-right and bottom-left
  // corners take the light grey.
  const std::pair<std::pair<int, int>, std::uint32_t> bevel[] = {
      {{0, 48}, 0x1e1e1e},  {{1, 48}, 0x262626},  {{2, 48}, 0x2e2e2e},  {{3, 48}, 0x373737},
      {{95, 48}, 0xa0a0a0}, {{94, 48}, 0x929292}, {{93, 48}, 0x858585}, {{92, 48}, 0x787878},
      {{48, 0}, 0x1e1e1e},  {{48, 95}, 0xa0a0a0}, {{95, 0}, 0xa0a0a0},  {{0, 95}, 0xa0a0a0},
  };
  for (const auto& [at, grey] : bevel)
    EXPECT_EQ(tile.pixel_at(at.first, at.second), grey) << at.first << "," << at.second;
}

TEST(WebCamTile, TransparencyShowsBlackAndSmallTilesScaleText) {
  const Font& font = test_font();
  PixelBuffer tile(64, 64, true);
  Image half = solid(56, 56, 200);
  for (std::size_t i = 3; i < half.pixels.size() / 2; i += 4) half.pixels[i] = 0;
  const auto frame = frame_with(half, 1000);
  draw_webcam_tile(tile, font, frame, tile_look(frame, 600, wall(1010)), "", 0);
  EXPECT_EQ(tile.pixel_at(32, 10), 0u) << "transparent rows show the black";
  EXPECT_EQ(tile.pixel_at(32, 50), 0xc8c8c8u);

  // 64 pixels: the texts are max(9.33, 9) and max(7.33, 8) pixels; a long
  // label on a 1024 tile wraps rather than running off the sides.
  const auto none = frame_with(std::nullopt, 0, false);
  draw_webcam_tile(tile, font, none, tile_look(none, 600, wall(1010)), "p", 0xff0000);
  EXPECT_TRUE(row_band_has(tile, 20, 43, kSignalRed));
  EXPECT_TRUE(row_band_has(tile, 48, 59, 0xff0000));
}

}  // namespace
}  // namespace quor::webcam
