// One picture fitted and drawn: the fitted sizes and places of the worked
// examples, no resampling when the size already fits, alpha over black, the
// byte order of either server, the grey frame, and a file that does not
// decode.
#include "pics/picture.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "tests/harness/temp_home.hpp"

namespace quor::pics {
namespace {

namespace fs = std::filesystem;

Image solid(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
  Image image{w, h, 4, {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), {r, g, b, a});
  return image;
}

fs::path write_png(test::TempDir& dir, const std::string& name, const Image& image) {
  auto bytes = encode_png(image);
  EXPECT_TRUE(bytes);
  const fs::path path = dir.path() / name;
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(bytes->data(), 1, bytes->size(), f);
  std::fclose(f);
  return path;
}

TEST(PictureFit, FittedIntoTheTileLessFourAndCentred) {
  struct Case {
    int w, h;
    std::uint32_t tile;
    int fitted_w, fitted_h, x0, y0;
  };
  const Case cases[] = {
      {400, 200, 96, 92, 46, 2, 25},
      {10, 10, 64, 60, 60, 2, 2},   // enlarged
      {1, 1000, 96, 1, 92, 47, 2},  // the width rounds to 0 and becomes 1
      {200, 300, 128, 83, 124, 22, 2},
  };
  test::TempDir dir;
  Logger log{"quorPics"};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " in " << c.tile);
    const auto path = write_png(dir, "p.png", solid(c.w, c.h, 200, 100, 50));
    const auto picture = load_picture(path, c.tile, log);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->width, c.fitted_w);
    EXPECT_EQ(picture->height, c.fitted_h);
    EXPECT_EQ(picture->channels, 4);
    PixelBuffer tile(c.tile, c.tile, true);
    draw_pics_tile(tile, picture);
    const int right = c.x0 + c.fitted_w - 1;
    const int bottom = c.y0 + c.fitted_h - 1;
    const int mid_x = c.x0 + c.fitted_w / 2;
    const int mid_y = c.y0 + c.fitted_h / 2;
    EXPECT_EQ(tile.pixel_at(mid_x, mid_y), pack_rgb(200, 100, 50));
    // Inside the frame: the picture's edges, and black just outside them.
    if (c.x0 > 4) {
      EXPECT_EQ(tile.pixel_at(c.x0, mid_y), pack_rgb(200, 100, 50));
      EXPECT_EQ(tile.pixel_at(c.x0 - 1, mid_y), 0u);
      EXPECT_EQ(tile.pixel_at(right, mid_y), pack_rgb(200, 100, 50));
      EXPECT_EQ(tile.pixel_at(right + 1, mid_y), 0u);
    }
    if (c.y0 > 4) {
      EXPECT_EQ(tile.pixel_at(mid_x, c.y0), pack_rgb(200, 100, 50));
      EXPECT_EQ(tile.pixel_at(mid_x, c.y0 - 1), 0u);
      EXPECT_EQ(tile.pixel_at(mid_x, bottom), pack_rgb(200, 100, 50));
      EXPECT_EQ(tile.pixel_at(mid_x, bottom + 1), 0u);
    }
  }
}

TEST(PictureFit, AFittingPictureKeepsItsExactPixels) {
  // Every pixel says where it is: resampling would blur the pattern.
  Image image{92, 46, 4, {}};
  for (int y = 0; y < 46; ++y)
    for (int x = 0; x < 92; ++x)
      image.pixels.insert(image.pixels.end(),
                          {static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y * 5), 7, 255});
  test::TempDir dir;
  Logger log{"quorPics"};
  const auto picture = load_picture(write_png(dir, "exact.png", image), 96, log);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->pixels, image.pixels);
}

TEST(PictureTile, AlphaOverBlackInEitherByteOrderUnderTheGreyFrame) {
  Image image = solid(92, 92, 255, 0, 0, 128);
  for (int i = 0; i < 92; ++i) image.pixels[(50 * 92 + i) * 4 + 3] = 0;  // one clear row
  for (const bool lsb : {true, false}) {
    SCOPED_TRACE(lsb);
    PixelBuffer tile(96, 96, lsb);
    tile.pixels.assign(tile.pixels.size(), 0xff);  // whatever was there before
    draw_pics_tile(tile, image);
    // 255 x 128 / 255 = 128.0 in single precision.
    EXPECT_EQ(tile.pixel_at(40, 40), pack_rgb(128, 0, 0));
    EXPECT_EQ(tile.pixel_at(40, 52), 0u) << "alpha 0 leaves black";
    const std::size_t at = tile.offset(40, 40);
    const std::vector<std::uint8_t> bytes(tile.pixels.begin() + at, tile.pixels.begin() + at + 4);
    const std::vector<std::uint8_t> lsb_bytes{0, 0, 128, 0};
    const std::vector<std::uint8_t> msb_bytes{0, 128, 0, 0};
    EXPECT_EQ(bytes, lsb ? lsb_bytes : msb_bytes);
    // The rings, outermost first: dark top and left, light bottom and right,
    // which win at the top-right and bottom-left corners.
    const std::uint8_t top_left[] = {30, 38, 46, 55};
    const std::uint8_t bottom_right[] = {160, 146, 133, 120};
    for (int i = 0; i < 4; ++i) {
      const auto grey = [](std::uint8_t v) { return pack_rgb(v, v, v); };
      EXPECT_EQ(tile.pixel_at(i, 48), grey(top_left[i])) << i;
      EXPECT_EQ(tile.pixel_at(48, i), grey(top_left[i])) << i;
      EXPECT_EQ(tile.pixel_at(95 - i, 48), grey(bottom_right[i])) << i;
      EXPECT_EQ(tile.pixel_at(48, 95 - i), grey(bottom_right[i])) << i;
      EXPECT_EQ(tile.pixel_at(95 - i, i), grey(bottom_right[i])) << i;
      EXPECT_EQ(tile.pixel_at(i, 95 - i), grey(bottom_right[i])) << i;
    }
  }
  // No picture: black inside the frame.
  PixelBuffer empty(64, 64, true);
  empty.pixels.assign(empty.pixels.size(), 0xff);
  draw_pics_tile(empty, std::nullopt);
  EXPECT_EQ(empty.pixel_at(32, 32), 0u);
  EXPECT_EQ(empty.pixel_at(0, 0), pack_rgb(30, 30, 30));
}

TEST(PictureLoad, TheExtensionChoosesTheDecoderAndAFailureIsSaid) {
  test::TempDir dir;
  Logger log{"quorPics"};
  log.set_quiet(true);
  const auto png_as_jpg = write_png(dir, "picture.jpg", solid(4, 4, 1, 2, 3));
  const auto tiff = dir.write("t.tiff", "II*\0");
  const auto empty = dir.write("e.png", "");
  for (const auto& path : {png_as_jpg, tiff, empty, dir.path() / "missing.png"}) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(load_picture(path, 96, log));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(said.starts_with("quorPics: cannot load '" + path.string() + "': ")) << said;
    EXPECT_TRUE(said.ends_with("\n")) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << said;
  }
}

}  // namespace
}  // namespace quor::pics
