// BMP and TGA through Debian's stb_image library. stb guesses
// the format from the content, so each entry first checks that the bytes are
// its own format: a PNG named .bmp must not decode.
#include <stb_image.h>

#include <climits>
#include <cstring>
#include <memory>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

using image_detail::le16;
using image_detail::le32;

struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

const char* stb_reason() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "unknown error";
}

// stb reads zeros past the end of its input and hands back a picture black
// from there on; a file shorter than its rows is refused here instead, before
// stb allocates. BMP rows are always stored whole (stb reads no RLE).
bool bmp_holds_its_rows(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < 18) return true;  // stb's own error follows
  const std::uint32_t header = le32(bytes.data() + 14);
  std::uint64_t width = 0, height = 0, bits = 0;
  if (header == 12 && bytes.size() >= 26) {
    width = le16(bytes.data() + 18);
    height = le16(bytes.data() + 20);
    bits = le16(bytes.data() + 24);
  } else if (header >= 40 && bytes.size() >= 30) {
    width = le32(bytes.data() + 18);
    const auto h = static_cast<std::int32_t>(le32(bytes.data() + 22));
    height = h < 0 ? -static_cast<std::int64_t>(h) : h;
    bits = le16(bytes.data() + 28);
  } else {
    return true;
  }
  if (width == 0 || height == 0 || bits == 0 || width > INT_MAX) return true;
  // Every row padded to 4 bytes, but the last one need not be.
  const std::uint64_t row = (width * bits + 31) / 32 * 4;
  const std::uint64_t needed = 14 + header + row * (height - 1) + (width * bits + 7) / 8;
  return bytes.size() >= needed;
}

// The same for TGA. An RLE packet of 1 + pixel bytes gives at most 128
// pixels, so data shorter than that ratio allows was cut short too.
bool tga_holds_its_pixels(std::span<const std::uint8_t> bytes) {
  const std::uint64_t width = le16(bytes.data() + 12), height = le16(bytes.data() + 14);
  const std::uint64_t pixel_bytes = (std::uint64_t{bytes[16]} + 7) / 8;
  if (width == 0 || height == 0 || pixel_bytes == 0) return true;
  const std::uint64_t start = 18 + std::uint64_t{bytes[0]};
  const std::uint64_t data = bytes.size() > start ? bytes.size() - start : 0;
  if (bytes[2] >= 9) return data / (1 + pixel_bytes) * 128 >= width * height;
  return data >= width * height * pixel_bytes;
}

// Header through stbi_info, so that the size is checked before stb
// allocates. stb's own buffer becomes the picture's, a slice at a time
// (take_as_rgba), so that it is never held beside a whole copy. `channels`
// is what stb is asked for: 4, or 0 for the file's own, which a format whose
// conversion in stb would make a second buffer asks. `holds` tells a file
// that is too short for its picture.
Result<Image> stb_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                         const char* name, int channels,
                         bool (*holds)(std::span<const std::uint8_t>)) {
  if (bytes.size() > INT_MAX) return fail("{} image too large", name);
  const auto* data = bytes.data();
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &components))
    return fail("Invalid {} data: {}", name, stb_reason());
  if (width <= 0 || height <= 0) return fail("Invalid {} data: empty picture", name);
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  if (!image_detail::fits_limit(w, h, limits))
    return fail("{} image too large ({}x{})", name, w, h);
  if (!holds(bytes)) return image_detail::truncated(name);
  int got_w = 0, got_h = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data, size, &got_w, &got_h, &components, channels));
  if (!pixels) return fail("Invalid {} data: {}", name, stb_reason());
  if (got_w != width || got_h != height) return fail("Invalid {} data: inconsistent size", name);
  const int have = channels != 0 ? channels : components;
  if (have < 1 || have > 4) return fail("Invalid {} data: {} channels", name, have);
  Image image;
  image.width = width;
  image.height = height;
  image.channels = 4;
  image.pixels = image_detail::take_as_rgba(pixels.get(), w * h, have);
  return image;
}

}  // namespace

Result<Image> decode_bmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (!image_detail::starts_with(bytes, "BM")) return fail("Not a BMP file");
  // stb writes BMP rows straight into RGBA.
  return stb_decode(bytes, limits, "BMP", 4, bmp_holds_its_rows);
}

Result<Image> decode_tga(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // TGA has no signature. A colour map type of 0 or 1 and a known image type
  // rule out every format stb would otherwise recognise by its first bytes.
  if (bytes.size() < 18 || bytes[1] > 1) return fail("Not a TGA file");
  switch (bytes[2]) {
    case 1:
    case 2:
    case 3:
    case 9:
    case 10:
    case 11:
      break;
    default:
      return fail("Not a TGA file");
  }
  // stb would convert its TGA to RGBA in a second buffer.
  return stb_decode(bytes, limits, "TGA", 0, tga_holds_its_pixels);
}

}  // namespace quor
