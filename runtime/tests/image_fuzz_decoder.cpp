// Any byte string given to one picture decoder ends in a picture or an error
// value: no crash, no read past the input, no unbounded allocation. The build
// makes one target per decoder, naming it in QUOR_FUZZ_DECODER.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/image.hpp"

#ifndef QUOR_FUZZ_DECODER
#error "QUOR_FUZZ_DECODER names the decoder to fuzz"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A lower cap than the default keeps each run fast; the limit check itself
  // is the same code.
  const quor::DecodeLimits limits{.max_decoded_bytes = std::size_t{16} << 20};
  auto image = quor::QUOR_FUZZ_DECODER(std::span<const std::uint8_t>(data, size), limits);
  if (image) {
    const auto expected = static_cast<std::size_t>(image->width) * image->height * image->channels;
    if (image->width <= 0 || image->height <= 0 || image->channels < 1 || image->channels > 4 ||
        image->pixels.size() != expected || expected > limits.max_decoded_bytes)
      __builtin_trap();
  }
  return 0;
}
