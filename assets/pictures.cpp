/*
 * Turns two source maps into finished PNG bytes. The day map is only shrunk, while the moon map is
 * projected by going backwards, from each sample on the output square to the spot on the map it
 * shows. make_pictures loads both sources before it draws, and the first load or encode that fails
 * ends the call, so a caller gets both pictures or one error.
 */
#include "assets/pictures.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quor::assets {

namespace {

// Bilinear sample of an RGB map at (x, y) in texel units, texel centres at
// half-integers. Longitude wraps around; latitude stops at the poles.
void sample_bilinear(const Image& map, double x, double y, double out[3]) {
  const double fx = x - 0.5;
  // Clamped to the first and last texel centres, so a sample within half a texel of a pole reads
  // the edge row alone: on 32 rows, y = 0.2 becomes 0 and y = 31.9 becomes 31.
  const double fy = std::clamp(y - 0.5, 0.0, static_cast<double>(map.height - 1));
  const double x0f = std::floor(fx);
  const double y0f = std::floor(fy);
  const double tx = fx - x0f;
  const double ty = fy - y0f;
  // The column left of the first is -1, and % keeps the sign in C++, hence the added width before
  // the second %: with 64 columns, -1 gives 63 and 64 gives 0.
  const auto wrap = [&](long x) {
    return static_cast<int>(((x % map.width) + map.width) % map.width);
  };
  const int xa = wrap(static_cast<long>(x0f));
  const int xb = wrap(static_cast<long>(x0f) + 1);
  const int ya = static_cast<int>(y0f);
  const int yb = std::min(ya + 1, map.height - 1);
  const auto texel = [&](int px, int py, int c) {
    return static_cast<double>(map.pixels[(static_cast<std::size_t>(py) * map.width + px) * 3 + c]);
  };
  for (int c = 0; c < 3; ++c) {
    const double top = texel(xa, ya, c) * (1 - tx) + texel(xb, ya, c) * tx;
    const double bottom = texel(xa, yb, c) * (1 - tx) + texel(xb, yb, c) * tx;
    out[c] = top * (1 - ty) + bottom * ty;
  }
}

}  // namespace

Image make_earth_picture(const Image& day_map) {
  return resize_lanczos3(to_rgb(day_map), 512, 256);
}

Image make_moon_picture(const Image& moon_map, int side, double disc_fraction) {
  const Image map = to_rgb(moon_map);
  Image out{side, side, 3, std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side * 3, 0)};
  if (map.width <= 0 || map.height <= 0) return out;

  // 4 x 4 samples a pixel smooth the limb; samples off the disc count as black.
  constexpr int kSub = 4;
  const double centre = side / 2.0;
  const double radius = disc_fraction * side / 2.0;
  const double pi = std::numbers::pi;
  for (int py = 0; py < side; ++py) {
    for (int px = 0; px < side; ++px) {
      double sum[3] = {0, 0, 0};
      for (int sy = 0; sy < kSub; ++sy) {
        for (int sx = 0; sx < kSub; ++sx) {
          // u to the right (selenographic east as seen from the Earth), v up.
          const double u = (px + (sx + 0.5) / kSub - centre) / radius;
          const double v = (centre - (py + (sy + 0.5) / kSub)) / radius;
          const double d2 = u * u + v * v;
          // Passing this test also keeps the square root and asin below within their domains.
          if (d2 > 1.0) continue;
          // Depth towards the viewer on a unit sphere. It is never negative, so atan2 stays within
          // a quarter turn either side of 0 and the far side of the map is not sampled.
          const double z = std::sqrt(1.0 - d2);
          const double latitude = std::asin(v);
          const double longitude = std::atan2(u, z);
          double rgb[3];
          // On a 64 x 32 map, 45 degrees east on the equator reads x = (0.125 + 0.5) * 64 = 40 and
          // y = 16.
          sample_bilinear(map, (longitude / (2 * pi) + 0.5) * map.width,
                          (0.5 - latitude / pi) * map.height, rgb);
          for (int c = 0; c < 3; ++c) sum[c] += rgb[c];
        }
      }
      for (int c = 0; c < 3; ++c) {
        const double value = std::round(sum[c] / (kSub * kSub));
        out.pixels[(static_cast<std::size_t>(py) * side + px) * 3 + c] =
            static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
      }
    }
  }
  return out;
}

Result<Pictures> make_pictures(const std::filesystem::path& source_dir) {
  auto day_map = load_image_file(source_dir / kEarthSource);
  if (!day_map) return std::unexpected(day_map.error());
  auto moon_map = load_image_file(source_dir / kMoonSource);
  if (!moon_map) return std::unexpected(moon_map.error());

  auto earth = encode_png(make_earth_picture(*day_map));
  if (!earth) return std::unexpected(earth.error());
  auto moon = encode_png(make_moon_picture(*moon_map));
  if (!moon) return std::unexpected(moon.error());
  return Pictures{std::move(*earth), std::move(*moon)};
}

}  // namespace quor::assets
