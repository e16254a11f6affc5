#pragma once
// Decoded pictures and the Lanczos3 resampler that every picture-showing
// dockapp shares. Everything here is a pure function of its arguments: no
// caches, no global decoder state, safe to call from any thread.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "runtime/error.hpp"

namespace quor {

// 8-bit samples, rows from top to bottom without gaps, each pixel R, G, B
// (channels 3) or R, G, B, A with straight alpha (channels 4).
struct Image {
  int width = 0;
  int height = 0;
  int channels = 3;
  std::vector<std::uint8_t> pixels;

  std::size_t stride() const { return static_cast<std::size_t>(width) * channels; }
};

// A hostile or broken file must not make a decoder allocate without bound:
// the decoded result (at 4 bytes a pixel) and the file read are both capped.
struct DecodeLimits {
  std::size_t max_decoded_bytes = std::size_t{512} << 20;
  std::size_t max_file_bytes = std::size_t{256} << 20;
};

// GIF, WebP and BMP are recognised so that callers can tell "not a picture"
// from "a picture we cannot decode yet"; their decoders plug in at
// decode_image().
enum class ImageFormat { Unknown, Png, Jpeg, Gif, WebP, Bmp };

const char* image_format_name(ImageFormat format);

// The format named by the file's leading bytes.
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

// PNG of any colour type and depth: palette, grey and 16-bit samples are
// expanded to 8-bit RGB, and to RGBA when the file has alpha or tRNS.
Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// Baseline or progressive JPEG to 8-bit RGB (grey is expanded). Recoverable
// damage that libjpeg only warns about (a few stray bytes, a missing end
// marker) still gives the picture, as image viewers show it.
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// Decodes with the decoder of `format`.
Result<Image> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes,
                           const DecodeLimits& limits = {});

// Decodes in the format that the leading bytes name.
Result<Image> decode_image(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// Reads the file whole and decodes it by its leading bytes.
Result<Image> load_image_file(const std::filesystem::path& path, const DecodeLimits& limits = {});

// Writes an 8-bit RGB or RGBA PNG. The output depends only on the pixels (fixed
// compression settings, no time or text chunks), so the same image always
// gives the same bytes.
Result<std::vector<std::uint8_t>> encode_png(const Image& image);

// The same picture with 4 channels (alpha 255 where there was none), or with
// 3 (alpha dropped). Grey and grey-with-alpha sources are spread over R, G, B.
Image to_rgba(const Image& image);
Image to_rgb(const Image& image);

// Separable Lanczos3 resampling to width x height: a vertical pass into
// single-precision values, then a horizontal pass that clamps to [0, 255] and
// rounds halves away from zero. Channels (alpha too) are filtered
// independently on straight values. A same-size request copies the pixels; an
// empty source gives zero bytes; a negative size is taken as 0.
Image resize_lanczos3(const Image& source, int width, int height);

}  // namespace quor
