// The Lanczos3 resampler against values worked out by hand (in double
// precision, away from rounding ties) on tiny images.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/image.hpp"

namespace quor {
namespace {

Image make_image(int width, int height, int channels, std::vector<std::uint8_t> pixels) {
  return Image{width, height, channels, std::move(pixels)};
}

Image filled(int width, int height, std::vector<std::uint8_t> pixel) {
  Image image{width, height, static_cast<int>(pixel.size()), {}};
  for (int i = 0; i < width * height; ++i)
    image.pixels.insert(image.pixels.end(), pixel.begin(), pixel.end());
  return image;
}

// One grey channel of a single-channel image, to keep expectations readable.
std::vector<int> samples(const Image& image) {
  return {image.pixels.begin(), image.pixels.end()};
}

struct ConstantCase {
  const char* name;
  int width, height;
  std::vector<std::uint8_t> pixel;
  int new_width, new_height;
};

TEST(Lanczos3, ConstantImageStaysConstant) {
  const ConstantCase cases[] = {
      {"rgb upscale", 5, 3, {12, 200, 77}, 17, 11},
      {"rgb downscale", 40, 30, {255, 0, 128}, 7, 3},
      {"rgba mixed", 9, 13, {1, 2, 3, 4}, 20, 5},
      {"row to column", 8, 1, {90, 90, 90}, 1, 8},
      {"single pixel up", 1, 1, {255, 255, 255, 255}, 6, 6},
      {"to single pixel", 64, 64, {33, 66, 99}, 1, 1},
      {"large ratio", 512, 4, {250, 251, 252}, 57, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Image out =
        resize_lanczos3(filled(c.width, c.height, c.pixel), c.new_width, c.new_height);
    ASSERT_EQ(out.width, c.new_width);
    ASSERT_EQ(out.height, c.new_height);
    ASSERT_EQ(out.channels, static_cast<int>(c.pixel.size()));
    EXPECT_EQ(out.pixels, filled(c.new_width, c.new_height, c.pixel).pixels);
  }
}

struct StepCase {
  const char* name;
  std::vector<std::uint8_t> source;
  std::vector<int> expected;
};

// A one-dimensional signal resized along either axis must ring the same way:
// the horizontal pass clamps and rounds, the vertical one feeds it unchanged.
TEST(Lanczos3, StepEdgeRingsAlongBothAxes) {
  const StepCase cases[] = {
      {"step x2",
       {64, 64, 64, 64, 192, 192, 192, 192},
       {64, 64, 64, 65, 68, 56, 51, 91, 165, 205, 200, 188, 191, 192, 192, 192}},
      {"step x1.5",
       {64, 64, 64, 64, 192, 192, 192, 192},
       {64, 64, 64, 67, 50, 80, 176, 206, 189, 192, 192, 192}},
      {"step /3", {64, 64, 64, 64, 64, 64, 192, 192, 192, 192, 192, 192}, {62, 71, 185, 194}},
      {"full-range step clamps",
       {0, 0, 0, 0, 255, 255, 255, 255},
       {0, 0, 0, 2, 8, 0, 0, 54, 201, 255, 255, 247, 253, 255, 255, 255}},
      {"two samples up", {10, 200}, {0, 27, 105, 183, 239}},
      {"three samples to one", {10, 200, 40}, {92}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int n = static_cast<int>(c.source.size());
    const int m = static_cast<int>(c.expected.size());
    EXPECT_EQ(samples(resize_lanczos3(make_image(n, 1, 1, c.source), m, 1)), c.expected) << "row";
    EXPECT_EQ(samples(resize_lanczos3(make_image(1, n, 1, c.source), 1, m)), c.expected)
        << "column";
  }
}

// A corner of 255 in a black 8x8 square, enlarged to 16x16. Rows 8 and 9 show
// that the vertical pass hands on its overshoot unclamped (clamping it at 255
// would give 201 where 222 is expected); row 5 shows two negative lobes
// multiplying to a positive value.
TEST(Lanczos3, CornerUsesUnclampedVerticalPass) {
  Image corner{8, 8, 1, std::vector<std::uint8_t>(64, 0)};
  for (int y = 4; y < 8; ++y)
    for (int x = 4; x < 8; ++x) corner.pixels[y * 8 + x] = 255;
  const Image out = resize_lanczos3(corner, 16, 16);
  const auto row = [&](int y) {
    return std::vector<int>(out.pixels.begin() + y * 16, out.pixels.begin() + (y + 1) * 16);
  };
  EXPECT_EQ(row(0), std::vector<int>(16, 0));
  EXPECT_EQ(row(5), (std::vector<int>{0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(row(8),
            (std::vector<int>{0, 0, 0, 2, 6, 0, 0, 42, 159, 222, 214, 195, 200, 201, 201, 201}));
  EXPECT_EQ(row(9),
            (std::vector<int>{0, 0, 0, 2, 9, 0, 0, 59, 222, 255, 255, 255, 255, 255, 255, 255}));
  EXPECT_EQ(row(12),
            (std::vector<int>{0, 0, 0, 2, 8, 0, 0, 53, 200, 255, 255, 245, 251, 253, 253, 253}));
}

// Alpha is filtered like any channel and does not weight the colour: the
// fully transparent red pixel still pulls red into its neighbours.
TEST(Lanczos3, AlphaIsNotPremultiplied) {
  const Image two = make_image(2, 1, 4, {255, 0, 0, 0, 0, 0, 255, 255});
  const Image out = resize_lanczos3(two, 4, 1);
  EXPECT_EQ(samples(out), (std::vector<int>{255, 0, 0, 0,     //
                                            196, 0, 59, 59,   //
                                            59, 0, 196, 196,  //
                                            0, 0, 255, 255}));
}

TEST(Lanczos3, SameSizeCopiesPixels) {
  // Values the filter would disturb if it ran: a same-size request is a copy.
  const Image source = make_image(3, 2, 4, {0, 255, 0, 255, 255, 0, 255, 0, 9, 8, 7, 6,  //
                                            1, 2,   3, 4,   250, 5, 250, 5, 0, 0, 0, 255});
  const Image out = resize_lanczos3(source, 3, 2);
  EXPECT_EQ(out.pixels, source.pixels);
  EXPECT_EQ(out.channels, 4);
}

TEST(Lanczos3, DegenerateSizes) {
  const Image empty{0, 5, 4, {}};
  const Image zeros = resize_lanczos3(empty, 3, 2);
  EXPECT_EQ(zeros.width, 3);
  EXPECT_EQ(zeros.height, 2);
  EXPECT_EQ(zeros.pixels, std::vector<std::uint8_t>(3 * 2 * 4, 0));

  // A source whose buffer is shorter than its size claims is never read past.
  const Image short_buffer{4, 4, 3, std::vector<std::uint8_t>(10, 200)};
  EXPECT_EQ(resize_lanczos3(short_buffer, 2, 2).pixels, std::vector<std::uint8_t>(12, 0));

  const Image some = filled(4, 4, {1, 2, 3});
  for (auto [w, h] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{-3, 5}}) {
    const Image out = resize_lanczos3(some, w, h);
    EXPECT_TRUE(out.pixels.empty()) << w << "x" << h;
    EXPECT_EQ(out.width, std::max(w, 0));
    EXPECT_EQ(out.height, std::max(h, 0));
  }
}

}  // namespace
}  // namespace quor
