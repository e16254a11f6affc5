/*
 * Exports one unmangled function that sends format kTiff to the TIFF decoder and any other number
 * to the OpenEXR one, assigning over the caller's Result.
 */
#include "runtime/image_extra/module.hpp"

extern "C" void quor_image_extra_decode(int format, const std::uint8_t* data, std::size_t size,
                                        const quor::DecodeLimits* limits,
                                        quor::Result<quor::Image>* out) {
  const std::span<const std::uint8_t> bytes(data, size);
  *out = format == quor::image_extra::kTiff ? quor::image_extra::decode_tiff(bytes, *limits)
                                            : quor::image_extra::decode_exr(bytes, *limits);
}
