// Any byte string given to the PNG decoder ends in a picture or an error
// value: no crash, no read past the input, no unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/image.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A lower cap than the default keeps each run fast; the limit check itself
  // is the same code.
  const quor::DecodeLimits limits{.max_decoded_bytes = std::size_t{16} << 20};
  auto image = quor::decode_png(std::span<const std::uint8_t>(data, size), limits);
  if (image) {
    const auto expected = static_cast<std::size_t>(image->width) * image->height * image->channels;
    if (image->pixels.size() != expected) __builtin_trap();
  }
  return 0;
}
