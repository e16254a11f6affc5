#pragma once
// The world map and the day/night terminator: where the sun stands overhead
// at a UTC time, and the map shaded by how high the sun stands at each
// point. Pure: the time and the buffer come from the caller.
#include <chrono>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::earth {

// An equirectangular day map: column 0 is longitude -180 and the columns run
// east over 360 degrees; row 0 is latitude +90 and the rows run south over
// 180 degrees. 8-bit R, G, B per texel, rows without gaps.
struct EarthTexture {
  std::vector<std::uint8_t> texels;
  std::uint32_t texture_width = 0;
  std::uint32_t texture_height = 0;
};

// The embedded PNG (or any picture the image module reads) as 8-bit RGB.
// Fails with "Failed to load embedded earth texture: {}" and the decoder's
// reason.
Result<EarthTexture> decode_earth_texture(std::span<const std::uint8_t> bytes);

struct SubsolarPoint {
  double declination = 0;  // degrees, north positive
  // Degrees east; not normalised to -180..180, as only its cosine is used.
  double longitude = 0;
};

// A low-precision solar position (declination from the day of the year, the
// equation of time for the longitude), good to a fraction of a degree, which
// is below a pixel of the largest map.
SubsolarPoint subsolar_point(std::chrono::sys_seconds utc);

// Light factor of a point whose sun zenith angle has cosine `c`: 1 by day,
// 0.15 by night, and a smoothstep between them while the sun is within
// about 2.9 degrees of the horizon.
double light_factor(double c);

// Writes the shaded map into `rows` rows from row `top`, over columns 2 to
// width - 3 (the outer two columns on each side belong to the frame). Every
// covered pixel is overwritten, nothing else is touched; rows below the
// buffer are skipped.
void draw_terminator_map(PixelBuffer& buffer, const EarthTexture& texture, SubsolarPoint sun,
                         std::uint32_t top, std::uint32_t rows);

}  // namespace quor::earth
