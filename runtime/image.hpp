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
#include "runtime/pixel_buffer.hpp"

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
// what a decode allocates (the result at 4 bytes a pixel, and any buffer of
// the whole picture a library keeps beside it) and the file read are both
// capped; a file read by load_image or load_image_file counts against the
// decode's budget too, as its bytes are held while it is decoded. A file too short for the picture
// its header claims is refused before the picture's buffer exists.
struct DecodeLimits {
  std::size_t max_decoded_bytes = std::size_t{512} << 20;
  std::size_t max_file_bytes = std::size_t{256} << 20;
};

// Every picture format a dockapp can be asked to show. AVIF is recognised
// only to be refused by name.
enum class ImageFormat {
  Unknown,
  Png,
  Jpeg,
  Gif,
  WebP,
  Bmp,
  Tiff,
  Tga,
  Dds,
  Ico,
  Hdr,
  Exr,
  Pnm,
  Farbfeld,
  Qoi,
  Avif,
};

const char* image_format_name(ImageFormat format);

// The format named by the file's leading bytes (PNG, JPEG, GIF, WebP, BMP):
// for embedded pictures, whose content is ours.
ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes);

// The format named by the path's extension, the text after the last '.' of
// the file name compared without regard to ASCII case (a name whose only '.'
// is its first character has none). Unknown for none or any other.
ImageFormat image_format_for_path(const std::filesystem::path& path);

// PNG of any colour type and depth: palette, grey and 16-bit samples are
// expanded to 8-bit RGB, and to RGBA when the file has alpha or tRNS.
Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// Baseline or progressive JPEG to 8-bit RGB (grey is expanded). Recoverable
// damage that libjpeg only warns about (a few stray bytes, a missing end
// marker) still gives the picture, as image viewers show it.
Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

// The same pictures decoded straight into RGBA (alpha 255 where the file has
// none), for load_image(): no RGB buffer is held beside the RGBA one.
Result<Image> decode_png_rgba(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<Image> decode_jpeg_rgba(std::span<const std::uint8_t> bytes,
                               const DecodeLimits& limits = {});

// The decoders below take the whole file. Each checks that the bytes are its
// format, refuses a width or height of 0, and checks the picture's size
// against the limits on the header, before any pixel buffer exists. Samples
// of 16 bits become round(v * 255 / 65535), floating-point samples are
// clamped to 0..1 and become round(v * 255) (no gamma, no tone mapping);
// alpha stays straight. Results have 1 to 4 channels (grey, grey and alpha,
// RGB, RGBA) in a buffer with room for RGBA; load_image() spreads them to
// RGBA in place.

// The first frame, composed on the logical screen, transparent outside it.
Result<Image> decode_gif(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// A still picture, or the first frame of an animation on its canvas.
Result<Image> decode_webp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<Image> decode_bmp(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<Image> decode_tga(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// Radiance RGBE, read as linear values.
Result<Image> decode_hdr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// TIFF and OpenEXR are decoded by a module loaded the first time one is met
// (runtime/image_extra/module.hpp): their libraries bring the shared C++
// runtime. Without the module they fail with "no decoder: ...".
// The first page. Grey, RGB and CMYK pictures of 8, 16 or 32-bit float
// samples are read as stored; other layouts (palette, YCbCr, 1-bit...)
// through libtiff's RGBA reader.
Result<Image> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// The data window of an OpenEXR file's RGBA channels.
Result<Image> decode_exr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// P1 to P6 and PAM (P7), maxval up to 65535: round(v * 255 / maxval).
Result<Image> decode_pnm(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<Image> decode_farbfeld(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
Result<Image> decode_qoi(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// The entry with the most pixels, then the deepest; a bitmap entry's AND
// mask is its transparency (a 32-bit one uses its alpha unless all of it is 0).
Result<Image> decode_ico(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});
// The first surface, uncompressed (bit masks) or BC1, BC2, BC3, also under a
// DX10 header; other encodings are refused by name.
Result<Image> decode_dds(std::span<const std::uint8_t> bytes, const DecodeLimits& limits = {});

using ImageDecoder = Result<Image> (*)(std::span<const std::uint8_t>, const DecodeLimits&);

// One format a program accepts and its decoder. A program lists only the
// formats it shows, so that only their decoders (and libraries) are linked.
struct ImageCodec {
  ImageFormat format;
  ImageDecoder decode;
};

inline constexpr ImageCodec kAllImageCodecs[] = {
    {ImageFormat::Png, decode_png_rgba},      {ImageFormat::Jpeg, decode_jpeg_rgba},
    {ImageFormat::Gif, decode_gif},           {ImageFormat::WebP, decode_webp},
    {ImageFormat::Bmp, decode_bmp},           {ImageFormat::Tiff, decode_tiff},
    {ImageFormat::Tga, decode_tga},           {ImageFormat::Dds, decode_dds},
    {ImageFormat::Ico, decode_ico},           {ImageFormat::Hdr, decode_hdr},
    {ImageFormat::Exr, decode_exr},           {ImageFormat::Pnm, decode_pnm},
    {ImageFormat::Farbfeld, decode_farbfeld}, {ImageFormat::Qoi, decode_qoi},
};

// Reads the file at `path` and decodes it as 8-bit RGBA with the decoder
// that its extension names (image_format_for_path); the content never
// chooses. An extension outside `accepted` is refused ("TIFF pictures are not
// supported"), as are AVIF, unknown extensions and names without one. Error
// texts do not repeat the path: callers print it beside them.
Result<Image> load_image(const std::filesystem::path& path, std::span<const ImageCodec> accepted,
                         const DecodeLimits& limits = {});

struct ImageSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The size of a width x height picture scaled, aspect kept, so that its
// longer side fills `box`: ratio = min(box / width, box / height) in double
// precision, each side rounded (halves away from zero), at least 1 and at
// most 2^32 - 1. Pictures smaller than the box are enlarged.
ImageSize fit_size(std::uint32_t width, std::uint32_t height, double box);

// The decoded picture as RGBA fitted into a `box` square (fit_size), resampled
// with Lanczos3 unless it already has that size. The source is released
// before returning, and the freed memory handed back to the system, so that a
// large picture leaves nothing behind in a long-running dockapp.
Image fit_image(Image decoded, double box);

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

// Draws an RGBA image (3 channels count as opaque) with its top-left corner at
// x0, y0: alpha 0 is skipped, 255 written, anything else mixed as
// destination * (1 - a) + source * a (a = alpha / 255, single precision,
// clamped, truncated). The colour is first multiplied by `factor` (clamped,
// truncated), which dims it below 1. Pixels outside the buffer are skipped.
void blend_image(PixelBuffer& buffer, const Image& rgba, std::int32_t x0, std::int32_t y0,
                 float factor = 1.0f);

}  // namespace quor
