#pragma once
// What the decoders of runtime/image*.cpp share and nothing else uses: the
// size checks, the ways a result becomes RGBA without a second picture, the
// sample reductions and the byte readers of file headers.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/image.hpp"

namespace quor::image_detail {

// Checked at 4 bytes a pixel whatever the channels, so that the RGBA form of
// an accepted picture is covered too.
inline bool fits_limit(std::uint64_t width, std::uint64_t height, const DecodeLimits& limits) {
  if (width == 0 || height == 0) return true;
  if (width > limits.max_decoded_bytes || height > limits.max_decoded_bytes) return false;
  return width * height <= limits.max_decoded_bytes / 4;
}

// The same check for a decoder that also keeps `extra_per_pixel` bytes a
// pixel of its own (a library's whole-picture buffer) beside the result.
inline bool fits_limit_with(std::uint64_t width, std::uint64_t height,
                            std::uint64_t extra_per_pixel, const DecodeLimits& limits) {
  if (!fits_limit(width, height, limits)) return false;
  return width * height <= limits.max_decoded_bytes / (4 + extra_per_pixel);
}

// A zeroed width x height picture, or the error a decoder gives for an empty
// or too large one. `name` is the format's name in the messages. The buffer
// has room for RGBA whatever `channels` says, so that load_image() spreads a
// grey or RGB result in place instead of holding it beside a copy.
inline Result<Image> blank_image(std::uint64_t width, std::uint64_t height, int channels,
                                 const DecodeLimits& limits, std::string_view name) {
  if (width == 0 || height == 0) return fail("Invalid {} data: empty picture", name);
  if (!fits_limit(width, height, limits))
    return fail("{} image too large ({}x{})", name, width, height);
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = channels;
  image.pixels.reserve(static_cast<std::size_t>(width * height * 4));
  image.pixels.assign(image.stride() * image.height, 0);
  return image;
}

// The error of a file too short for the picture its header claims, given
// before the picture's buffer exists.
inline Result<Image> truncated(std::string_view name) {
  return fail("Invalid {} data: truncated", name);
}

// Moves a picture of `count` pixels of `channels` bytes, in a block that a
// library allocated with malloc, into an RGBA vector (grey and RGB spread as
// to_rgba() does). The block's pages are handed back as each slice is copied,
// so the two never hold the whole picture at once; the caller still frees
// the block, whose content is gone.
std::vector<std::uint8_t> take_as_rgba(std::uint8_t* block, std::size_t count, int channels);

// Spreads a grey, grey-and-alpha or RGB picture to RGBA inside its own
// buffer when that has the room (blank_image() gives it), else through a copy.
void expand_to_rgba(Image& image);

// round(v * 255 / 65535); v / 257 never lies halfway.
inline std::uint8_t from_16bit(std::uint32_t v) {
  return static_cast<std::uint8_t>((std::min<std::uint32_t>(v, 65535) + 128) / 257);
}

// round(v * 255 / maxval), halves up, for 0 < maxval; v above maxval counts
// as maxval.
inline std::uint8_t from_maxval(std::uint32_t v, std::uint32_t maxval) {
  const std::uint64_t s = std::min(v, maxval);
  return static_cast<std::uint8_t>((s * 510 + maxval) / (std::uint64_t{2} * maxval));
}

// Clamped to 0..1, then round(v * 255); NaN gives 0.
inline std::uint8_t from_float(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

inline bool starts_with(std::span<const std::uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(),
                    [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; });
}

inline std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline std::uint16_t be16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
inline std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
}
inline std::uint16_t le16(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}

}  // namespace quor::image_detail
