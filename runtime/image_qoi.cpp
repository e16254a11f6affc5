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

namespace {

// The header, the picture's ops and the 8-byte end mark.
constexpr std::size_t kQoiHeader = 14;
constexpr std::size_t kQoiEnd = 8;
// The densest op, a run, gives 62 pixels for one byte.
constexpr std::uint64_t kQoiMaxRun = 62;

}  // namespace

Result<Image> decode_qoi(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // The header is read here first: qoi_decode allocates whatever it claims,
  // up to 400 million pixels, and repeats the last pixel where the data ends.
  if (!image_detail::starts_with(bytes, "qoif") || bytes.size() < kQoiHeader)
    return fail("Not a QOI file");
  if (bytes.size() > INT_MAX) return fail("QOI image too large");
  const std::uint64_t width = image_detail::be32(bytes.data() + 4);
  const std::uint64_t height = image_detail::be32(bytes.data() + 8);
  if (width == 0 || height == 0) return fail("Invalid QOI data: empty picture");
  if (!image_detail::fits_limit(width, height, limits))
    return fail("QOI image too large ({}x{})", width, height);
  if (bytes.size() >= kQoiHeader + kQoiEnd &&
      (bytes.size() - kQoiHeader - kQoiEnd) * kQoiMaxRun < width * height)
    return image_detail::truncated("QOI");
  qoi_desc desc{};
  std::unique_ptr<std::uint8_t, decltype(&std::free)> pixels(
      static_cast<std::uint8_t*>(
          qoi_decode(bytes.data(), static_cast<int>(bytes.size()), &desc, 4)),
      &std::free);
  if (!pixels) return fail("Invalid QOI data: bad header");
  if (desc.width != width || desc.height != height)
    return fail("Invalid QOI data: inconsistent size");
  Image image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.channels = 4;
  image.pixels = image_detail::take_as_rgba(pixels.get(), width * height, 4);
  return image;
}

}  // namespace quor
