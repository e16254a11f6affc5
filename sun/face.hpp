#pragma once
// The tile: an anti-aliased sun disc with eight round-ended rays, the rise
// time on one line and the set time on the next with a dim separator
// between, the optional label at the bottom, and the bevel frame. Without
// sun data "NO DATA" stands in for the sun and the times. Everything scales
// with s = size / 128; nothing here depends on the clock.
#include <cstdint>
#include <optional>
#include <string>

#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"
#include "sun/settings.hpp"
#include "sun/sun_data.hpp"

namespace quor::sun {

struct SunFaceGeometry {
  float s = 0;       // tile size / 128
  float radius = 0;  // R = 10s
  // The disc is drawn around whole pixels, the rays around the exact point.
  std::int32_t disc_x = 0;
  std::int32_t disc_y = 0;
  std::int32_t disc_reach = 0;  // n: offsets -n..n are examined
  float ray_centre_x = 0;
  float ray_centre_y = 0;
  float ray_start = 0;       // distance of a ray's inner end from the centre, 1.35R
  float ray_end = 0;         // of its outer end, 1.35R + 8s
  float ray_half_width = 0;  // 0.14R
  // The dim line between the rise and the set line: one row, both ends
  // included.
  std::int32_t separator_y = 0;
  std::int32_t separator_x0 = 0;
  std::int32_t separator_x1 = 0;
};

SunFaceGeometry sun_face_geometry(std::uint32_t size);

// Clears the buffer and draws the whole face; the caller sends it. `sun` is
// absent while there is no sun data.
void draw_sun_face(PixelBuffer& face, const Font& font, const SunConfig& config,
                   const std::optional<SunRecord>& sun);

}  // namespace quor::sun
