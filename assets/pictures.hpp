#pragma once
// How the two embedded pictures are made from their public-domain sources.
// make_pictures and the rebuild test share this code, so the committed files
// are checked against exactly what the tool writes.
#include <cstdint>
#include <filesystem>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/image.hpp"

namespace quor::assets {

inline constexpr const char* kEarthSource = "earth-day-2048x1024.jpg";
inline constexpr const char* kMoonSource = "moon-map-1024x512.png";

// The world map: an equirectangular day map (north up, longitude -180 at the
// left edge) reduced with Lanczos3 to 512 x 256, 8-bit RGB.
Image make_earth_picture(const Image& day_map);

// The full moon as seen from the Earth: an orthographic view of the near side
// of an equirectangular moon map (longitude 0 at the middle column, east to
// the right), centred on latitude 0, longitude 0, north up. The disc's
// diameter is `disc_fraction` of the square's side; the rest is black. 8-bit
// RGB.
Image make_moon_picture(const Image& moon_map, int side = 512, double disc_fraction = 0.94);

struct Pictures {
  std::vector<std::uint8_t> earth_png;
  std::vector<std::uint8_t> moon_png;
};

// Reads both sources from `source_dir` and returns the two PNG files.
Result<Pictures> make_pictures(const std::filesystem::path& source_dir);

}  // namespace quor::assets
