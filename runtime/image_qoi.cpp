// QOI through the reference decoder of Debian's libqoi-dev (a header only).
#define QOI_IMPLEMENTATION
#define QOI_NO_STDIO
#include <qoi.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

Result<Image> decode_qoi(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // The header is read here first: qoi_decode allocates whatever it claims,
  // up to 400 million pixels.
  if (!image_detail::starts_with(bytes, "qoif") || bytes.size() < 14) return fail("Not a QOI file");
  if (bytes.size() > INT_MAX) return fail("QOI image too large");
  auto image = image_detail::blank_image(image_detail::be32(bytes.data() + 4),
                                         image_detail::be32(bytes.data() + 8), 4, limits, "QOI");
  if (!image) return image;
  qoi_desc desc{};
  std::unique_ptr<void, decltype(&std::free)> pixels(
      qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 4), &std::free);
  if (!pixels) return fail("Invalid QOI data: bad header");
  if (desc.width != static_cast<unsigned>(image->width) ||
      desc.height != static_cast<unsigned>(image->height))
    return fail("Invalid QOI data: inconsistent size");
  std::memcpy(image->pixels.data(), pixels.get(), image->pixels.size());
  return image;
}

}  // namespace quor
