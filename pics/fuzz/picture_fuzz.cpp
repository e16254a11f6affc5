// Any bytes as a picture of one of the five formats quorPics shows (the
// first byte chooses it, the second the tile size): decoded within the
// limits, fitted and drawn into the tile without a fault.
#include <cstddef>
#include <cstdint>
#include <span>

#include "pics/picture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  using namespace quor;
  const auto& codec = pics::kPictureCodecs[data[0] % std::size(pics::kPictureCodecs)];
  const std::uint32_t tile = 64 + data[1] % 64;
  DecodeLimits limits;
  limits.max_decoded_bytes = std::size_t{64} << 20;
  auto decoded = codec.decode(std::span(data + 2, size - 2), limits);
  if (!decoded) return 0;
  const Image fitted = fit_image(std::move(*decoded), tile - 4.0);
  PixelBuffer buffer(tile, tile, data[1] & 1);
  pics::draw_pics_tile(buffer, fitted);
  return 0;
}
