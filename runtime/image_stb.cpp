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

struct StbFree {
  void operator()(void* p) const { stbi_image_free(p); }
};

const char* stb_reason() {
  const char* reason = stbi_failure_reason();
  return reason ? reason : "unknown error";
}

// Header through stbi_info, so that the size is checked before stb allocates.
Result<Image> stb_decode(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                         const char* name) {
  if (bytes.size() > INT_MAX) return fail("{} image too large", name);
  const auto* data = bytes.data();
  const int size = static_cast<int>(bytes.size());
  int width = 0, height = 0, components = 0;
  if (!stbi_info_from_memory(data, size, &width, &height, &components))
    return fail("Invalid {} data: {}", name, stb_reason());
  auto image =
      image_detail::blank_image(static_cast<std::uint64_t>(std::max(width, 0)),
                                static_cast<std::uint64_t>(std::max(height, 0)), 4, limits, name);
  if (!image) return image;
  const std::size_t samples = image->pixels.size();
  int w = 0, h = 0;
  std::unique_ptr<stbi_uc, StbFree> pixels(
      stbi_load_from_memory(data, size, &w, &h, &components, 4));
  if (!pixels) return fail("Invalid {} data: {}", name, stb_reason());
  if (w != width || h != height) return fail("Invalid {} data: inconsistent size", name);
  std::memcpy(image->pixels.data(), pixels.get(), samples);
  return image;
}

}  // namespace

Result<Image> decode_bmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (!image_detail::starts_with(bytes, "BM")) return fail("Not a BMP file");
  return stb_decode(bytes, limits, "BMP");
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
  return stb_decode(bytes, limits, "TGA");
}

}  // namespace quor
