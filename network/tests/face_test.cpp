// The tile drawn into our own PixelBuffer: the layout at the classic sizes,
// the speed texts at every unit boundary, the log scale and its rounding, and
// exact pixels of bars, frames, separator and bevel.
#include "network/face.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "runtime/tests/test_font.hpp"

namespace quor::network {
namespace {

// The two colours of a default NetworkConfig, which draw() uses when it is given no config. Tests
// with another config compare against that config's colours instead.
constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

// Sets the rates directly, so a test chooses what the face shows without counter files or elapsed
// time.
NetStats stats_with(double rx_rate, double tx_rate, std::string interface = "eth0") {
  NetStats s;
  s.interface = std::move(interface);
  s.rx_rate = rx_rate;
  s.tx_rate = tx_rate;
  return s;
}

// The config's palette must already match its colours: this helper does not resolve it. Configs
// that change theme or colours therefore call resolve_palette first.
PixelBuffer draw(std::uint32_t size, const NetStats& stats, const NetworkConfig& config = {}) {
  PixelBuffer face(size, size, true);
  draw_network_face(face, test_font(), config, stats);
  return face;
}

// The edges start out inverted, so the first matching pixel replaces all four. When count is 0
// they are still these starting values and say nothing about a position.
struct Ink {
  int count = 0;
  int top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
};
// Pixels in x0..x1 by y0..y1 (ends included) that `match` accepts.
template <typename Match>
Ink ink_if(const PixelBuffer& face, int x0, int y0, int x1, int y1, Match match) {
  Ink found;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      if (!match(face.pixel_at(x, y))) continue;
      ++found.count;
      found.top = std::min(found.top, y);
      found.bottom = std::max(found.bottom, y);
      found.left = std::min(found.left, x);
      found.right = std::max(found.right, x);
    }
  }
  return found;
}
// Pixels of exactly `colour`.
Ink ink(const PixelBuffer& face, int x0, int y0, int x1, int y1, std::uint32_t colour) {
  return ink_if(face, x0, y0, x1, y1, [colour](std::uint32_t p) { return p == colour; });
}

// Text is drawn scaled by coverage, and small text may have no pixel of full
// coverage: with red as the main colour and blue as the dim one, any red is
// main ink and any blue dim ink.
NetworkConfig red_and_blue() {
  NetworkConfig c;
  c.color = {255, 0, 0};
  c.dim_color = {0, 0, 255};
  // Has to come after both colours are set, since the palette is worked out from the config as it
  // stands at this call.
  c.palette = resolve_palette(c);
  return c;
}
// Works only inside the bevel. The bevel is grey or brownish and has both red and blue in it, so
// areas searched with this or dim_ink leave out the outer four pixels on each side, that is, they
// run from 4 to size - 5.
bool main_ink(std::uint32_t p) {
  return red_of(p) > 0;
}
bool dim_ink(std::uint32_t p) {
  return blue_of(p) > 0;
}

TEST(NetworkLayout, ClassicSizes) {
  struct Case {
    std::uint32_t size;
    float text_px;
    int separator_y, separator_x0, separator_x1;
    int y0, y1, dn_x0, dn_x1, up_x0, up_x1, inner;
    float up_right, up_label_y, up_speed_y, dn_x, dn_label_y, dn_speed_y;
  };
  // The text positions scale exactly with the size: the text height is 9/64 of it, so 96 gives
  // 13.5, and each speed line lies 10/64 below its label. Pixel positions are whole, and the text
  // keeps 4 pixels from its bar at every size: at 96 the DN text starts at 14 + 4 = 18 and the UP
  // text ends at 81 - 4 = 77. The inner rows leave out both frame rows: 90 - 22 - 1 = 67.
  const Case cases[] = {
      {64, 9, 13, 4, 59, 15, 60, 3, 10, 53, 60, 44, 49, 15, 25, 14, 40, 50},
      {96, 13.5f, 19, 6, 89, 22, 90, 4, 14, 81, 91, 67, 77, 22.5f, 37.5f, 18, 60, 75},
      {128, 18, 26, 8, 119, 30, 120, 6, 20, 107, 121, 89, 103, 30, 50, 24, 80, 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const NetworkLayout l = network_layout(c.size);
    EXPECT_FLOAT_EQ(l.text_px, c.text_px);
    EXPECT_EQ(l.separator_y, c.separator_y);
    EXPECT_EQ(l.separator_x0, c.separator_x0);
    EXPECT_EQ(l.separator_x1, c.separator_x1);
    EXPECT_EQ(l.bar_y0, c.y0);
    EXPECT_EQ(l.bar_y1, c.y1);
    EXPECT_EQ(l.dn_x0, c.dn_x0);
    EXPECT_EQ(l.dn_x1, c.dn_x1);
    EXPECT_EQ(l.up_x0, c.up_x0);
    EXPECT_EQ(l.up_x1, c.up_x1);
    EXPECT_EQ(l.inner_rows, c.inner);
    EXPECT_FLOAT_EQ(l.up_text_right, c.up_right);
    EXPECT_FLOAT_EQ(l.up_label_y, c.up_label_y);
    EXPECT_FLOAT_EQ(l.up_speed_y, c.up_speed_y);
    EXPECT_FLOAT_EQ(l.dn_text_x, c.dn_x);
    EXPECT_FLOAT_EQ(l.dn_label_y, c.dn_label_y);
    EXPECT_FLOAT_EQ(l.dn_speed_y, c.dn_speed_y);
  }
}

TEST(FormatSpeed, EveryUnitBoundary) {
  // Units step by 1024, unlike the bars' full scale, which counts a megabyte as 10^6 bytes.
  constexpr double K = 1024, M = K * K, G = M * K;
  // Below 10 units there is one decimal, from 10 up none. At the top of B, K and M the number is
  // cut, since rounding 1048575 / 1024 = 1023.999 would show 1024K where 1.0M is due. G has no
  // larger unit to run into and is rounded: 1.2e13 is 11175.87 G and shows as 11176G.
  const std::pair<double, const char*> cases[] = {
      {0, "0"},
      {0.4, "0"},
      {0.49999, "0"},
      {0.5, "0B"},
      {1, "1B"},
      {1023.9, "1023B"},
      {1024, "1.0K"},
      {1536, "1.5K"},
      {10239, "10.0K"},  // 9.999 with one decimal
      {10240, "10K"},
      {102399, "100K"},  // 99.999 rounded
      {102400, "100K"},
      {1048575, "1023K"},  // truncated, never "1024K"
      {M, "1.0M"},
      {10 * M - 1, "10.0M"},
      {10 * M, "10M"},
      {100 * M, "100M"},
      {G - 1, "1023M"},
      {G, "1.0G"},
      {1e10, "9.3G"},
      {10 * G, "10G"},
      {1.2e13, "11176G"},
      {2000 * G, "2000G"},  // no unit above G
      // Exact ties go to the even neighbour.
      {1.25 * K, "1.2K"},
      {1.75 * K, "1.8K"},
      {10.5 * K, "10K"},
      {11.5 * K, "12K"},
      {99.5 * K, "100K"},
      {2.25 * M, "2.2M"},
      {12.5 * G, "12G"},
      {13.5 * G, "14G"},
  };
  for (const auto& [rate, text] : cases) EXPECT_EQ(format_speed(rate), text) << rate;
}

TEST(RateFraction, LogScaleAnchoredAtMaxSpeed) {
  struct Case {
    double rate, max_speed, fraction;
  };
  // The fraction is log10(rate) divided by log10(max_speed * 10^6), so at 100 MB/s, which is 10^8
  // bytes per second, a rate of 10^4 gives 4 / 8. Rates under 1 would have a negative logarithm
  // and count as 0; rates above the full scale stop at 1.
  const Case cases[] = {
      {0, 100, 0},
      {0.99, 100, 0},
      {1, 100, 0},
      {10, 100, 0.125},  // one eighth per decade at 100 MB/s
      {10000, 100, 0.5},
      {1e8, 100, 1},
      {5e9, 100, 1},
      {10, 0.000001, 1},  // the full scale is never below 10 B/s
      {10, 1e-12, 1},
      {100, 0.0001, 1},
      {10, 0.0001, 0.5},
      {1e3, 1e300, 3.0 / 306},
      {1e3, 1e305, 3.0 / 311},  // max_speed * 10^6 overflows; its logarithm does not
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " at " << c.max_speed);
    // The tolerance allows for rounding in the logarithms; thirds and elevenths of a decade have
    // no exact double anyway.
    EXPECT_NEAR(rate_fraction(c.rate, c.max_speed), c.fraction, 1e-12);
  }
}

TEST(FilledRows, RoundsHalvesAwayFromZero) {
  // The 44.5 case tells the rounding modes apart: half to even would give 44, while 33.5 becomes
  // 34 either way.
  const std::tuple<double, int, int> cases[] = {
      {0, 67, 0},      {0.5, 67, 34},                  // 33.5
      {0.5, 89, 45},                                   // 44.5
      {0.5, 44, 22},   {1, 67, 67},   {0.007, 67, 0},  // 0.469
      {0.0075, 67, 1},                                 // 0.5025
  };
  for (const auto& [fraction, rows, filled] : cases)
    EXPECT_EQ(filled_rows(fraction, rows), filled) << fraction << " of " << rows;
}

TEST(TitleText, CutAtTenBytesOnACharacterBoundary) {
  // A character that would cross the tenth byte is dropped whole, so the title stays valid UTF-8
  // and may be shorter than ten bytes. Each euro sign takes three bytes: three of them make 9, and
  // the fourth would end at 12.
  const std::pair<std::string, std::string> cases[] = {
      {"eth0", "eth0"},
      {"", ""},
      {"enp0s31f6x", "enp0s31f6x"},
      {"enp0s31f6xyz", "enp0s31f6x"},
      {"abcdefghi\xc3\xa9", "abcdefghi"},         // é would end at byte 11
      {"abcdefgh\xc3\xa9z", "abcdefgh\xc3\xa9"},  // é ends at byte 10
      {"\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac"},
  };
  for (const auto& [name, title] : cases) EXPECT_EQ(title_text(name), title) << name;
}

TEST(NetworkFace, BarsFillFromTheirEnds) {
  // 10 000 B/s down is half the scale: 34 of the 67 rows, 23 to 56, from the
  // top; a rate at the full scale up fills all of them from the bottom.
  const PixelBuffer face = draw(96, stats_with(10000, 1e8));
  const NetworkLayout l = network_layout(96);
  // The first and last columns belong to the frame, so only the columns between them show the
  // fill.
  for (int x = l.dn_x0 + 1; x < l.dn_x1; ++x) {
    SCOPED_TRACE(x);
    for (int y = 23; y <= 56; ++y) EXPECT_EQ(face.pixel_at(x, y), kMain) << y;
    for (int y = 57; y < 90; ++y) EXPECT_EQ(face.pixel_at(x, y), 0u) << y;
  }
  for (int x = l.up_x0 + 1; x < l.up_x1; ++x)
    for (int y = 23; y <= 89; ++y) EXPECT_EQ(face.pixel_at(x, y), kMain) << x << "," << y;

  // Frames in the dim colour, corners included.
  for (const auto& [x0, x1] : {std::pair{l.dn_x0, l.dn_x1}, std::pair{l.up_x0, l.up_x1}}) {
    for (int x = x0; x <= x1; ++x) {
      EXPECT_EQ(face.pixel_at(x, l.bar_y0), kDim) << x;
      EXPECT_EQ(face.pixel_at(x, l.bar_y1), kDim) << x;
    }
    for (int y = l.bar_y0; y <= l.bar_y1; ++y) {
      EXPECT_EQ(face.pixel_at(x0, y), kDim) << y;
      EXPECT_EQ(face.pixel_at(x1, y), kDim) << y;
    }
  }

  // An upload that fills from the bottom: 1 000 B/s is 3/8 of 67 = 25.125.
  const PixelBuffer up = draw(96, stats_with(0, 1000));
  // 25.125 rounds to 25 rows, and counting up from the last inner row, 89, the topmost is 65,
  // which is 90 - 25.
  EXPECT_EQ(ink(up, l.up_x0 + 1, l.bar_y0 + 1, l.up_x1 - 1, l.bar_y1 - 1, kMain).top, 90 - 25);
  EXPECT_EQ(ink(up, l.up_x0 + 1, l.bar_y0 + 1, l.up_x1 - 1, l.bar_y1 - 1, kMain).bottom, 89);
  // With a download rate of 0 the other bar must stay free of fill, which would fail if the two
  // rates were swapped.
  EXPECT_EQ(ink(up, l.dn_x0 + 1, l.bar_y0 + 1, l.dn_x1 - 1, l.bar_y1 - 1, kMain).count, 0);
}

TEST(NetworkFace, NothingMovingShowsEmptyFramesAndDimZeros) {
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    const NetworkLayout l = network_layout(size);
    const int w = static_cast<int>(size);
    const std::uint32_t blue = pack_rgb(0, 0, 255);
    const PixelBuffer face = draw(size, stats_with(0, 0), red_and_blue());
    // Counting the black pixels against the full inner area proves that nothing at all is drawn
    // inside the frame. At 96 that is 9 columns by 67 rows, or 603 pixels.
    EXPECT_EQ(ink(face, l.dn_x0 + 1, l.bar_y0 + 1, l.dn_x1 - 1, l.bar_y1 - 1, 0).count,
              (l.dn_x1 - l.dn_x0 - 1) * l.inner_rows);
    EXPECT_EQ(ink(face, l.up_x0 + 1, l.bar_y0 + 1, l.up_x1 - 1, l.bar_y1 - 1, 0).count,
              (l.up_x1 - l.up_x0 - 1) * l.inner_rows);
    // Below the separator only dim ink: labels and "0" both.
    EXPECT_EQ(ink_if(face, 4, l.separator_y + 1, w - 5, w - 5, main_ink).count, 0);
    // The check before this one would also pass on a face without any text, so this one requires
    // that the download speed is really drawn.
    EXPECT_GT(ink_if(face, l.dn_x1 + 1, static_cast<int>(l.dn_speed_y), l.up_x0 - 1, w - 5, dim_ink)
                  .count,
              0);
    // The separator: dim from x0 to x1, black just outside where the bevel
    // does not reach.
    for (int x = std::max(l.separator_x0, 4); x <= std::min(l.separator_x1, w - 5); ++x)
      EXPECT_EQ(face.pixel_at(x, l.separator_y), blue) << x;
    // At 64 the separator runs from 4 to 59 and touches the bevel at both ends, leaving no black
    // pixel to look at. At 96 it runs from 6 to 89, so 5 and 90 are checked.
    if (l.separator_x0 > 4) {
      EXPECT_EQ(face.pixel_at(l.separator_x0 - 1, l.separator_y), 0u);
      EXPECT_EQ(face.pixel_at(l.separator_x1 + 1, l.separator_y), 0u);
    }
    // The title in the main colour above it.
    EXPECT_GT(ink_if(face, 4, 4, w - 5, l.separator_y - 1, main_ink).count, 0);
  }
}

TEST(NetworkFace, SpeedTurnsMainAtHalfAByte) {
  const NetworkLayout l = network_layout(64);
  // Returns whether the DN and the UP speed have main-colour ink. The UP area ends one text height
  // below the start of its line, at 25 + 9 = 34, well above the DN label at 40, so neither speed
  // can be mistaken for the other.
  const auto main_ink_in_speeds = [&](double rate) {
    const PixelBuffer face = draw(64, stats_with(rate, rate), red_and_blue());
    const Ink dn =
        ink_if(face, l.dn_x1 + 1, static_cast<int>(l.dn_speed_y), l.up_x0 - 1, 59, main_ink);
    const Ink up = ink_if(face, l.dn_x1 + 1, static_cast<int>(l.up_speed_y), l.up_x0 - 1,
                          static_cast<int>(l.up_speed_y + l.text_px), main_ink);
    return std::pair{dn.count > 0, up.count > 0};
  };
  // The colour changes at the same rate as the text: format_speed gives "0" for 0.49 and "0B" for
  // 0.5.
  EXPECT_EQ(main_ink_in_speeds(0.49), (std::pair{false, false}));
  EXPECT_EQ(main_ink_in_speeds(0.5), (std::pair{true, true}));
}

TEST(NetworkFace, UpTextEndsAtItsBarAndDnTextStartsAtItsBar) {
  const NetworkLayout l = network_layout(128);
  const PixelBuffer face = draw(128, stats_with(5e6, 5e6));
  // The area also takes in the DN bar, which is filled in the same colour but lies left of the
  // text, so it cannot move the right edge measured here. The labels are dim and do not match.
  const Ink up = ink(face, 5, static_cast<int>(l.up_label_y), l.up_x0 - 1,
                     static_cast<int>(l.up_speed_y + l.text_px), kMain);
  ASSERT_GT(up.count, 0);
  EXPECT_LE(up.right, l.up_text_right);
  // The last glyph may end a little short of its box, so the ink may stop up to 3 pixels before
  // the text's right end: from 100 to 103 at this size.
  EXPECT_GE(up.right, l.up_text_right - 3);
  // Mirrors the UP case: the UP bar is inside this area, but it lies right of the text and leaves
  // the left edge alone.
  const Ink dn = ink(face, l.dn_x1 + 1, static_cast<int>(l.dn_speed_y), 122, 122, kMain);
  ASSERT_GT(dn.count, 0);
  EXPECT_GE(dn.left, l.dn_text_x);
  EXPECT_LE(dn.left, l.dn_text_x + 3);
}

TEST(NetworkFace, TitleCentredAndCut) {
  const NetworkLayout l = network_layout(128);
  const auto title_ink = [&](const std::string& name) {
    return ink(draw(128, stats_with(0, 0, name)), 4, 4, 123, l.separator_y - 1, kMain);
  };
  const Ink short_name = title_ink("lo");
  // In a face 128 wide, column x mirrors column 127 - x, so centred ink has its left edge near the
  // mirror image of its right edge. Glyph shapes and whole pixels account for the tolerance.
  EXPECT_NEAR(short_name.left, 127 - short_name.right, 3);
  const Ink cut = title_ink("abcdefghijklmnop");
  const Ink ten = title_ink("abcdefghij");
  // The long name starts with the same ten letters, so equal edges and an equal pixel count mean
  // that the cut happens before centring: the title is centred by what is shown, not by the full
  // name.
  EXPECT_EQ(cut.left, ten.left);
  EXPECT_EQ(cut.right, ten.right);
  EXPECT_EQ(cut.count, ten.count);
}

TEST(NetworkFace, BevelFollowsTheThemeOnly) {
  NetworkConfig zenburn;
  // The mixed case is deliberate: the expected colours below are the theme's own and not the
  // default ones, so theme names match whatever their case.
  zenburn.theme = "ZenBurn";
  zenburn.color = {1, 2, 3};
  zenburn.dim_color = {4, 5, 6};
  zenburn.palette = resolve_palette(zenburn);
  // Expected colours of the outermost and innermost bevel lines. At 96 these are columns 0 and 3
  // on the left, and 95 and 92 on the right; row 40 is far enough from the corners to cross only
  // the sides.
  const struct {
    NetworkConfig config;
    std::uint32_t outer_top_left, inner_top_left, outer_bottom_right, inner_bottom_right;
  } cases[] = {
      {NetworkConfig{}, pack_rgb(30, 30, 30), pack_rgb(55, 55, 55), pack_rgb(160, 160, 160),
       pack_rgb(120, 120, 120)},
      {zenburn, pack_rgb(35, 32, 28), pack_rgb(60, 55, 48), pack_rgb(160, 145, 125),
       pack_rgb(130, 118, 100)},
  };
  for (const auto& c : cases) {
    const PixelBuffer face = draw(96, stats_with(0, 0), c.config);
    EXPECT_EQ(face.pixel_at(0, 40), c.outer_top_left);
    EXPECT_EQ(face.pixel_at(3, 40), c.inner_top_left);
    EXPECT_EQ(face.pixel_at(95, 40), c.outer_bottom_right);
    EXPECT_EQ(face.pixel_at(92, 40), c.inner_bottom_right);
    // Where the dark and the light sides meet, both shared corners take the colour of the bottom
    // and right sides, so the order in which the sides are drawn matters.
    EXPECT_EQ(face.pixel_at(95, 0), c.outer_bottom_right) << "top-right corner";
    EXPECT_EQ(face.pixel_at(0, 95), c.outer_bottom_right) << "bottom-left corner";
  }
  // The explicit colours draw the face inside it.
  const PixelBuffer face = draw(96, stats_with(1e9, 0), zenburn);
  // 1e9 is above the full scale of 1e8, so the DN bar is full and column 10 lies in its fill,
  // while column 4 is its frame.
  EXPECT_EQ(face.pixel_at(10, 40), pack_rgb(1, 2, 3));
  EXPECT_EQ(face.pixel_at(4, 40), pack_rgb(4, 5, 6));
}

}  // namespace
}  // namespace quor::network
