#pragma once
// The client-side image every dockapp draws into and sends whole to its
// window with one PutImage.
//
// Colours travel packed as red | green << 8 | blue << 16 (bits 24..31 are
// ignored). Pixels are stored in the X server's image byte order so the bytes
// can be sent as they are: B, G, R, 0 for LSBFirst, 0, R, G, B for MSBFirst;
// either way the server reads the 32-bit pixel 0x00RRGGBB.
//
// Every operation silently skips pixels outside the buffer: that is how text
// and frames are clipped, and none of them fails.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quor {

constexpr std::uint32_t pack_rgb(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return std::uint32_t{red} | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16;
}
constexpr std::uint8_t red_of(std::uint32_t colour) {
  return colour & 0xff;
}
constexpr std::uint8_t green_of(std::uint32_t colour) {
  return (colour >> 8) & 0xff;
}
constexpr std::uint8_t blue_of(std::uint32_t colour) {
  return (colour >> 16) & 0xff;
}

// Each channel divided by `by` (not 0), rounded down: a darker shade of the
// same hue.
constexpr std::uint32_t divided_colour(std::uint32_t colour, std::uint8_t by) {
  return pack_rgb(red_of(colour) / by, green_of(colour) / by, blue_of(colour) / by);
}

struct PixelBuffer {
  // Rows top to bottom, `width` pixels each, no padding; pixel (x, y) is the
  // 4 bytes at (y * width + x) * 4.
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // The server's image byte order (DockWindow::lsb_first / XConnection).
  bool lsb_first = true;

  PixelBuffer() = default;
  // Zero-filled (black).
  PixelBuffer(std::uint32_t width, std::uint32_t height, bool lsb_first);

  // Sets every byte to 0 (black); faces call this at the start of a frame.
  void clear();
  bool contains(std::int32_t x, std::int32_t y) const {
    return x >= 0 && y >= 0 && static_cast<std::uint32_t>(x) < width &&
           static_cast<std::uint32_t>(y) < height;
  }
  std::size_t offset(std::int32_t x, std::int32_t y) const {
    return (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * 4;
  }
  // The packed colour at (x, y); 0 outside. Meant for tests and for faces
  // that read back what they drew.
  std::uint32_t pixel_at(std::int32_t x, std::int32_t y) const;
};

// Writes the colour into (x, y) without blending.
void put_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour);

// Mixes the colour into (x, y): per channel old * (1 - alpha) + new * alpha in
// single precision, clamped to 0..255 and truncated. Alpha is not clamped.
void blend_pixel(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour,
                 float alpha);

// Overwrites (x, y) with the colour's channels multiplied by `factor`
// (clamped to 0..255, truncated): with factor < 1 the pixel darkens towards
// black whatever lay under it. Factor 1 is put_pixel.
void put_pixel_scaled(PixelBuffer& buffer, std::int32_t x, std::int32_t y, std::uint32_t colour,
                      float factor);

// Fills x0..x1 by y0..y1, both ends included, with the colour unscaled.
// Nothing when x1 < x0 or y1 < y0; only the part inside the buffer is drawn.
void fill_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
               std::int32_t y1, std::uint32_t colour);

// Float to pixel coordinate: truncated toward zero, saturated at the 32-bit
// limits, not-a-number giving 0.
std::int32_t trunc_to_i32(float value);

}  // namespace quor
