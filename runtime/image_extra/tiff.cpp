// TIFF through libtiff, first page only. Grey, RGB and CMYK pictures of 8, 16 or
// 32-bit float samples are read sample by sample, which keeps unassociated
// alpha exact; everything else goes through libtiff's RGBA reader, whose
// premultiplied result is turned back into straight alpha.
#include <tiffio.h>

#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"
#include "runtime/image_extra/module.hpp"

namespace quor::image_extra {

namespace {

// The file in memory as libtiff sees it: the callbacks get it as their handle and the error
// handler as its user pointer, so it must outlive the TIFF. `message` holds the first error, or
// stays empty.
struct TiffInput {
  std::span<const std::uint8_t> bytes;
  toff_t offset = 0;
  char message[200] = {};
};

tmsize_t tiff_read(thandle_t handle, void* out, tmsize_t size) {
  auto* in = static_cast<TiffInput*>(handle);
  // A seek may leave the offset past the end, so this comes before the subtraction below, which
  // would wrap. A read across the end gives only the bytes that are left.
  if (size < 0 || in->offset >= in->bytes.size()) return 0;
  const std::size_t n =
      std::min<std::size_t>(static_cast<std::size_t>(size), in->bytes.size() - in->offset);
  std::memcpy(out, in->bytes.data() + in->offset, n);
  in->offset += n;
  return static_cast<tmsize_t>(n);
}
tmsize_t tiff_write(thandle_t, void*, tmsize_t) {
  return 0;
}
toff_t tiff_seek(thandle_t handle, toff_t offset, int whence) {
  auto* in = static_cast<TiffInput*>(handle);
  toff_t base = whence == SEEK_CUR ? in->offset : whence == SEEK_END ? in->bytes.size() : 0;
  // toff_t is unsigned: a sum that would wrap is refused, while a place past the end is accepted
  // and reads as empty.
  if (offset > ~toff_t{0} - base) return static_cast<toff_t>(-1);
  in->offset = base + offset;
  return in->offset;
}
int tiff_close(thandle_t) {
  return 0;
}
toff_t tiff_size(thandle_t handle) {
  return static_cast<TiffInput*>(handle)->bytes.size();
}
// Returning 0 says the file cannot be mapped, which leaves libtiff with tiff_read.
int tiff_map(thandle_t, void**, toff_t*) {
  return 0;
}
void tiff_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message only, since later ones often just follow from it. Returning 1 stops
// libtiff from passing the error on to its global handler; tiff_on_warning does the same for
// warnings and drops them.
int tiff_on_error(TIFF*, void* user, const char*, const char* format, va_list args) {
  auto* in = static_cast<TiffInput*>(user);
  if (in->message[0] == 0) std::vsnprintf(in->message, sizeof in->message, format, args);
  return 1;
}
int tiff_on_warning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffCloser {
  void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

Result<Image> tiff_error(const TiffInput& in, const char* what) {
  return fail("Invalid TIFF data: {}", in.message[0] ? in.message : what);
}

// What the tags say of the page. A field keeps its default when its tag gives nothing, so a
// missing width or height stays 0 and is refused as an empty picture.
struct Layout {
  std::uint32_t width = 0, height = 0;
  std::uint16_t samples = 1;  // per pixel, in the file
  std::uint16_t bits = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  int colour = 1;  // 1 grey, 3 RGB or 4 CMYK inks
  int alpha = 0;   // EXTRASAMPLE_* of the sample after the colour, 0 for none
};

// Decides between read_samples and read_rgba. 1-bit grey, palette and YCbCr pictures, for example,
// fail here and take the RGBA way.
bool readable_as_samples(const Layout& l) {
  const bool uint = l.format == SAMPLEFORMAT_UINT && (l.bits == 8 || l.bits == 16);
  const bool real = l.format == SAMPLEFORMAT_IEEEFP && l.bits == 32;
  const bool colour = l.photometric == PHOTOMETRIC_MINISBLACK ||
                      l.photometric == PHOTOMETRIC_MINISWHITE || l.photometric == PHOTOMETRIC_RGB ||
                      l.photometric == PHOTOMETRIC_SEPARATED;
  return (uint || real) && colour && l.samples >= l.colour;
}

// C, M, Y, K inks (0 = none) to R, G, B, as libtiff's RGBA reader mixes them;
// libtiff's reader knows only 8-bit inks.
void inks_to_rgb(Image& image) {
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    std::uint8_t* p = &image.pixels[i];
    // The fourth byte is K until the loop is done and becomes alpha after it, so it is read first.
    // Adding 127 rounds to nearest: C 100 with K 55 gives (155 * 200 + 127) / 255 = 122.
    const unsigned white = 255u - p[3];
    for (int c = 0; c < 3; ++c)
      p[c] = static_cast<std::uint8_t>(((255u - p[c]) * white + 127) / 255);
    p[3] = 255;
  }
}

// Turns one sample of any layout readable_as_samples accepts into 8 bits. libtiff has already put
// 16 and 32-bit samples into the machine's byte order, so they are copied as they are.
std::uint8_t sample_at(const std::uint8_t* p, const Layout& l) {
  if (l.bits == 8) return p[0];
  if (l.bits == 16) {
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return image_detail::from_16bit(v);
  }
  float f;
  std::memcpy(&f, p, 4);
  return image_detail::from_float(f);
}

// Takes the last channel as alpha, so it serves grey with alpha as well as RGBA. Colour 64 under
// alpha 128 becomes (64 * 255 + 64) / 128 = 128. Alpha 0 gives black, and a colour greater than
// its alpha is held at 255.
void unpremultiply(Image& image) {
  const int alpha = image.channels - 1;
  for (std::size_t i = 0; i < image.pixels.size(); i += image.channels) {
    const unsigned a = image.pixels[i + alpha];
    for (int c = 0; c < alpha; ++c) {
      const unsigned v = a == 0 ? 0 : (image.pixels[i + c] * 255u + a / 2) / a;
      image.pixels[i + c] = static_cast<std::uint8_t>(std::min(v, 255u));
    }
  }
}

// Copies one decoded strip or tile (block_w x block_h pixels at x0, y0, of
// plane `plane`) into the picture.
void put_block(Image& image, const Layout& l, const std::uint8_t* block, std::uint32_t block_w,
               std::uint32_t block_h, std::uint32_t x0, std::uint32_t y0, int plane) {
  const int bytes = l.bits / 8;
  // Interleaved blocks hold all samples of a pixel side by side; a block of a separate plane holds
  // one sample a pixel, and `plane` names its channel.
  const int per_pixel = l.planar == PLANARCONFIG_CONTIG ? l.samples : 1;
  const int wanted = image.channels;
  // Blocks at the right and bottom edges may reach past the picture, and both loops stop at its
  // border: in a picture 100 wide, a tile 64 wide at x0 = 64 gives 36 columns. The row stride
  // still counts the full block_w.
  for (std::uint32_t y = 0; y < block_h && y0 + y < static_cast<std::uint32_t>(image.height); ++y) {
    const std::uint8_t* row = block + static_cast<std::size_t>(y) * block_w * per_pixel * bytes;
    std::uint8_t* out =
        image.pixels.data() + (static_cast<std::size_t>(y0 + y) * image.width + x0) * wanted;
    for (std::uint32_t x = 0; x < block_w && x0 + x < static_cast<std::uint32_t>(image.width);
         ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * per_pixel * bytes;
      for (int s = 0; s < per_pixel; ++s) {
        const int channel = l.planar == PLANARCONFIG_CONTIG ? s : plane;
        // Samples the picture has no channel for are passed over, such as an extra sample of no
        // stated meaning after RGB, or alpha after CMYK.
        if (channel >= wanted) continue;
        out[static_cast<std::size_t>(x) * wanted + channel] = sample_at(p + s * bytes, l);
      }
    }
  }
}

// The picture at 4 bytes a pixel, as it will be handed over.
std::uint64_t picture_bytes(const Image& image) {
  return std::uint64_t(image.width) * std::uint64_t(image.height) * 4;
}

// The most one byte of stored data can give under a compression, or 0 where
// no bound is known (JPEG, CCITT, LZMA...). A file shorter than its picture
// at that ratio was cut short.
std::uint64_t max_ratio(std::uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;  // a run of 128 in 2 bytes
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1032;
    case COMPRESSION_LZW:
      return 4096;  // a code of 9 bits or more, a string of at most 4096
    default:
      return 0;
  }
}

bool holds_its_picture(std::span<const std::uint8_t> bytes, const Layout& l,
                       std::uint16_t compression) {
  const std::uint64_t ratio = max_ratio(compression);
  if (ratio == 0) return true;
  // Rows are rounded up to whole bytes: 10 pixels of one bit take 2. A 100x100 RGB picture of
  // 8-bit samples needs 30000 bytes, so under PackBits the file must have at least 469, as 468 *
  // 64 is only 29952.
  const std::uint64_t row = (std::uint64_t{l.width} * l.bits * l.samples + 7) / 8;
  return row * l.height <= bytes.size() * ratio;
}

Result<void> read_samples(TIFF* tif, const TiffInput& in, const Layout& l, Image& image,
                          const DecodeLimits& limits) {
  // With separate planes only those the picture keeps are read; any further ones are never
  // decoded.
  const int planes = l.planar == PLANARCONFIG_CONTIG ? 1 : image.channels;
  if (TIFFIsTiled(tif)) {
    std::uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t size = TIFFTileSize(tif);
    if (tw == 0 || th == 0 || size <= 0) return fail("Invalid TIFF data: bad tiles");
    // The block buffer and the finished picture exist together, so the block may take only what
    // the picture leaves of the limit. The subtraction relies on decode_tiff having checked the
    // picture's size first.
    if (static_cast<std::uint64_t>(size) > limits.max_decoded_bytes - picture_bytes(image))
      return fail("TIFF tiles too large");
    std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
    for (int plane = 0; plane < planes; ++plane)
      for (std::uint32_t y = 0; y < l.height; y += th)
        for (std::uint32_t x = 0; x < l.width; x += tw) {
          if (TIFFReadTile(tif, block.data(), x, y, 0, static_cast<std::uint16_t>(plane)) < 0)
            return fail("Invalid TIFF data: {}", in.message[0] ? in.message : "unreadable tile");
          put_block(image, l, block.data(), tw, th, x, y, plane);
        }
    return {};
  }
  std::uint32_t rows = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
  // The tag's default is the largest 32-bit number, meaning one strip for the whole picture.
  // Clamping to the height keeps `y += rows` from wrapping, and the lower bound of 1 keeps the
  // loop moving.
  rows = std::clamp<std::uint32_t>(rows, 1, l.height);
  const tmsize_t size = TIFFStripSize(tif);
  if (size <= 0) return fail("Invalid TIFF data: bad strips");
  if (static_cast<std::uint64_t>(size) > limits.max_decoded_bytes - picture_bytes(image))
    return fail("TIFF strips too large");
  std::vector<std::uint8_t> block(static_cast<std::size_t>(size));
  for (int plane = 0; plane < planes; ++plane)
    for (std::uint32_t y = 0; y < l.height; y += rows) {
      // Strips are numbered plane after plane, so the plane is part of the number. The last strip
      // of a plane may be short: with 100 rows in strips of 64, the second holds 36, and put_block
      // stops at the picture's height.
      const tstrip_t strip = TIFFComputeStrip(tif, y, static_cast<std::uint16_t>(plane));
      if (TIFFReadEncodedStrip(tif, strip, block.data(), size) < 0)
        return fail("Invalid TIFF data: {}", in.message[0] ? in.message : "unreadable strip");
      put_block(image, l, block.data(), l.width, rows, 0, y, plane);
    }
  return {};
}

Result<Image> read_rgba(TIFF* tif, const TiffInput& in, const Layout& l,
                        const DecodeLimits& limits) {
  // libtiff asks for 1024 bytes here and writes into them why it cannot convert the picture.
  char reason[1024] = {};
  if (!TIFFRGBAImageOK(tif, reason)) return fail("Unsupported TIFF picture: {}", reason);
  // The reader decodes a strip or a tile at a time (of every plane, for
  // separate planes) into a buffer of its own beside the picture.
  const tmsize_t block = TIFFIsTiled(tif) ? TIFFTileSize(tif) : TIFFStripSize(tif);
  const std::uint64_t planes = l.planar == PLANARCONFIG_CONTIG ? 1 : l.samples;
  const std::uint64_t picture = std::uint64_t{l.width} * l.height * 4;
  if (block < 0 || static_cast<std::uint64_t>(block) * planes > limits.max_decoded_bytes - picture)
    return fail("TIFF strips too large");
  auto image = image_detail::blank_image(l.width, l.height, 4, limits, "TIFF");
  if (!image) return image;
  // libtiff's RGBA reader writes a 32-bit word a pixel whose bytes, read as
  // memory, are R, G, B, A on a little-endian machine: it writes straight
  // into the picture, and only a big-endian one turns the bytes round.
  auto* raster = reinterpret_cast<std::uint32_t*>(image->pixels.data());
  // Asks for the top row first, where libtiff's plain call starts at the bottom. The final 0 lets
  // it go on past data it cannot decode, unlike read_samples, which gives up at the first bad
  // block.
  if (!TIFFReadRGBAImageOriented(tif, l.width, l.height, raster, ORIENTATION_TOPLEFT, 0))
    return fail("Invalid TIFF data: {}", in.message[0] ? in.message : "unreadable picture");
  if constexpr (std::endian::native != std::endian::little) {
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
      std::uint32_t v;
      std::memcpy(&v, image->pixels.data() + i, 4);
      std::uint8_t* p = image->pixels.data() + i;
      p[0] = static_cast<std::uint8_t>(TIFFGetR(v));
      p[1] = static_cast<std::uint8_t>(TIFFGetG(v));
      p[2] = static_cast<std::uint8_t>(TIFFGetB(v));
      p[3] = static_cast<std::uint8_t>(TIFFGetA(v));
    }
  }
  // Both kinds of alpha need this here, because libtiff multiplies unassociated alpha in as well.
  if (l.alpha) unpremultiply(*image);
  return image;
}

}  // namespace

// Opens the file, gathers the tags into a Layout and refuses what is too large or too short before
// any pixel memory is taken. Then either read_rgba does the whole job, or read_samples fills the
// picture and the steps at the end turn it into grey or RGB with straight alpha.
Result<Image> decode_tiff(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  using image_detail::starts_with;
  using std::string_view_literals::operator""sv;
  // Little and big-endian classic TIFF, then the same two for BigTIFF. The sv suffix keeps the NUL
  // bytes in the compared length.
  if (!starts_with(bytes, "II*\0"sv) && !starts_with(bytes, "MM\0*"sv) &&
      !starts_with(bytes, "II+\0"sv) && !starts_with(bytes, "MM\0+"sv))
    return fail("Not a TIFF file");
  // Declared before `tif` so that it is destroyed after it: closing may still call back into it.
  TiffInput in{bytes};
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) return fail("TIFF decoder could not start");
  // libtiff's own allocations (strip tables, codec state) stay under the limit.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(),
                                      static_cast<tmsize_t>(limits.max_decoded_bytes));
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), tiff_on_error, &in);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), tiff_on_warning, &in);
  std::unique_ptr<TIFF, TiffCloser> tif(
      TIFFClientOpenExt("picture", "rm", &in, tiff_read, tiff_write, tiff_seek, tiff_close,
                        tiff_size, tiff_map, tiff_unmap, options.get()));
  if (!tif) return tiff_error(in, "unreadable header");

  // libtiff writes through these pointers without knowing their types, so each field must have the
  // exact width of its tag: 32 bits for the two sides, 16 for the others.
  Layout l;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &l.samples);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &l.bits);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &l.format);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &l.planar);
  if (!TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  std::uint16_t inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_INKSET, &inks);
  if (l.photometric == PHOTOMETRIC_SEPARATED && (inks != INKSET_CMYK || l.samples < 4))
    return fail("Unsupported TIFF picture: inks other than CMYK");
  // Only the RGB and CMYK photometrics count more than one colour sample; read_samples relies on
  // this count for its channels.
  l.colour = l.photometric == PHOTOMETRIC_RGB ? 3 : l.photometric == PHOTOMETRIC_SEPARATED ? 4 : 1;
  std::uint16_t extra_count = 0;
  std::uint16_t* extra = nullptr;
  // Alpha beside CMYK inks is left out.
  if (TIFFGetField(tif.get(), TIFFTAG_EXTRASAMPLES, &extra_count, &extra) && extra_count > 0 &&
      extra && l.samples > l.colour && l.colour < 4)
    l.alpha =
        extra[0] == EXTRASAMPLE_ASSOCALPHA || extra[0] == EXTRASAMPLE_UNASSALPHA ? extra[0] : 0;
  if (l.width == 0 || l.height == 0) return fail("Invalid TIFF data: empty picture");
  if (!image_detail::fits_limit(l.width, l.height, limits))
    return fail("TIFF image too large ({}x{})", l.width, l.height);
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_COMPRESSION, &compression);
  // Stands before blank_image, so that a tiny file claiming a huge picture is refused without
  // allocating it.
  if (!holds_its_picture(bytes, l, compression)) return image_detail::truncated("TIFF");

  if (!readable_as_samples(l)) return read_rgba(tif.get(), in, l, limits);
  // Gives 1 channel for grey, 3 for RGB, one more with alpha, and 4 for CMYK, whose ink K sits
  // where alpha will be.
  auto image =
      image_detail::blank_image(l.width, l.height, l.colour + (l.alpha ? 1 : 0), limits, "TIFF");
  if (!image) return image;
  if (auto read = read_samples(tif.get(), in, l, *image, limits); !read)
    return std::unexpected(read.error());
  // Stepping by whole pixels turns round the grey sample alone and leaves an alpha beside it as it
  // is.
  if (l.photometric == PHOTOMETRIC_MINISWHITE)
    for (std::size_t i = 0; i < image->pixels.size(); i += image->channels)
      image->pixels[i] = static_cast<std::uint8_t>(255 - image->pixels[i]);
  // Unassociated alpha is already straight on this path and is left untouched.
  if (l.alpha == EXTRASAMPLE_ASSOCALPHA) unpremultiply(*image);
  // Comes last, once all four inks are in place, and makes every pixel opaque.
  if (l.colour == 4) inks_to_rgb(*image);
  return image;
}

}  // namespace quor::image_extra
