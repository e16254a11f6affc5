// quorVolume's face: the blending primitives' coverage and rounding, the
// hit test with and without the microphone row, and the tile at 64, 96 and
// 128 pixels: bar frame and fill, the 100 % ticks, the label's place, the
// buttons lit by a press or the mute state, the focus ring and the bevel.
#include "volume/face.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numbers>
#include <optional>

#include "runtime/tests/test_font.hpp"

namespace quor::volume {
namespace {

constexpr std::uint32_t kWhite = 0xffffff;
constexpr std::uint32_t kMain = 0x00ff00;  // packed: r | g << 8 | b << 16
constexpr std::uint32_t kDim = 0x00c800;

std::uint32_t grey(std::uint8_t v) {
  return pack_rgb(v, v, v);
}

TEST(VolumeFace, RectCoverageIsTheOverlapArea) {
  PixelBuffer b(8, 8, true);
  blend_rect(b, kWhite, 1.5f, 1.0f, 0.5f, 2.0f, 1.0f);  // corners in either order
  EXPECT_EQ(b.pixel_at(0, 1), grey(128));               // 127.5 rounds up
  EXPECT_EQ(b.pixel_at(1, 1), grey(128));
  EXPECT_EQ(b.pixel_at(2, 1), 0u);
  EXPECT_EQ(b.pixel_at(0, 2), 0u);  // the bottom edge is not inside

  blend_rect(b, kWhite, 3, 3, 4, 4, 0.35f);
  EXPECT_EQ(b.pixel_at(3, 3), grey(89));  // round(89.25)
  blend_rect(b, pack_rgb(200, 0, 0), 3, 3, 4, 4, 0.5f);
  EXPECT_EQ(b.pixel_at(3, 3), pack_rgb(145, 45, 45));  // 200/2 + 89/2 = 144.5 -> 145

  // Far outside, huge or degenerate: nothing drawn, nothing read out of bounds.
  PixelBuffer untouched(8, 8, false);
  blend_rect(untouched, kWhite, -1e30f, -5, 1e30f, -1, 1.0f);
  blend_rect(untouched, kWhite, 2, 2, 2, 6, 1.0f);
  blend_rect(untouched, kWhite, 100, 100, 200, 200, 1.0f);
  for (std::uint8_t byte : untouched.pixels) ASSERT_EQ(byte, 0);
}

TEST(VolumeFace, LinesTrianglesAndArcs) {
  PixelBuffer b(20, 20, true);
  blend_line(b, kWhite, 2, 5, 8, 5, 2, 1.0f);
  EXPECT_EQ(b.pixel_at(4, 4), kWhite);     // 0.5 from the axis
  EXPECT_EQ(b.pixel_at(4, 3), 0u);         // 1.5 from it
  EXPECT_EQ(b.pixel_at(8, 4), grey(202));  // the round end: 1.5 - 0.707
  EXPECT_EQ(b.pixel_at(9, 4), 0u);

  PixelBuffer one(12, 12, true), other(12, 12, true);
  blend_triangle(one, kWhite, 0, 0, 10, 0, 0, 10);
  blend_triangle(other, kWhite, 0, 10, 10, 0, 0, 0);
  EXPECT_EQ(one.pixels, other.pixels);  // the corners' order does not matter
  EXPECT_EQ(one.pixel_at(2, 2), kWhite);
  EXPECT_EQ(one.pixel_at(8, 8), 0u);
  EXPECT_EQ(one.pixel_at(5, 4), grey(128));  // its centre on the diagonal

  PixelBuffer arc(24, 24, true);
  blend_arc(arc, kWhite, 10, 10, 5, 2, -0.7f, 0.7f, 1.0f);
  EXPECT_EQ(arc.pixel_at(15, 10), grey(249));  // 5.52 from the centre
  EXPECT_EQ(arc.pixel_at(4, 10), 0u);          // at angle pi: outside the span
  EXPECT_EQ(arc.pixel_at(10, 15), 0u);         // pi/2: below, outside
  PixelBuffer lower(24, 24, true);
  blend_arc(lower, kWhite, 10, 10, 5, 2, 0, std::numbers::pi_v<float>, 1.0f);
  EXPECT_NE(lower.pixel_at(10, 15), 0u);  // y grows downward
  EXPECT_EQ(lower.pixel_at(10, 4), 0u);
}

TEST(VolumeFace, HitTest) {
  using K = FaceRegion;
  struct Case {
    float x, y;
    std::uint32_t max;
    bool mic;
    std::optional<FaceRegion> hit;
  };
  const Case cases[] = {
      {80, 10, 100, false, K{K::Plus}},
      {80, 32, 100, false, std::nullopt},  // the gap between two buttons
      {80, 40, 100, false, K{K::Mute}},
      {94, 94, 100, false, K{K::Minus}},
      {20, 70, 100, false, K{K::Bar, 0}},
      {20, 9, 100, false, K{K::Bar, 95}},
      {20, 3, 150, false, K{K::Bar, 150}},  // the top 4 units give max
      {20, 71.9f, 150, false, K{K::Bar, 0}},
      {20, 73, 100, false, std::nullopt},  // below the bar area
      {4, 40, 100, false, std::nullopt},   // left of it
      {55, 40, 100, false, std::nullopt},  // between bar and buttons
      {95, 40, 100, false, std::nullopt},  // beyond the column
      // with the microphone: rows at 2, 33.5, 65, 96.5 units, 29.5 high
      {80, 60 * 0.75f, 100, true, K{K::Mute}},
      {80, 80 * 0.75f, 100, true, K{K::Mic}},
      {80, 96.5f * 0.75f, 100, true, K{K::Minus}},
      {80, 126 * 0.75f, 100, true, K{K::Minus}},
      {80, 32.5f * 0.75f, 100, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " mic " << c.mic);
    EXPECT_EQ(volume_hit_test(c.x, c.y, c.max, c.mic, 0.75f), c.hit);
  }
  EXPECT_EQ(volume_hit_test(10, 10, 100, false, 1.0f), (K{K::Bar, 98}));  // 82/84
}

VolumeConfig config_with(std::uint64_t max = 100, bool mic = false) {
  VolumeConfig c;
  c.max = max;
  c.mic_button = mic;
  c.palette = resolve_palette(c);
  return c;
}

PixelBuffer face(std::uint32_t size, const VolumeConfig& c, const MixerState& s,
                 std::optional<FaceRegion> pressed = std::nullopt, bool focused = false) {
  PixelBuffer b(size, size, size % 2 == 0);
  draw_volume_face(b, c, test_font(), s, pressed, focused);
  return b;
}

// The rows holding the colour within columns x0..x1.
std::pair<int, int> rows_with(const PixelBuffer& b, int x0, int x1, int y0, std::uint32_t colour,
                              int y1 = 1 << 20) {
  int top = -1, bottom = -1;
  for (int y = y0; y < std::min(static_cast<int>(b.height), y1); ++y)
    for (int x = x0; x <= x1; ++x)
      if (b.pixel_at(x, y) == colour) {
        if (top < 0) top = y;
        bottom = y;
      }
  return {top, bottom};
}

TEST(VolumeFace, BarFrameFillAndTicksAtEachSize) {
  struct Case {
    std::uint32_t size;
    int frame_left, frame_top, frame_bottom;  // pixels fully in the frame
    int fill_top, fill_bottom;                // rows fully filled at 50 %
  };
  // v = size / 128, pad = max(2v, 1) + max(v, 1): fill from 8v + pad to
  // 92v - pad.
  const Case cases[] = {
      {64, 6, 4, 45, 25, 43},    // pad 2: 25 .. 44
      {96, 9, 6, 68, 38, 65},    // pad 2.5: 37.5 .. 66.5
      {128, 12, 8, 91, 50, 88},  // pad 3: 50 .. 89
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto b = face(c.size, config_with(), {.level = 50});
    const int mid_x = static_cast<int>(c.size * 30 / 128);
    EXPECT_EQ(b.pixel_at(c.frame_left, 50 * c.size / 128), kDim);
    EXPECT_EQ(b.pixel_at(c.frame_left - 1, 50 * c.size / 128), 0u);
    EXPECT_EQ(b.pixel_at(mid_x, c.frame_top), kDim);
    EXPECT_EQ(b.pixel_at(mid_x, c.frame_bottom), kDim);
    const auto [top, bottom] = rows_with(b, mid_x, mid_x, 0, kMain, 92 * c.size / 128);
    EXPECT_EQ(top, c.fill_top);
    EXPECT_EQ(bottom, c.fill_bottom);
  }

  // Level 0: no fill; at or above max: the whole inner bar.
  const auto empty = face(96, config_with(), {.level = 0});
  EXPECT_EQ(rows_with(empty, 20, 40, 0, kMain, 70).first, -1);
  const auto full = face(96, config_with(), {.level = 130});
  EXPECT_EQ(rows_with(full, 30, 30, 0, kMain, 70), (std::pair<int, int>{9, 65}));

  // max 150, level 100: the fill meets the ticks two thirds up.
  const auto ticked = face(96, config_with(150), {.level = 100});
  // y100 = 66.5 - 58 x 100 / 150 = 27.83
  EXPECT_EQ(rows_with(ticked, 30, 30, 0, kMain, 70).first, 28);
  // The ticks, one thin line each side, two thirds over row 27.
  EXPECT_EQ(ticked.pixel_at(7, 27), pack_rgb(0, 133, 0));
  EXPECT_EQ(ticked.pixel_at(51, 27), pack_rgb(0, 133, 0));
  EXPECT_EQ(ticked.pixel_at(7, 26), 0u);
  // No ticks up to max 100, nor without a level.
  EXPECT_EQ(face(96, config_with(), {.level = 100}).pixel_at(7, 8), 0u);
  EXPECT_EQ(face(96, config_with(150), {}).pixel_at(7, 27), 0u);

  // Pressed: the frame lights up.
  const auto pressed = face(96, config_with(), {.level = 50}, FaceRegion{FaceRegion::Bar, 3});
  EXPECT_EQ(pressed.pixel_at(9, 40), kMain);
}

TEST(VolumeFace, LabelSitsUnderTheBar) {
  struct Case {
    MixerState state;
    std::uint32_t colour;
  };
  const Case cases[] = {
      {{.level = 42}, kMain},
      {{.level = 42, .muted = true}, kDim},
      {{}, kDim},                // NO MIXER
      {{.level = 1000}, kMain},  // five characters: the small size
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state.level.value_or(0));
    const auto b = face(96, config_with(), c.state);
    const auto [top, bottom] = rows_with(b, 0, 56, 70, c.colour);
    ASSERT_GE(top, 70);
    // The ink centred on 109 units (81.75 px), within a pixel of rounding.
    EXPECT_NEAR((top + bottom + 1) / 2.0, 81.75, 1.0);
    // Centred between 2 and 76 units: nothing right of the column line.
    EXPECT_EQ(rows_with(b, 58, 66, 70, c.colour).first, -1);
  }
  // The small size for NO MIXER and 1000%: lower ink than 42%.
  const auto big = rows_with(face(96, config_with(), {.level = 42}), 0, 56, 70, kMain);
  const auto small = rows_with(face(96, config_with(), {.level = 1000}), 0, 56, 70, kMain);
  EXPECT_LT(small.second - small.first, big.second - big.first);
}

TEST(VolumeFace, ButtonsLightUpWhenPressedOrMuted) {
  // At 96 the column's middle is x 76.1; rows 30 px high at 1.5, 33, 64.5.
  const auto plain = face(96, config_with(), {.level = 40});
  EXPECT_EQ(plain.pixel_at(76, 16), kDim);  // + bar
  EXPECT_EQ(plain.pixel_at(76, 11), kDim);  // its upright
  EXPECT_EQ(plain.pixel_at(70, 80), kDim);  // - bar
  EXPECT_EQ(plain.pixel_at(76, 75), 0u);    // - has no upright
  const auto plus = face(96, config_with(), {.level = 40}, FaceRegion{FaceRegion::Plus});
  EXPECT_EQ(plus.pixel_at(76, 16), kMain);
  EXPECT_EQ(plus.pixel_at(70, 80), kDim);

  // The speaker: body at the left of its box; waves when sounding, a cross
  // in the main colour when muted (the fill dim at 0.35, label MUTE).
  const auto sounding = rows_with(plain, 64, 90, 34, kDim);
  EXPECT_GE(sounding.first, 34);
  const auto muted = face(96, config_with(), {.level = 40, .muted = true});
  EXPECT_EQ(muted.pixel_at(66, 48), kMain);  // the body
  EXPECT_EQ(plain.pixel_at(66, 48), kDim);
  EXPECT_EQ(muted.pixel_at(30, 60), pack_rgb(0, 70, 0));  // 200 x 0.35
  EXPECT_EQ(muted.pixel_at(81, 47), kMain);               // the cross's middle
  EXPECT_EQ(plain.pixel_at(81, 47), 0u);                  // between the waves

  // The microphone row: faint without a reading, lit when muted (with a
  // black cut beside the slash), lit when pressed.
  const auto cfg = config_with(100, true);
  const auto unknown = face(96, cfg, {.level = 40});
  const auto capsule = std::pair{76, 57};  // the third of four rows: cy 59.8
  EXPECT_EQ(unknown.pixel_at(capsule.first, capsule.second), pack_rgb(0, 70, 0));
  const auto lit = face(96, cfg, {.level = 40}, FaceRegion{FaceRegion::Mic});
  EXPECT_EQ(lit.pixel_at(capsule.first, capsule.second), kMain);
  const auto mic_on = face(96, cfg, {.level = 40, .mic_muted = false});
  EXPECT_EQ(mic_on.pixel_at(capsule.first, capsule.second), kDim);
  const auto mic_off = face(96, cfg, {.level = 40, .mic_muted = true});
  EXPECT_EQ(mic_off.pixel_at(capsule.first, capsule.second), 0u);  // cut by the slash
  EXPECT_EQ(mic_off.pixel_at(75, 58), pack_rgb(0, 252, 0));        // 0.26 px off the slash
  EXPECT_EQ(mic_on.pixel_at(75, 58), kDim);
}

TEST(VolumeFace, FocusRingAndBevel) {
  const auto focused = face(64, config_with(), {.level = 40}, std::nullopt, true);
  EXPECT_EQ(focused.pixel_at(4, 4), kMain);
  EXPECT_EQ(focused.pixel_at(5, 30), kMain);
  EXPECT_EQ(focused.pixel_at(59, 59), kMain);
  EXPECT_EQ(focused.pixel_at(40, 6), 0u);
  EXPECT_EQ(face(64, config_with(), {.level = 40}).pixel_at(4, 4), 0u);

  // The bevel from the palette: the zenburn set for the word in any case.
  auto c = config_with();
  c.theme = "ZenBurn";
  c.palette = resolve_palette(c);
  const auto zen = face(96, c, {});
  EXPECT_EQ(zen.pixel_at(0, 10), pack_rgb(35, 32, 28));
  EXPECT_EQ(zen.pixel_at(95, 10), pack_rgb(160, 145, 125));
  EXPECT_EQ(zen.pixel_at(95, 0), pack_rgb(160, 145, 125));  // top-right ends light
  c.theme = "zenburn2";
  c.palette = resolve_palette(c);
  EXPECT_EQ(face(96, c, {}).pixel_at(0, 10), pack_rgb(30, 30, 30));
  EXPECT_EQ(face(96, c, {}).pixel_at(3, 10), pack_rgb(55, 55, 55));
}

}  // namespace
}  // namespace quor::volume
