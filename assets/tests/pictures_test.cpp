// The pictures' construction: the projection on a synthetic map, and the
// committed files against a fresh rebuild from the shared sources.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "assets/pictures.hpp"

namespace quor::assets {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path source_root() {
  const char* root = std::getenv("QUOR_SOURCE_DIR");
  return root ? fs::path(root) : fs::path();
}

// A 64 x 32 map whose red says "north", green "east of longitude 0" and blue
// is everywhere 255, so that the picture shows where each part landed.
Image quadrant_map() {
  Image map{64, 32, 3, {}};
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x)
      map.pixels.insert(map.pixels.end(), {static_cast<std::uint8_t>(y < 16 ? 255 : 0),
                                           static_cast<std::uint8_t>(x >= 32 ? 255 : 0), 255});
  return map;
}

struct Probe {
  const char* where;
  int x, y;
  std::uint8_t r, g, b;
};

TEST(MoonPicture, NearSideNorthUpEastRight) {
  // Side 100 and fraction 0.94: a disc of radius 47 centred at (50, 50), so
  // its edges fall on pixel borders 3 and 97.
  const Image moon = make_moon_picture(quadrant_map(), 100, 0.94);
  ASSERT_EQ(moon.width, 100);
  ASSERT_EQ(moon.height, 100);
  ASSERT_EQ(moon.channels, 3);
  const Probe probes[] = {
      {"corner", 0, 0, 0, 0, 0},
      {"corner", 99, 99, 0, 0, 0},
      {"north-west", 30, 30, 255, 0, 255},
      {"north-east", 70, 30, 255, 255, 255},
      {"south-west", 30, 70, 0, 0, 255},
      {"south-east", 70, 70, 0, 255, 255},
      {"left of the disc", 2, 50, 0, 0, 0},
      {"inside the left limb", 5, 45, 255, 0, 255},
      {"above the disc", 30, 2, 0, 0, 0},
      {"right of the disc", 97, 50, 0, 0, 0},
  };
  for (const auto& p : probes) {
    const std::uint8_t* px = &moon.pixels[(p.y * 100 + p.x) * 3];
    EXPECT_EQ((std::vector<int>{px[0], px[1], px[2]}), (std::vector<int>{p.r, p.g, p.b}))
        << p.where << " (" << p.x << ", " << p.y << ")";
  }
  // The limb is smoothed: the pixel the edge cuts diagonally is partly lit.
  const std::uint8_t edge = moon.pixels[(16 * 100 + 16) * 3 + 2];
  EXPECT_GT(edge, 0);
  EXPECT_LT(edge, 255);
}

TEST(Pictures, RebuildIsByteForByteTheCommittedFiles) {
  const fs::path sources = source_root() / ".." / "shared" / "assets";
  if (!fs::exists(sources / kEarthSource) || !fs::exists(sources / kMoonSource))
    GTEST_SKIP() << "source pictures not found in " << sources;
  auto pictures = make_pictures(sources);
  ASSERT_TRUE(pictures) << pictures.error().message;
  const auto earth = read_file(source_root() / "assets" / "earth.png");
  const auto moon = read_file(source_root() / "assets" / "moon.png");
  EXPECT_TRUE(pictures->earth_png == earth)
      << "earth.png differs: rebuilt " << pictures->earth_png.size() << " bytes, committed "
      << earth.size();
  EXPECT_TRUE(pictures->moon_png == moon)
      << "moon.png differs: rebuilt " << pictures->moon_png.size() << " bytes, committed "
      << moon.size();
}

TEST(Pictures, MissingSourcesAreReported) {
  const fs::path nowhere = fs::temp_directory_path() / "quor-no-such-picture-dir";
  auto pictures = make_pictures(nowhere);
  ASSERT_FALSE(pictures);
  EXPECT_NE(pictures.error().message.find(kEarthSource), std::string::npos);
}

}  // namespace
}  // namespace quor::assets
