// PNG and JPEG decoding, format sniffing, file loading and PNG encoding.
// PNG variants are written here with libpng itself (or by hand, chunk by
// chunk, where the file has to be broken on purpose).
#include <gtest/gtest.h>
#include <png.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/image.hpp"

namespace quor {
namespace {

using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

// ---- writing test PNGs ------------------------------------------------------

struct PngSpec {
  // These must agree with rows: libpng reads height row pointers and, from each, the width's
  // samples at bit_depth rounded up to whole bytes, so 3 grey pixels at 1 bit take one byte and 1
  // RGB pixel at 16 bits takes six.
  int width = 1, height = 1;
  int color_type = PNG_COLOR_TYPE_RGB;
  int bit_depth = 8;
  bool interlaced = false;
  std::vector<Bytes> rows;          // packed exactly as stored in the file
  std::vector<png_color> palette;   // PLTE entries
  Bytes palette_alpha;              // tRNS for palette images
  std::optional<png_color_16> key;  // tRNS for grey and RGB images
};

// libpng's write callback. It can be called many times for one file, so it appends to the vector
// that write_png registered as the io pointer.
void append_bytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

// libpng reports an error by a longjmp back to the setjmp here, which then returns false. The jump
// skips destructors, so this function keeps no vectors or strings of its own; write_png owns them
// and still cleans up afterwards.
bool write_spec(png_structp png, png_infop info, const PngSpec* spec, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  // The header has to be set first, because png_set_PLTE reads the colour type and depth from info
  // to know how many entries it may accept.
  png_set_IHDR(png, info, spec->width, spec->height, spec->bit_depth, spec->color_type,
               spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!spec->palette.empty())
    png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
  // The alpha list may be shorter than the palette; entries beyond it count as opaque. Two alphas
  // for three colours therefore leave the third at 255.
  if (!spec->palette_alpha.empty())
    png_set_tRNS(png, info, spec->palette_alpha.data(),
                 static_cast<int>(spec->palette_alpha.size()), nullptr);
  if (spec->key) png_set_tRNS(png, info, nullptr, 0, &*spec->key);
  png_write_info(png, info);
  // For an Adam7 file libpng picks each pass's pixels out of the full rows by itself, so a spec
  // holds ordinary complete rows whether or not it is interlaced.
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

// Runs write_spec with a vector as the output file. Null error handlers select libpng's own, which
// print the message and jump. A failure is recorded with EXPECT, since ASSERT cannot be used in a
// function that returns a value, and whatever was written so far is returned.
Bytes write_png(const PngSpec& spec) {
  Bytes out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_set_write_fn(png, &out, append_bytes, nullptr);
  std::vector<png_bytep> rows;
  // libpng's row type is not const, although writing only reads the rows. The pointers stay valid
  // because spec outlives the call.
  for (const auto& r : spec.rows) rows.push_back(const_cast<png_bytep>(r.data()));
  const bool ok = write_spec(png, info, &spec, rows.data());
  png_destroy_write_struct(&png, &info);
  EXPECT_TRUE(ok) << "test PNG could not be written";
  return out;
}

// PNG stores 16-bit samples with the high byte first, whatever the host's order: 0x8080 becomes
// 128, 128 and 0xffff becomes 255, 255.
Bytes be16(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
  }
  return out;
}

// Chunks by hand, for files that libpng would refuse to write.
Bytes chunk(const char* type, const Bytes& data, bool good_crc = true) {
  Bytes out;
  // The length field counts the data alone, not the four type letters or the CRC.
  const auto len = static_cast<std::uint32_t>(data.size());
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(len >> s));
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
  crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
  // One flipped bit leaves the length and contents intact, so the checksum is the only thing wrong
  // with the chunk.
  if (!good_crc) crc ^= 1;
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
  return out;
}

// Builds the 13 data bytes of an IHDR chunk: two big-endian sizes, depth and colour type, then
// zeros for the standard compression, the standard filter and no interlacing. Values are not
// checked, so zero widths and impossible depths can be written.
Bytes ihdr(std::uint32_t width, std::uint32_t height, int depth, int color) {
  Bytes d;
  for (std::uint32_t v : {width, height})
    for (int s = 24; s >= 0; s -= 8) d.push_back(static_cast<std::uint8_t>(v >> s));
  d.insert(d.end(), {static_cast<std::uint8_t>(depth), static_cast<std::uint8_t>(color), 0, 0, 0});
  return d;
}

// Joins the signature and three chunks. There is no PLTE, so it serves grey and RGB headers, and
// idat is stored as it comes: it may be empty or not a zlib stream at all.
Bytes handmade_png(const Bytes& header, const Bytes& idat, bool good_ihdr_crc = true) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  for (const Bytes& c :
       {chunk("IHDR", header, good_ihdr_crc), chunk("IDAT", idat), chunk("IEND", {})})
    out.insert(out.end(), c.begin(), c.end());
  return out;
}

// A fixed seed makes the same size give the same pixels on every run, and the unsigned state wraps
// by definition. Bits 16 to 23 are taken because the lowest bits of such a generator repeat after
// very few steps. Noise makes a shifted row or a swapped channel show up in a comparison.
Bytes noisy_rgb(int width, int height) {
  Bytes pixels(static_cast<std::size_t>(width) * height * 3);
  std::uint32_t state = 12345;
  for (auto& p : pixels) {
    state = state * 1103515245u + 12345u;
    p = static_cast<std::uint8_t>(state >> 16);
  }
  return pixels;
}

// Cuts a tightly packed RGB buffer into rows of width * 3 bytes. The rows are copies, so the spec
// does not depend on pixels staying alive.
PngSpec rgb8_spec(int width, int height, const Bytes& pixels, bool interlaced) {
  PngSpec spec{width, height, PNG_COLOR_TYPE_RGB, 8, interlaced, {}, {}, {}, {}};
  for (int y = 0; y < height; ++y)
    spec.rows.emplace_back(pixels.begin() + y * width * 3, pixels.begin() + (y + 1) * width * 3);
  return spec;
}

// ---- PNG variants -------------------------------------------------------------

struct VariantCase {
  const char* name;
  PngSpec spec;
  // 4 when the file carries transparency, as an alpha channel or a tRNS chunk, otherwise 3; grey
  // and palette never survive as such.
  int channels;
  Bytes expected;
};

TEST(DecodePng, VariantsBecomeEightBitRgbOrRgba) {
  // Samples below 8 bits are packed from the high bit down: width 3 with 0b10100000 reads 1, 0, 1
  // and the other five bits are padding. Grey is stretched to the full range, so the 2-bit values
  // 0 to 3 become 0, 85, 170 and 255, while palette indices are looked up unscaled. png_color_16
  // lists index, red, green, blue, grey, so {0, 0, 0, 0, 7} makes grey 7 transparent and leaves 8
  // opaque.
  const VariantCase cases[] = {
      {"grey 1-bit",
       {3, 2, PNG_COLOR_TYPE_GRAY, 1, false, {{0b10100000}, {0b01000000}}, {}, {}, {}},
       3,
       {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"grey 2-bit",
       {4, 1, PNG_COLOR_TYPE_GRAY, 2, false, {{0b00011011}}, {}, {}, {}},
       3,
       {0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255}},
      {"grey 16-bit",
       {3, 1, PNG_COLOR_TYPE_GRAY, 16, false, {be16({0, 0xffff, 0x8080})}, {}, {}, {}},
       3,
       {0, 0, 0, 255, 255, 255, 128, 128, 128}},
      {"grey with alpha",
       {2, 1, PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {{10, 20, 30, 40}}, {}, {}, {}},
       4,
       {10, 10, 10, 20, 30, 30, 30, 40}},
      {"grey with tRNS key",
       {2, 1, PNG_COLOR_TYPE_GRAY, 8, false, {{7, 8}}, {}, {}, png_color_16{0, 0, 0, 0, 7}},
       4,
       {7, 7, 7, 0, 8, 8, 8, 255}},
      {"palette 2-bit",
       {3,
        1,
        PNG_COLOR_TYPE_PALETTE,
        2,
        false,
        {{0b00011000}},
        {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
        {},
        {}},
       3,
       {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {"palette with tRNS",
       {3,
        1,
        PNG_COLOR_TYPE_PALETTE,
        8,
        false,
        {{0, 1, 2}},
        {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
        {0, 128},
        {}},
       4,
       {1, 2, 3, 0, 4, 5, 6, 128, 7, 8, 9, 255}},
      {"rgb 16-bit",
       {1, 1, PNG_COLOR_TYPE_RGB, 16, false, {be16({0, 0xffff, 0x8080})}, {}, {}, {}},
       3,
       {0, 255, 128}},
      {"rgba 16-bit",
       {1, 1, PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {be16({0xffff, 0, 0x8080, 0x0101})}, {}, {}, {}},
       4,
       {255, 0, 128, 1}},
      {"rgb with tRNS key",
       {2,
        1,
        PNG_COLOR_TYPE_RGB,
        8,
        false,
        {{1, 2, 3, 4, 5, 6}},
        {},
        {},
        png_color_16{0, 1, 2, 3, 0}},
       4,
       {1, 2, 3, 0, 4, 5, 6, 255}},
      {"rgba 8-bit",
       {2, 1, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {{1, 2, 3, 0, 250, 251, 252, 253}}, {}, {}, {}},
       4,
       {1, 2, 3, 0, 250, 251, 252, 253}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decode_png(write_png(c.spec));
    // ASSERT rather than EXPECT, since the lines below dereference the result. It ends the whole
    // test, and the trace names the case that failed.
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, c.spec.width);
    EXPECT_EQ(image->height, c.spec.height);
    EXPECT_EQ(image->channels, c.channels);
    EXPECT_EQ(image->pixels, c.expected);
    // Straight into RGBA, the same pixels as the conversion after the fact.
    auto rgba = decode_png_rgba(write_png(c.spec));
    ASSERT_TRUE(rgba) << rgba.error().message;
    EXPECT_EQ(rgba->channels, 4);
    EXPECT_EQ(rgba->pixels, to_rgba(*image).pixels);
  }
}

// Deflate gives at most 1032 bytes a byte: zlib's densest stream of a plain
// picture still decodes, and the same stream cut to a third is refused as
// truncated before the picture's buffer exists.
TEST(DecodePng, DataShorterThanDeflateAllowsIsTruncated) {
  const std::uint32_t side = 2000;
  // Each row is one filter byte, 0 for none, and 6000 bytes of black: 12,002,000 bytes in all. At
  // 1032 to 1 they need a stream of at least 11,630 bytes.
  const Bytes rows(std::size_t{side} * (side * 3 + 1), 0);
  // compressBound is the worst case, so compress2 cannot run out of room. It replaces size with
  // the length really used, and the buffer is then trimmed to that.
  Bytes idat(compressBound(static_cast<uLong>(rows.size())));
  uLongf size = static_cast<uLongf>(idat.size());
  ASSERT_EQ(compress2(idat.data(), &size, rows.data(), static_cast<uLong>(rows.size()), 9), Z_OK);
  idat.resize(size);
  auto whole = decode_png_rgba(handmade_png(ihdr(side, side, 8, 2), idat));
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(whole->pixels[0], 0);
  EXPECT_EQ(whole->pixels[3], 255);
  // The full stream is close to the densest possible, so a third of it cannot inflate to the rows
  // the header promises. The decoder can tell from the compressed length alone.
  idat.resize(idat.size() / 3);
  auto cut = decode_png(handmade_png(ihdr(side, side, 8, 2), idat));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "Invalid PNG data: truncated");
}

TEST(DecodePng, InterlacedMatchesProgressive) {
  // 9x7 touches every Adam7 pass with partial blocks at the edges.
  const Bytes pixels = noisy_rgb(9, 7);
  // Adam7 stores the pixels in seven scattered passes; the first holds every eighth column and
  // row, here columns 0 and 8 of row 0. Both kinds of file must come back in plain row order,
  // equal to the source bytes.
  for (bool interlaced : {false, true}) {
    auto image = decode_png(write_png(rgb8_spec(9, 7, pixels, interlaced)));
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->pixels, pixels) << (interlaced ? "interlaced" : "plain");
    auto rgba = decode_png_rgba(write_png(rgb8_spec(9, 7, pixels, interlaced)));
    ASSERT_TRUE(rgba) << rgba.error().message;
    EXPECT_EQ(rgba->pixels, to_rgba(*image).pixels) << (interlaced ? "interlaced" : "plain");
  }
}

struct BrokenCase {
  std::string name;
  Bytes bytes;
};

TEST(DecodePng, BrokenInputIsAnErrorValue) {
  const Bytes good = write_png(rgb8_spec(16, 16, noisy_rgb(16, 16), false));
  // The first n bytes of the good file; n must not exceed its size.
  const auto cut = [&](std::size_t n) { return Bytes(good.begin(), good.begin() + n); };
  Bytes bad_idat_crc = good;
  // The file ends with the IDAT's 4-byte CRC and the 12-byte IEND, so 30 bytes from the end lies
  // inside the compressed data. The stored CRC no longer fits it.
  bad_idat_crc[good.size() - 30] ^= 0x55;

  // The signature takes 8 bytes and IHDR 25, so a cut at 20 falls inside the header and one at 33
  // right behind it. Dropping the last 20 bytes removes IEND, the IDAT CRC and the zlib stream's
  // closing checksum, and even that is refused. In the last case 64 rows of 193 bytes need 12,352
  // bytes, while five bytes of deflate data can give 5,160 at the most.
  const std::vector<BrokenCase> cases = {
      {"empty", {}},
      {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}},
      {"signature only", cut(8)},
      {"inside IHDR", cut(20)},
      {"after IHDR", cut(33)},
      {"inside IDAT", cut(good.size() / 2)},
      {"IDAT without its end", cut(good.size() - 20)},
      {"damaged IDAT", bad_idat_crc},
      {"IHDR CRC wrong", handmade_png(ihdr(2, 2, 8, 2), {}, false)},
      {"zero width", handmade_png(ihdr(0, 2, 8, 2), {})},
      {"bit depth 3", handmade_png(ihdr(2, 2, 3, 0), {})},
      {"colour type 5", handmade_png(ihdr(2, 2, 8, 5), {})},
      {"IDAT not zlib", handmade_png(ihdr(2, 2, 8, 2), {1, 2, 3, 4, 5, 6, 7, 8})},
      {"IDAT too short", handmade_png(ihdr(64, 64, 8, 2), {0x78, 0x9c, 0x63, 0x00, 0x00})},
  };
  for (const auto& c : cases) {
    auto image = decode_png(c.bytes);
    ASSERT_FALSE(image) << c.name;
    EXPECT_FALSE(image.error().message.empty()) << c.name;
  }
}

TEST(DecodePng, SizeLimitIsCheckedBeforeAllocating) {
  // Claims 100000 x 100000 pixels (40 GB at 4 bytes) in a file of a few bytes.
  auto huge = decode_png(handmade_png(ihdr(100000, 100000, 8, 2), {}));
  ASSERT_FALSE(huge);
  // The empty IDAT would make this file fail in any case, so the exact message is what proves that
  // the size check came first.
  EXPECT_EQ(huge.error().message, "PNG image too large (100000x100000)");

  const Bytes eight = write_png(rgb8_spec(8, 8, noisy_rgb(8, 8), false));
  // The limit counts 4 bytes a pixel even though this RGB file decodes to 3 channels, and it is
  // inclusive: 256 bytes pass and 255 do not.
  EXPECT_TRUE(decode_png(eight, DecodeLimits{.max_decoded_bytes = 8 * 8 * 4}));
  EXPECT_FALSE(decode_png(eight, DecodeLimits{.max_decoded_bytes = 8 * 8 * 4 - 1}));
}

// ---- JPEG -------------------------------------------------------------------

Bytes write_jpeg(const Bytes& pixels, int width, int height, int pixel_format, int subsampling,
                 int flags = 0) {
  // A null buffer with size 0 lets TurboJPEG allocate the output itself, so it has to be released
  // with tjFree after the copy. The pitch of 0 means tightly packed rows, and quality 100 keeps
  // the loss small enough for narrow tolerances.
  tjhandle tj = tjInitCompress();
  unsigned char* data = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, pixels.data(), width, 0, height, pixel_format, &data, &size,
                             subsampling, 100, TJFLAG_ACCURATEDCT | flags);
  EXPECT_EQ(rc, 0) << tjGetErrorStr2(tj);
  Bytes out(data, data + size);
  tjFree(data);
  tjDestroy(tj);
  return out;
}

// Gentle ramps survive JPEG with small errors, where noise would not. Width and height should stay
// at 32 or below: 31 * 8 is 248, but 32 * 8 wraps to 0 and puts a hard edge in the picture.
Bytes smooth_rgb(int width, int height) {
  Bytes pixels;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.insert(pixels.end(),
                    {static_cast<std::uint8_t>(x * 8), static_cast<std::uint8_t>(y * 8),
                     static_cast<std::uint8_t>(128)});
  return pixels;
}

TEST(DecodeJpeg, ColourAndGreyBecomeRgb) {
  const Bytes rgb = smooth_rgb(24, 16);
  auto colour = decode_jpeg(write_jpeg(rgb, 24, 16, TJPF_RGB, TJSAMP_444));
  ASSERT_TRUE(colour) << colour.error().message;
  EXPECT_EQ(colour->width, 24);
  EXPECT_EQ(colour->height, 16);
  EXPECT_EQ(colour->channels, 3);
  ASSERT_EQ(colour->pixels.size(), rgb.size());
  // The size was asserted first, so both indexes stay in range. ASSERT stops at the first bad byte
  // instead of reporting hundreds.
  for (std::size_t i = 0; i < rgb.size(); ++i)
    ASSERT_NEAR(colour->pixels[i], rgb[i], 4) << "byte " << i;

  Bytes grey_pixels(10 * 6);
  for (std::size_t i = 0; i < grey_pixels.size(); ++i)
    grey_pixels[i] = static_cast<std::uint8_t>(i * 4);
  auto grey = decode_jpeg(write_jpeg(grey_pixels, 10, 6, TJPF_GRAY, TJSAMP_GRAY));
  ASSERT_TRUE(grey) << grey.error().message;
  EXPECT_EQ(grey->channels, 3);
  for (std::size_t i = 0; i < grey_pixels.size(); ++i) {
    // The three channels must be exactly equal, as grey has no colour; the tolerance applies only
    // to the distance from the source.
    EXPECT_EQ(grey->pixels[i * 3], grey->pixels[i * 3 + 1]);
    EXPECT_EQ(grey->pixels[i * 3], grey->pixels[i * 3 + 2]);
    EXPECT_NEAR(grey->pixels[i * 3], grey_pixels[i], 3);
  }
}

// Colour, grey and CMYK files straight into RGBA give the pixels of the RGB
// decode with alpha 255.
TEST(DecodeJpeg, RgbaRoadMatchesTheRgbOne) {
  const Bytes rgb = smooth_rgb(24, 16);
  // The RGB values simply stand in as the first three inks with a constant fourth. What colour
  // results does not matter, because the two decoders are compared with each other and not with
  // the source.
  Bytes cmyk;
  for (std::size_t i = 0; i < rgb.size(); i += 3)
    cmyk.insert(cmyk.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 200});
  const struct {
    const char* name;
    Bytes file;
  } cases[] = {
      {"colour", write_jpeg(rgb, 24, 16, TJPF_RGB, TJSAMP_420)},
      {"grey", write_jpeg(rgb, 24, 16, TJPF_RGB, TJSAMP_GRAY)},
      {"cmyk", write_jpeg(cmyk, 24, 16, TJPF_CMYK, TJSAMP_444)},
      {"progressive", write_jpeg(rgb, 24, 16, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto native = decode_jpeg(c.file);
    auto rgba = decode_jpeg_rgba(c.file);
    ASSERT_TRUE(native) << native.error().message;
    ASSERT_TRUE(rgba) << rgba.error().message;
    EXPECT_EQ(native->channels, 3);
    EXPECT_EQ(rgba->channels, 4);
    // Exact equality, without a tolerance: both ways must agree on chroma upsampling and on the
    // conversion from CMYK, not just come close.
    EXPECT_EQ(rgba->pixels, to_rgba(*native).pixels);
  }
}

// libjpeg gathers a progressive file's coefficients, 128 bytes a block and
// component, before any row: they count against the limit beside the RGBA
// picture, where a baseline file of the same size needs the picture alone.
// Scan data too short for 2 bits a block is refused as truncated.
TEST(DecodeJpeg, WholePictureBuffersCountAndShortScansAreTruncated) {
  const Bytes rgb = smooth_rgb(32, 32);
  const Bytes baseline = write_jpeg(rgb, 32, 32, TJPF_RGB, TJSAMP_444);
  const Bytes progressive = write_jpeg(rgb, 32, 32, TJPF_RGB, TJSAMP_444, TJFLAG_PROGRESSIVE);
  // 32 x 32 without subsampling is 4 x 4 = 16 blocks in each of 3 components, and a block is 64
  // coefficients of 2 bytes. That makes 6,144 bytes beside the picture's 4,096, so the progressive
  // file passes at 10,240 and fails one byte lower.
  const std::size_t picture = 32 * 32 * 4, coefficients = 3 * 16 * 128;
  EXPECT_TRUE(decode_jpeg(baseline, DecodeLimits{.max_decoded_bytes = picture}));
  EXPECT_TRUE(decode_jpeg(progressive, DecodeLimits{.max_decoded_bytes = picture + coefficients}));
  auto over =
      decode_jpeg(progressive, DecodeLimits{.max_decoded_bytes = picture + coefficients - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "JPEG image too large (32x32, progressive)");

  // 256 x 256 grey: 1024 blocks need 256 bytes of scan at the least.
  const Bytes grey = write_jpeg(Bytes(256 * 256 * 3, 90), 256, 256, TJPF_RGB, TJSAMP_GRAY);
  const std::uint8_t sos[] = {0xff, 0xda};
  // Finds the start-of-scan marker, behind which the compressed blocks follow.
  const auto scan = std::search(grey.begin(), grey.end(), std::begin(sos), std::end(sos));
  ASSERT_NE(scan, grey.end());
  // Skips the marker's 2 bytes and the scan header, which is 8 bytes long for a single component,
  // its own length field included. Keeping 200 bytes from there stays below the 256 that the
  // blocks need.
  const std::size_t data = static_cast<std::size_t>(scan - grey.begin()) + 2 + 8;
  auto cut = decode_jpeg(Bytes(grey.begin(), grey.begin() + data + 200));
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message, "Invalid JPEG data: truncated");
}

TEST(DecodeJpeg, BrokenInputAndLimits) {
  const Bytes good = write_jpeg(smooth_rgb(32, 32), 32, 32, TJPF_RGB, TJSAMP_420);
  const std::vector<BrokenCase> cases = {
      {"empty", {}},
      {"marker then junk", {0xff, 0xd8, 0xff, 0x00, 0x12, 0x34, 0x56}},
      {"cut inside the header", Bytes(good.begin(), good.begin() + 40)},
  };
  for (const auto& c : cases) EXPECT_FALSE(decode_jpeg(c.bytes)) << c.name;

  // A file cut inside its scan data still shows what arrived, as viewers do.
  auto partial = decode_jpeg(Bytes(good.begin(), good.end() - good.size() / 4));
  ASSERT_TRUE(partial) << partial.error().message;
  EXPECT_EQ(partial->width, 32);

  // Here too the limit reckons 4 bytes a pixel for a 3-channel result, and the exact size is still
  // allowed.
  EXPECT_TRUE(decode_jpeg(good, DecodeLimits{.max_decoded_bytes = 32 * 32 * 4}));
  auto over = decode_jpeg(good, DecodeLimits{.max_decoded_bytes = 32 * 32 * 4 - 1});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message, "JPEG image too large (32x32)");
}

// ---- sniffing and files -----------------------------------------------------

class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X's in place, so the string must be writable and is read only after
    // the call.
    std::string pattern = (fs::temp_directory_path() / "quor-image-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data()) ? fs::path(pattern) : fs::path();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor. An empty
    // path means that no directory was made, so there is nothing to remove.
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  fs::path write(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary that closes at the end of this statement, so the bytes are on file
    // before the path is handed to a loader.
    std::ofstream(path_ / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path_ / name;
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

TEST(ImageFiles, SniffingChoosesTheDecoder) {
  const Bytes png = write_png(rgb8_spec(2, 2, noisy_rgb(2, 2), false));
  const Bytes jpeg = write_jpeg(smooth_rgb(8, 8), 8, 8, TJPF_RGB, TJSAMP_444);
  struct Case {
    const char* name;
    Bytes bytes;
    ImageFormat format;
    const char* error;  // nullptr when the file decodes
  };
  // The content decides, not the name: misnamed.png holds a JPEG and loads. RIFF alone does not
  // make a WebP, since the WAV case differs only from byte 8 on. Formats that are recognised but
  // have no decoder get their own message, distinct from the unknown ones.
  const Case cases[] = {
      {"p.png", png, ImageFormat::Png, nullptr},
      {"misnamed.png", jpeg, ImageFormat::Jpeg, nullptr},
      {"a.gif",
       {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
       ImageFormat::Gif,
       "GIF pictures are not supported"},
      {"a.webp",
       {'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P'},
       ImageFormat::WebP,
       "WebP pictures are not supported"},
      {"a.bmp", {'B', 'M', 0, 0}, ImageFormat::Bmp, "BMP pictures are not supported"},
      {"riff.wav",
       {'R', 'I', 'F', 'F', 9, 0, 0, 0, 'W', 'A', 'V', 'E'},
       ImageFormat::Unknown,
       "Unknown image format"},
      {"empty", {}, ImageFormat::Unknown, "Unknown image format"},
  };
  // A caller that chose the format itself (by file name) gets no sniffing.
  EXPECT_FALSE(decode_image(ImageFormat::Png, jpeg));
  EXPECT_TRUE(decode_image(ImageFormat::Jpeg, jpeg));

  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sniff_image_format(c.bytes), c.format);
    auto image = load_image_file(dir.write(c.name, c.bytes));
    if (c.error) {
      ASSERT_FALSE(image);
      EXPECT_EQ(image.error().message, c.error);
    } else {
      EXPECT_TRUE(image) << image.error().message;
    }
  }
}

TEST(ImageFiles, UnreadableFilesNameThePath) {
  TempDir dir;
  const fs::path missing = dir.path() / "missing.png";
  // The text after the path is the system's own wording for a missing file.
  auto gone = load_image_file(missing);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error().message,
            "Cannot open " + missing.string() + ": No such file or directory");

  auto folder = load_image_file(dir.path());
  ASSERT_FALSE(folder);
  // Only the path is required in the message, so the wording for a directory is left open.
  EXPECT_NE(folder.error().message.find(dir.path().string()), std::string::npos);

  const fs::path big = dir.write("big.png", Bytes(100, 0));
  EXPECT_FALSE(load_image_file(big, DecodeLimits{.max_file_bytes = 99}));

  // A FIFO named like a picture has no writer: it is refused at once rather
  // than waited on.
  const fs::path fifo = dir.path() / "snapshot.jpg";
  // Opening a FIFO to read normally blocks until a writer appears, so a loader that did so would
  // hang this test instead of failing it.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A list with a single codec, pairing the format with its decoder, for the loader that takes its
  // codecs from the caller.
  static constexpr ImageCodec kJpeg[] = {{ImageFormat::Jpeg, decode_jpeg}};
  auto by_extension = load_image(fifo, kJpeg);
  ASSERT_FALSE(by_extension);
  // load_image gives the bare reason; load_image_file puts "Cannot open" and the path in front of
  // the same text.
  EXPECT_EQ(by_extension.error().message, "not a regular file");
  auto by_content = load_image_file(fifo);
  ASSERT_FALSE(by_content);
  EXPECT_EQ(by_content.error().message, "Cannot open " + fifo.string() + ": not a regular file");
}

struct FixtureCase {
  const char* file;
  int width, height, channels;
  // Compared as a prefix, so a list may stop early, and an empty one checks only the size and
  // channels.
  Bytes first_pixels;  // the leading bytes of the decoded image
};

// Small files made by other encoders than libpng's own writer, also the seed
// corpus of the PNG fuzz target.
TEST(ImageFiles, CommittedFixturesDecode) {
  const char* root = std::getenv("QUOR_SOURCE_DIR");
  // Must come before the path is built, because constructing one from a null pointer is undefined.
  ASSERT_NE(root, nullptr);
  const fs::path dir = fs::path(root) / "runtime/tests/fixtures/images/png";
  const FixtureCase cases[] = {
      {"grey1_checker_5x3.png", 5, 3, 3, {255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
      {"grey8_trns_3x1.png", 3, 1, 4, {7, 7, 7, 0, 8, 8, 8, 255, 200, 200, 200, 255}},
      {"palette4_trns_4x2.png", 4, 2, 4, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255}},
      {"rgba16_2x2.png", 2, 2, 4, {0, 255, 128, 255, 255, 0, 0, 128, 18, 86, 154, 222}},
      {"rgb8_adam7_9x7.png", 9, 7, 3, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto image = load_image_file(dir / c.file);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.height);
    EXPECT_EQ(image->channels, c.channels);
    EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + c.first_pixels.size()),
              c.first_pixels);
  }
}

// ---- encoding and conversion ----------------------------------------------------

TEST(EncodePng, RoundTripsAndIsRepeatable) {
  Image rgb{5, 3, 3, noisy_rgb(5, 3)};
  Image rgba = to_rgba(rgb);
  // Bytes 3 and 7 are the alphas of the first two pixels. With one fully transparent and one half
  // so, the round trip shows that the colours under them are stored unchanged.
  rgba.pixels[3] = 0;
  rgba.pixels[7] = 128;
  for (const Image* image : {&rgb, &rgba}) {
    auto bytes = encode_png(*image);
    ASSERT_TRUE(bytes) << bytes.error().message;
    EXPECT_EQ(*bytes, *encode_png(*image)) << "same pixels, same file";
    auto back = decode_png(*bytes);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->channels, image->channels);
    EXPECT_EQ(back->pixels, image->pixels);
  }
  // to_rgb drops alpha without blending, so the transparent pixel gets its original colour back.
  EXPECT_EQ(to_rgb(rgba).pixels, rgb.pixels);

  // Each is wrong in one way: a zero width, two channels with a buffer of the right size, and 11
  // bytes where 2 * 2 * 3 = 12 are needed.
  const Image bad[] = {{0, 3, 3, {}}, {2, 2, 2, Bytes(8)}, {2, 2, 3, Bytes(11)}};
  for (const Image& b : bad) EXPECT_FALSE(encode_png(b));
}

TEST(ChannelConversion, AnyLayoutToRgbAndRgba) {
  struct Case {
    const char* name;
    Image source;  // two pixels
    Bytes rgb, rgba;
  };
  // Grey is repeated into three channels, a missing alpha becomes 255 and an existing one is
  // copied. Colour is never multiplied by alpha: grey 10 with alpha 0 stays 10 in both results.
  const Case cases[] = {
      {"grey",
       {2, 1, 1, {10, 200}},
       {10, 10, 10, 200, 200, 200},
       {10, 10, 10, 255, 200, 200, 200, 255}},
      {"grey alpha",
       {2, 1, 2, {10, 0, 200, 7}},
       {10, 10, 10, 200, 200, 200},
       {10, 10, 10, 0, 200, 200, 200, 7}},
      {"rgb", {2, 1, 3, {1, 2, 3, 4, 5, 6}}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 255, 4, 5, 6, 255}},
      {"rgba", {2, 1, 4, {1, 2, 3, 0, 4, 5, 6, 9}}, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 0, 4, 5, 6, 9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(to_rgb(c.source).pixels, c.rgb);
    EXPECT_EQ(to_rgba(c.source).pixels, c.rgba);
  }
  // A buffer shorter than the size claims gives an empty picture, never a
  // read past its end.
  EXPECT_TRUE(to_rgba(Image{4, 4, 3, Bytes(5)}).pixels.empty());
}

}  // namespace
}  // namespace quor
