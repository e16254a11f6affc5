#pragma once
// The decoders whose libraries bring the shared C++ runtime with them
// (libtiff through Lerc, OpenEXR): built as a module of their own that the
// runtime loads the first time such a picture is decoded (image_extra.cpp),
// so that a dockapp that offers these formats, quorLauncher for one, does not
// carry over two megabytes of libraries while it never meets one.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/image.hpp"

namespace quor::image_extra {

Result<Image> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);
Result<Image> decode_exr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits);

// The module's one entry point, looked up by this name: decodes `size` bytes
// as TIFF (format 0) or OpenEXR (format 1) into `out`.
inline constexpr const char* kEntryName = "quor_image_extra_decode";
using Entry = void (*)(int format, const std::uint8_t* data, std::size_t size,
                       const DecodeLimits* limits, Result<Image>* out);
inline constexpr int kTiff = 0;
inline constexpr int kExr = 1;

// The module's file name, in lib/quor beside the bin folder of the program.
inline constexpr const char* kModuleName = "libquor_image_extra.so";

}  // namespace quor::image_extra
