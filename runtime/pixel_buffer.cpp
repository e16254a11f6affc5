/*
 * Draws single pixels and filled rectangles into the byte array of a PixelBuffer. The drawing
 * functions clip first, then take the position from offset() and write through store(), which
 * alone knows the byte order for writing; pixel_at() is its counterpart for reading. Computed
 * channel values pass through channel() on the way.
 */
#include "runtime/pixel_buffer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quor {

namespace {

// Does no bounds check: `at` must be the offset of a pixel the caller has already found to be
// inside.
inline void store(PixelBuffer& buffer, std::size_t at, std::uint8_t red, std::uint8_t green,
                  std::uint8_t blue) {
  std::uint8_t* p = buffer.pixels.data() + at;
  if (buffer.lsb_first) {
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    p[3] = 0;
  } else {
    p[0] = 0;
    p[1] = red;
    p[2] = green;
    p[3] = blue;
  }
}

inline std::uint8_t channel(float value) {
  // Comparisons written so that NaN falls through to 0.
  if (!(value > 0.0f)) {
    return 0;
  }
  // Converting a float that does not fit the integer type is undefined, so large values and
  // infinity stop here.
  if (value >= 255.0f) {
    return 255;
  }
  return static_cast<std::uint8_t>(value);
}

}  // namespace

// The cast comes first so that the product is computed as size_t, not in 32 bits.
PixelBuffer::PixelBuffer(std::uint32_t w, std::uint32_t h, bool lsb)
    : pixels(static_cast<std::size_t>(w) * h * 4, 0), width(w), height(h), lsb_first(lsb) {}

void PixelBuffer::clear() {
  std::fill(pixels.begin(), pixels.end(), std::uint8_t{0});
}

std::uint32_t PixelBuffer::pixel_at(std::int32_t x, std::int32_t y) const {
  if (!contains(x, y)) {
    return 0;
  }
  const std::uint8_t* p = pixels.data() + offset(x, y);
  return lsb_first ? pack_rgb(p[2], p[1], p[0]) : pack_rgb(p[1], p[2], p[3]);
}

void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour) {
  if (!buffer.contains(x, y)) {
    return;
  }
  store(buffer, buffer.offset(x, y), red_of(colour), green_of(colour), blue_of(colour));
}

void blend_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour,
                 float alpha) {
  if (!buffer.contains(x, y)) {
    return;
  }
  const std::uint32_t old = buffer.pixel_at(x, y);
  const float keep = 1.0f - alpha;
  // Old 100 and new 200 at alpha 0.25 give 100 * 0.75 + 200 * 0.25 = 125. An alpha outside 0..1
  // extrapolates, and channel() clamps what comes out.
  auto mix = [&](std::uint8_t o, std::uint8_t n) {
    return channel(static_cast<float>(o) * keep + static_cast<float>(n) * alpha);
  };
  store(buffer, buffer.offset(x, y), mix(red_of(old), red_of(colour)),
        mix(green_of(old), green_of(colour)), mix(blue_of(old), blue_of(colour)));
}

void put_pixel_scaled(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour,
                      float factor) {
  if (!buffer.contains(x, y)) {
    return;
  }
  store(buffer, buffer.offset(x, y), channel(static_cast<float>(red_of(colour)) * factor),
        channel(static_cast<float>(green_of(colour)) * factor),
        channel(static_cast<float>(blue_of(colour)) * factor));
}

void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
               std::int32_t y1, std::uint32_t colour) {
  if (x1 < x0 || y1 < y0 || buffer.width == 0 || buffer.height == 0) {
    return;
  }
  // 64 bits hold the full range of the unsigned sizes next to negative coordinates, and let the
  // loop counters step past the largest 32-bit value without overflow.
  const std::int64_t left = std::max<std::int64_t>(x0, 0);
  const std::int64_t top = std::max<std::int64_t>(y0, 0);
  // Both ends are drawn, so a buffer 64 wide limits `right` to 63. A rectangle wholly outside
  // leaves a range whose end lies before its start, and the loops do not run.
  const std::int64_t right = std::min<std::int64_t>(x1, std::int64_t{buffer.width} - 1);
  const std::int64_t bottom = std::min<std::int64_t>(y1, std::int64_t{buffer.height} - 1);
  for (std::int64_t y = top; y <= bottom; ++y) {
    for (std::int64_t x = left; x <= right; ++x) {
      store(buffer, buffer.offset(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)),
            red_of(colour), green_of(colour), blue_of(colour));
    }
  }
}

std::int32_t trunc_to_i32(float value) {
  if (std::isnan(value)) {
    return 0;
  }
  // The limit is 2^31 because float cannot represent 2147483647; the next float below 2^31 is
  // 2147483520, which converts without trouble.
  if (value >= 2147483648.0f) {
    return std::numeric_limits<std::int32_t>::max();
  }
  if (value <= -2147483648.0f) {
    return std::numeric_limits<std::int32_t>::min();
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace quor
