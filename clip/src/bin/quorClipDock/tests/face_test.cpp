// The tile drawn into a PixelBuffer at the sizes people use, checked at the
// pixels the layout fixes; text checked only where it lands.
#include <gtest/gtest.h>

#include "clip/src/bin/quorClipDock/face.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::clipdock {
namespace {

constexpr std::uint32_t kColor = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);
constexpr Palette kColours{kColor, kDim};

clip::ContextSummary context(std::string name, bool active, std::uint64_t count = 0) {
  return {.name = std::move(name),
          .item_count = count,
          .max_items = 50,
          .persist = false,
          .active = active};
}

DockState online_state() {
  DockState s;
  s.active_context = "work";
  s.contexts = {context("scratch", false), context("work", true, 7), context("secret", false)};
  s.active_item_count = 7;
  return s;
}

// Pixels of `colour` inside the rectangle (inclusive).
int count_in(const PixelBuffer& b, std::int32_t x0, std::int32_t y0, std::int32_t x1,
             std::int32_t y1, std::uint32_t colour) {
  int n = 0;
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x) n += b.pixel_at(x, y) == colour;
  return n;
}

// Any non-black pixel in the rows y0..y1.
bool ink_in_rows(const PixelBuffer& b, std::int32_t y0, std::int32_t y1, std::int32_t x0,
                 std::int32_t x1) {
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = x0; x <= x1; ++x)
      if (b.pixel_at(x, y) != 0) return true;
  return false;
}

struct GeometryCase {
  std::uint32_t size;
  std::int32_t cx, cy, half, clip_half, separator;
  float name_px, name_y, count_px, count_y;
  std::int32_t square_half, squares_y;
};

TEST(FaceGeometry, WorkedSizes) {
  const GeometryCase cases[] = {
      {96, 48, 16, 9, 3, 33, 13.5f, 40.5f, 10.5f, 63.0f, 2, 87},
      // 12 s = 6 is too small for the ruled lines: the board is raised to 7.
      {64, 32, 11, 7, 2, 22, 11.0f, 27.0f, 10.0f, 42.0f, 2, 58},
      {128, 64, 22, 12, 5, 44, 18.0f, 54.0f, 14.0f, 84.0f, 3, 116},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const FaceGeometry g = face_geometry(c.size, c.size);
    EXPECT_EQ(g.icon_cx, c.cx);
    EXPECT_EQ(g.icon_cy, c.cy);
    EXPECT_EQ(g.icon_half, c.half);
    EXPECT_EQ(g.clip_half, c.clip_half);
    EXPECT_EQ(g.separator_y, c.separator);
    EXPECT_FLOAT_EQ(g.name_px, c.name_px);
    EXPECT_FLOAT_EQ(g.name_y, c.name_y);
    EXPECT_FLOAT_EQ(g.count_px, c.count_px);
    EXPECT_FLOAT_EQ(g.count_y, c.count_y);
    EXPECT_EQ(g.square_half, c.square_half);
    EXPECT_EQ(g.squares_y, c.squares_y);
  }
  // The first centre is w/2 - 6n, not w/2 - 6(n - 1).
  EXPECT_EQ(square_centre_x(96, 3, 0), 30);
  EXPECT_EQ(square_centre_x(96, 3, 1), 42);
  EXPECT_EQ(square_centre_x(96, 3, 2), 54);
}

TEST(Face, OnlineAt96) {
  PixelBuffer b(96, 96, true);
  b.pixels.assign(b.pixels.size(), 0x55);  // the face clears what was there
  draw_face(b, test_font(), online_state(), kColours);

  // Sunken frame: the light sides win at the two mixed corners.
  EXPECT_EQ(b.pixel_at(0, 0), kFrameDark);
  EXPECT_EQ(b.pixel_at(95, 0), kFrameLight);
  EXPECT_EQ(b.pixel_at(0, 95), kFrameLight);
  EXPECT_EQ(b.pixel_at(95, 95), kFrameLight);
  EXPECT_EQ(b.pixel_at(1, 1), kFrameDark);
  EXPECT_EQ(b.pixel_at(94, 1), kFrameLight);
  EXPECT_EQ(b.pixel_at(1, 94), kFrameLight);
  EXPECT_EQ(b.pixel_at(2, 2), 0u);

  // Board (39,7)-(57,25), clip (45,4)-(51,8), ruled lines 12, 16, 20 from 42 to 54.
  for (auto [x, y] : {std::pair{39, 7}, {57, 7}, {39, 25}, {57, 25}, {45, 4}, {51, 4}, {45, 8}})
    EXPECT_EQ(b.pixel_at(x, y), kColor) << x << "," << y;
  EXPECT_EQ(b.pixel_at(48, 6), 0u);  // inside the clip
  for (int y : {12, 16, 20}) {
    EXPECT_EQ(count_in(b, 42, y, 54, y, kColor), 13) << y;
    EXPECT_EQ(b.pixel_at(41, y), 0u);
    EXPECT_EQ(b.pixel_at(55, y), 0u);
  }
  EXPECT_EQ(b.pixel_at(48, 14), 0u);

  EXPECT_EQ(count_in(b, 6, 33, 89, 33, kDim), 84);
  EXPECT_EQ(b.pixel_at(5, 33), 0u);
  EXPECT_EQ(b.pixel_at(90, 33), 0u);

  // Squares r = 2 on row 87 at 30, 42, 54: the active one filled in color.
  EXPECT_EQ(count_in(b, 40, 85, 44, 89, kColor), 25);
  EXPECT_EQ(count_in(b, 28, 85, 32, 89, kDim), 16);
  EXPECT_EQ(b.pixel_at(30, 87), 0u);
  EXPECT_EQ(count_in(b, 52, 85, 56, 89, kDim), 16);

  // The name between the separator and the count, the count below it.
  EXPECT_TRUE(ink_in_rows(b, 40, 56, 4, 91));
  EXPECT_TRUE(ink_in_rows(b, 63, 76, 4, 91));
}

TEST(Face, At64TheRaisedBoardKeepsItsLines) {
  PixelBuffer b(64, 64, false);
  draw_face(b, test_font(), online_state(), kColours);
  for (int y : {8, 11, 14}) EXPECT_EQ(count_in(b, 28, y, 36, y, kColor), 9) << y;
  EXPECT_EQ(b.pixel_at(25, 4), kColor);  // board corner (32-7, 11-7)
  EXPECT_EQ(count_in(b, 6, 22, 57, 22, kDim), 52);
  EXPECT_EQ(count_in(b, 12, 56, 16, 60, kDim), 16);    // square 0 at 14
  EXPECT_EQ(count_in(b, 24, 56, 28, 60, kColor), 25);  // square 1 at 26, active
}

TEST(Face, OfflineIsRedAndSaysWhy) {
  DockState s = online_state();
  s.connect_error =
      "connect: connect /run/user/1000/quorClip.sock: No such file or directory "
      "(os error 2)";
  PixelBuffer b(96, 96, true);
  draw_face(b, test_font(), s, kColours);
  EXPECT_EQ(b.pixel_at(39, 7), kOfflineRed);
  EXPECT_EQ(count_in(b, 42, 12, 54, 12, kOfflineRed), 13);
  EXPECT_GT(count_in(b, 4, 38, 91, 58, kOfflineRed), 0);  // "OFFLINE"
  // The last known contexts still show.
  EXPECT_EQ(count_in(b, 40, 85, 44, 89, kColor), 25);
  // The error line is cut to the tile, so nothing reaches the frame's edge
  // rows except the frame itself.
  EXPECT_EQ(count_in(b, 2, 63, 3, 76, kDim), 0);
}

TEST(Face, EmptyNameAndNoContexts) {
  DockState s;
  PixelBuffer b(96, 96, true);
  draw_face(b, test_font(), s, kColours);
  // No squares at all.
  EXPECT_FALSE(ink_in_rows(b, 84, 90, 4, 91));
  // The em dash stands in for the name.
  EXPECT_TRUE(ink_in_rows(b, 40, 56, 4, 91));

  // None marked active: every square outlined.
  s.contexts = {context("a", false), context("b", false)};
  draw_face(b, test_font(), s, kColours);
  EXPECT_EQ(count_in(b, 34, 85, 38, 89, kDim), 16);  // 48 - 12 = 36
  EXPECT_EQ(count_in(b, 46, 85, 50, 89, kDim), 16);
  EXPECT_EQ(count_in(b, 0, 80, 95, 93, kColor), 0);
}

}  // namespace
}  // namespace quor::clipdock
