#include "runtime/image.hpp"

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"

#include <malloc.h>
#include <png.h>
#include <sys/mman.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "runtime/image_detail.hpp"

namespace quor {

namespace {

using image_detail::fits_limit;

constexpr std::uint8_t kPngMagic[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Ancillary chunks (ICC profiles, compressed text) are small in any honest
// file; libpng refuses to inflate one beyond this.
constexpr png_alloc_size_t kPngChunkLimit = 8u << 20;

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// ---- PNG -------------------------------------------------------------------
//
// libpng reports errors by longjmp to the last setjmp on its jmp_buf. The
// functions that call setjmp (png_read_header, png_read_pixels, png_write_all)
// hold nothing with a destructor, so a jump skips no C++ cleanup; their
// callers own the libpng structs and the buffers through ordinary RAII and
// call no erroring libpng function outside them.

struct PngIo {
  std::span<const std::uint8_t> input;
  std::size_t offset = 0;
  std::vector<std::uint8_t>* output = nullptr;
  char message[160] = {};
};

[[noreturn]] void png_on_error(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message ? message : "unknown error");
  png_longjmp(png, 1);
}

void png_on_warning(png_structp, png_const_charp) {}

void png_read_from_span(png_structp png, png_bytep out, png_size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (io->input.size() - io->offset < length) png_error(png, "unexpected end of data");
  std::memcpy(out, io->input.data() + io->offset, length);
  io->offset += length;
}

void png_write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  bool stored = true;
  try {
    io->output->insert(io->output->end(), data, data + length);
  } catch (...) {
    stored = false;
  }
  // The jump leaves only after the handler has ended: a longjmp out of a
  // catch block never finishes the exception, which then stays alive and
  // counted as being handled for the rest of the process.
  if (!stored) png_error(png, "out of memory");
}

void png_flush_nothing(png_structp) {}

struct PngHeader {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  int channels = 0;
  png_size_t row_bytes = 0;
  int file_bits = 0;  // a pixel's bits as the file stores them
  int passes = 1;     // 7 for an interlaced file
};

bool png_read_header(png_structp png, png_infop info, bool rgba, PngHeader* header) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_read_info(png, info);
  const int color = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  header->file_bits = depth * png_get_channels(png, info);
  // Opaque pictures get their alpha while libpng writes the rows, so that
  // the RGBA picture is the only buffer.
  if (rgba) png_set_filler(png, 0xff, PNG_FILLER_AFTER);
  if (color == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (color == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (depth == 16) png_set_scale_16(png);
  if (color == PNG_COLOR_TYPE_GRAY || color == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  header->passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  header->channels = png_get_channels(png, info);
  header->row_bytes = png_get_rowbytes(png, info);
  return true;
}

// Row by row, pass after pass, as png_read_image does, but without its
// table of row pointers: a picture one pixel wide would need 8 bytes of
// table for every 4 of picture.
bool png_read_pixels(png_structp png, const PngHeader* header, std::uint8_t* pixels) {
  if (setjmp(png_jmpbuf(png))) return false;
  for (int pass = 0; pass < header->passes; ++pass)
    for (png_uint_32 y = 0; y < header->height; ++y)
      png_read_row(png, pixels + std::size_t{y} * header->row_bytes, nullptr);
  return true;
}

bool png_write_all(png_structp png, png_infop info, const Image* image, png_bytepp rows) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(image->width),
               static_cast<png_uint_32>(image->height), 8,
               image->channels == 4 ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, nullptr);
  return true;
}

struct PngReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngReadHandles(const PngReadHandles&) = delete;
  PngReadHandles& operator=(const PngReadHandles&) = delete;
  PngReadHandles() = default;
  ~PngReadHandles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct PngWriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  PngWriteHandles(const PngWriteHandles&) = delete;
  PngWriteHandles& operator=(const PngWriteHandles&) = delete;
  PngWriteHandles() = default;
  ~PngWriteHandles() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

// The IDAT bytes the file holds, a chunk cut short counted as far as it goes.
std::uint64_t png_idat_bytes(std::span<const std::uint8_t> bytes) {
  std::uint64_t total = 0;
  std::size_t pos = sizeof kPngMagic;
  while (bytes.size() - pos >= 8) {
    const std::uint32_t length = image_detail::be32(bytes.data() + pos);
    const bool idat = image_detail::starts_with(bytes.subspan(pos + 4), "IDAT");
    const bool iend = image_detail::starts_with(bytes.subspan(pos + 4), "IEND");
    pos += 8;
    const std::size_t present = std::min<std::size_t>(length, bytes.size() - pos);
    if (idat) total += present;
    if (iend || present < length || bytes.size() - pos - present < 4) break;
    pos += present + 4;
  }
  return total;
}

// Deflate gives at most 1032 bytes for one it reads (a 258-byte match in two
// bits), so data shorter than the rows at that ratio was cut short.
constexpr std::uint64_t kDeflateMaxRatio = 1032;

std::vector<png_bytep> row_pointers(std::uint8_t* base, std::size_t stride, std::size_t rows) {
  std::vector<png_bytep> pointers(rows);
  for (std::size_t y = 0; y < rows; ++y) pointers[y] = base + y * stride;
  return pointers;
}

// ---- JPEG ------------------------------------------------------------------

struct TjDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using TjHandle = std::unique_ptr<void, TjDeleter>;

// ---- Lanczos3 --------------------------------------------------------------

float sinc(float t) {
  if (t == 0.0f) return 1.0f;
  const float a = t * std::numbers::pi_v<float>;
  return std::sin(a) / a;
}

float lanczos3(float x) {
  return std::abs(x) < 3.0f ? sinc(x) * sinc(x / 3.0f) : 0.0f;
}

// The source span and normalised weights of one result index along one
// direction.
struct Taps {
  int left = 0;
  std::vector<float> weights;
};

std::vector<Taps> lanczos3_taps(int src_len, int dst_len) {
  const float ratio = static_cast<float>(src_len) / static_cast<float>(dst_len);
  const float sratio = std::max(ratio, 1.0f);
  const float support = 3.0f * sratio;
  std::vector<Taps> taps(static_cast<std::size_t>(dst_len));
  for (int o = 0; o < dst_len; ++o) {
    const float centre = (static_cast<float>(o) + 0.5f) * ratio;
    const long left = std::clamp(static_cast<long>(std::floor(centre - support)), 0L,
                                 static_cast<long>(src_len) - 1);
    const long right = std::clamp(static_cast<long>(std::ceil(centre + support)), left + 1,
                                  static_cast<long>(src_len));
    const float offset = centre - 0.5f;
    Taps& t = taps[static_cast<std::size_t>(o)];
    t.left = static_cast<int>(left);
    t.weights.reserve(static_cast<std::size_t>(right - left));
    float sum = 0.0f;
    for (long i = left; i < right; ++i) {
      const float w = lanczos3((static_cast<float>(i) - offset) / sratio);
      t.weights.push_back(w);
      sum += w;
    }
    for (float& w : t.weights) w /= sum;
  }
  return taps;
}

std::uint8_t to_byte(float v) {
  // A NaN (never expected from the filter) lands on 0 instead of in an
  // undefined conversion.
  if (!(v > 0.0f)) return 0;
  if (v >= 255.0f) return 255;
  return static_cast<std::uint8_t>(std::round(v));
}

}  // namespace

const char* image_format_name(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "PNG";
    case ImageFormat::Jpeg:
      return "JPEG";
    case ImageFormat::Gif:
      return "GIF";
    case ImageFormat::WebP:
      return "WebP";
    case ImageFormat::Bmp:
      return "BMP";
    case ImageFormat::Tiff:
      return "TIFF";
    case ImageFormat::Tga:
      return "TGA";
    case ImageFormat::Dds:
      return "DDS";
    case ImageFormat::Ico:
      return "ICO";
    case ImageFormat::Hdr:
      return "Radiance HDR";
    case ImageFormat::Exr:
      return "OpenEXR";
    case ImageFormat::Pnm:
      return "PNM";
    case ImageFormat::Farbfeld:
      return "farbfeld";
    case ImageFormat::Qoi:
      return "QOI";
    case ImageFormat::Avif:
      return "AVIF";
    case ImageFormat::Unknown:
      break;
  }
  return "unknown";
}

ImageFormat sniff_image_format(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kJpeg[] = {0xff, 0xd8, 0xff};
  static constexpr std::uint8_t kGif87[] = {'G', 'I', 'F', '8', '7', 'a'};
  static constexpr std::uint8_t kGif89[] = {'G', 'I', 'F', '8', '9', 'a'};
  static constexpr std::uint8_t kRiff[] = {'R', 'I', 'F', 'F'};
  static constexpr std::uint8_t kWebp[] = {'W', 'E', 'B', 'P'};
  static constexpr std::uint8_t kBmp[] = {'B', 'M'};
  if (starts_with(bytes, kPngMagic)) return ImageFormat::Png;
  if (starts_with(bytes, kJpeg)) return ImageFormat::Jpeg;
  if (starts_with(bytes, kGif87) || starts_with(bytes, kGif89)) return ImageFormat::Gif;
  if (starts_with(bytes, kRiff) && bytes.size() >= 12 && starts_with(bytes.subspan(8), kWebp))
    return ImageFormat::WebP;
  if (starts_with(bytes, kBmp)) return ImageFormat::Bmp;
  return ImageFormat::Unknown;
}

namespace {

Result<Image> read_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits, bool rgba) {
  if (!starts_with(bytes, kPngMagic)) return fail("Not a PNG file");
  PngIo io;
  io.input = bytes;
  PngReadHandles handles;
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &io, png_on_error, png_on_warning);
  if (!handles.png) return fail("PNG decoder could not start");
  handles.info = png_create_info_struct(handles.png);
  if (!handles.info) return fail("PNG decoder could not start");
  png_set_read_fn(handles.png, &io, png_read_from_span);
  png_set_chunk_malloc_max(handles.png, kPngChunkLimit);

  PngHeader header;
  if (!png_read_header(handles.png, handles.info, rgba, &header))
    return fail("Invalid PNG data: {}", io.message);
  if (header.width == 0 || header.height == 0 || (header.channels != 3 && header.channels != 4))
    return fail("Invalid PNG data: unexpected layout");
  if (!fits_limit(header.width, header.height, limits))
    return fail("PNG image too large ({}x{})", header.width, header.height);
  if (header.row_bytes != std::size_t{header.width} * header.channels)
    return fail("Invalid PNG data: unexpected row size");
  const std::uint64_t file_bytes =
      std::uint64_t{header.width} * header.height * static_cast<unsigned>(header.file_bits) / 8;
  if ((png_idat_bytes(bytes) + 16) * kDeflateMaxRatio < file_bytes)
    return fail("Invalid PNG data: truncated");

  Image image;
  image.width = static_cast<int>(header.width);
  image.height = static_cast<int>(header.height);
  image.channels = header.channels;
  image.pixels.resize(header.row_bytes * header.height);
  if (!png_read_pixels(handles.png, &header, image.pixels.data()))
    return fail("Invalid PNG data: {}", io.message);
  return image;
}

}  // namespace

Result<Image> decode_png(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return read_png(bytes, limits, false);
}

Result<Image> decode_png_rgba(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return read_png(bytes, limits, true);
}

namespace {

// What the frame and first scan headers tell of the decode to come.
struct JpegScan {
  // What libjpeg keeps of the whole picture beside the result: a
  // progressive file, or one whose colours come in scans of their own, is
  // gathered as DCT coefficients (64 of 2 bytes a block, every component)
  // before any row comes out. A plain baseline file keeps a band of rows.
  std::uint64_t coefficient_bytes = 0;
  // A sequential Huffman-coded scan of every component codes each block in
  // 2 bits at the least (a DC and an end-of-block code): data shorter than
  // that was cut short. 0 where no such bound holds (progressive and
  // arithmetic coding, whose runs of blocks cost next to nothing).
  std::uint64_t min_data_bytes = 0;
  std::size_t data_start = 0;
  // False when the headers could not be walked in step with libjpeg (a
  // segment running past the end, a scan before any frame): nothing above
  // is known then.
  bool known = false;
};

JpegScan jpeg_first_scan(std::span<const std::uint8_t> bytes) {
  struct Component {
    unsigned h = 1, v = 1;
  };
  std::vector<Component> components;
  std::uint64_t width = 0, height = 0;
  bool progressive = false, huffman = false;
  std::size_t pos = 2;
  while (bytes.size() - pos >= 4) {
    if (bytes[pos] != 0xff) return {};
    const std::uint8_t marker = bytes[pos + 1];
    if (marker == 0xff) {
      ++pos;
      continue;
    }
    const std::size_t length = image_detail::be16(bytes.data() + pos + 2);
    const std::uint8_t* segment = bytes.data() + pos + 4;
    if (length < 2 || bytes.size() - pos - 2 < length) return {};
    const bool sof =
        marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
    if (sof && length >= 8) {
      progressive = marker == 0xc2 || marker == 0xc6 || marker == 0xca || marker == 0xce;
      huffman = marker == 0xc0 || marker == 0xc1;
      height = image_detail::be16(segment + 1);
      width = image_detail::be16(segment + 3);
      const std::size_t count = segment[5];
      if (length < 8 + 3 * count) return {};
      components.clear();
      for (std::size_t i = 0; i < count; ++i) {
        const unsigned factors = segment[6 + 3 * i + 1];
        components.push_back({std::max(factors >> 4, 1u), std::max(factors & 15, 1u)});
      }
    } else if (marker == 0xda) {
      if (components.empty() || length < 3) return {};
      unsigned h_max = 1, v_max = 1;
      for (const auto& c : components) h_max = std::max(h_max, c.h), v_max = std::max(v_max, c.v);
      const auto blocks = [](std::uint64_t side, unsigned f, unsigned f_max) {
        return (side * f + 8 * f_max - 1) / (8 * f_max);
      };
      const auto padded = [](std::uint64_t n, unsigned f) { return (n + f - 1) / f * f; };
      std::uint64_t stored = 0, coded = 0;
      for (const auto& c : components) {
        const std::uint64_t across = blocks(width, c.h, h_max), down = blocks(height, c.v, v_max);
        stored += padded(across, c.h) * padded(down, c.v) * 128;
        coded += across * down;
      }
      JpegScan scan;
      scan.known = true;
      scan.data_start = pos + 2 + length;
      const bool every_component = segment[0] >= components.size();
      if (progressive || !every_component) scan.coefficient_bytes = stored;
      if (huffman && every_component) scan.min_data_bytes = coded / 4;
      return scan;
    }
    pos += 2 + length;
  }
  return {};
}

Result<Image> read_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits,
                        bool rgba) {
  if (bytes.empty()) return fail("Invalid JPEG data: empty");
  TjHandle tj(tjInitDecompress());
  if (!tj) return fail("JPEG decoder could not start");
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (tjDecompressHeader3(tj.get(), bytes.data(), bytes.size(), &width, &height, &subsampling,
                          &colorspace) != 0)
    return fail("Invalid JPEG data: {}", tjGetErrorStr2(tj.get()));
  if (width <= 0 || height <= 0) return fail("Invalid JPEG data: empty picture");
  const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
  if (!fits_limit(w, h, limits)) return fail("JPEG image too large ({}x{})", width, height);
  JpegScan scan = jpeg_first_scan(bytes);
  if (!scan.known) {
    // libjpeg reads such a file its own way: count the coefficients of
    // every component at full size, padded to the largest sampling.
    const std::uint64_t components = colorspace == TJCS_GRAY                              ? 1
                                     : colorspace == TJCS_CMYK || colorspace == TJCS_YCCK ? 4
                                                                                          : 3;
    scan.coefficient_bytes = components * ((w + 31) / 8) * ((h + 31) / 8) * 128;
  }
  if (scan.coefficient_bytes > limits.max_decoded_bytes - w * h * 4)
    return fail("JPEG image too large ({}x{}, progressive)", width, height);
  if (scan.data_start != 0 && bytes.size() - scan.data_start < scan.min_data_bytes)
    return fail("Invalid JPEG data: truncated");

  // A crafted progressive file can hold thousands of scans that each cost a
  // pass over the whole picture; libjpeg-turbo stops at 500.
  const int flags = TJFLAG_ACCURATEDCT | TJFLAG_LIMITSCANS;
  const bool cmyk = colorspace == TJCS_CMYK || colorspace == TJCS_YCCK;
  Image image;
  image.width = width;
  image.height = height;
  image.channels = cmyk || rgba ? 4 : 3;
  image.pixels.resize(image.stride() * static_cast<std::size_t>(height));
  const int format = cmyk ? TJPF_CMYK : rgba ? TJPF_RGBA : TJPF_RGB;
  if (tjDecompress2(tj.get(), bytes.data(), bytes.size(), image.pixels.data(), width, 0, height,
                    format, flags) != 0 &&
      tjGetErrorCode(tj.get()) != TJERR_WARNING)
    return fail("Invalid JPEG data: {}", tjGetErrorStr2(tj.get()));
  if (cmyk) {
    // Adobe's CMYK JPEGs (the ones in the wild) store the inks inverted, so
    // each colour is the stored value times the stored K. Done in place:
    // pixel i is written at or before where it was read.
    const int out_channels = rgba ? 4 : 3;
    std::uint8_t* out = image.pixels.data();
    const std::size_t count = static_cast<std::size_t>(width) * height;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t* p = image.pixels.data() + i * 4;
      const unsigned k = p[3];
      const std::uint8_t r = static_cast<std::uint8_t>((p[0] * k + 127) / 255);
      const std::uint8_t g = static_cast<std::uint8_t>((p[1] * k + 127) / 255);
      const std::uint8_t b = static_cast<std::uint8_t>((p[2] * k + 127) / 255);
      out[i * out_channels] = r;
      out[i * out_channels + 1] = g;
      out[i * out_channels + 2] = b;
      if (rgba) out[i * 4 + 3] = 255;
    }
    if (!rgba) {
      image.channels = 3;
      image.pixels.resize(count * 3);
      image.pixels.shrink_to_fit();
    }
  }
  return image;
}

}  // namespace

Result<Image> decode_jpeg(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return read_jpeg(bytes, limits, false);
}

Result<Image> decode_jpeg_rgba(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return read_jpeg(bytes, limits, true);
}

Result<Image> decode_image(ImageFormat format, std::span<const std::uint8_t> bytes,
                           const DecodeLimits& limits) {
  switch (format) {
    case ImageFormat::Png:
      return decode_png(bytes, limits);
    case ImageFormat::Jpeg:
      return decode_jpeg(bytes, limits);
    case ImageFormat::Unknown:
      return fail("Unknown image format");
    default:
      // Embedded pictures are PNG or JPEG; the other decoders are linked
      // only by programs that name them (load_image).
      return fail("{} pictures are not supported", image_format_name(format));
  }
}

Result<Image> decode_image(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  return decode_image(sniff_image_format(bytes), bytes, limits);
}

namespace {

// The file's bytes stay alive through its decode: they count against the
// same budget as what the decode allocates, so that no file, however large,
// raises the peak past the budget plus what the program already held.
DecodeLimits after_reading(DecodeLimits limits, std::size_t file_bytes) {
  limits.max_decoded_bytes -= std::min(limits.max_decoded_bytes, file_bytes);
  return limits;
}

}  // namespace

Result<Image> load_image_file(const std::filesystem::path& path, const DecodeLimits& limits) {
  auto bytes = read_file_bytes(path, limits.max_file_bytes);
  if (!bytes) return fail("Cannot open {}: {}", path.string(), bytes.error().message);
  return decode_image(*bytes, after_reading(limits, bytes->size()));
}

ImageFormat image_format_for_path(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return ImageFormat::Unknown;
  const std::string ext = ascii_lower(std::string_view(name).substr(dot + 1));
  static constexpr struct {
    const char* ext;
    ImageFormat format;
  } kExtensions[] = {
      {"png", ImageFormat::Png},   {"apng", ImageFormat::Png},  {"jpg", ImageFormat::Jpeg},
      {"jpeg", ImageFormat::Jpeg}, {"jfif", ImageFormat::Jpeg}, {"gif", ImageFormat::Gif},
      {"webp", ImageFormat::WebP}, {"tif", ImageFormat::Tiff},  {"tiff", ImageFormat::Tiff},
      {"tga", ImageFormat::Tga},   {"dds", ImageFormat::Dds},   {"bmp", ImageFormat::Bmp},
      {"ico", ImageFormat::Ico},   {"hdr", ImageFormat::Hdr},   {"exr", ImageFormat::Exr},
      {"pbm", ImageFormat::Pnm},   {"pgm", ImageFormat::Pnm},   {"ppm", ImageFormat::Pnm},
      {"pnm", ImageFormat::Pnm},   {"pam", ImageFormat::Pnm},   {"ff", ImageFormat::Farbfeld},
      {"qoi", ImageFormat::Qoi},   {"avif", ImageFormat::Avif},
  };
  for (const auto& e : kExtensions)
    if (ext == e.ext) return e.format;
  return ImageFormat::Unknown;
}

Result<Image> load_image(const std::filesystem::path& path, std::span<const ImageCodec> accepted,
                         const DecodeLimits& limits) {
  const ImageFormat format = image_format_for_path(path);
  if (format == ImageFormat::Unknown) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return fail("no file extension to tell the format");
    return fail("unsupported picture format '{}'", name.substr(dot + 1));
  }
  const auto codec = std::find_if(accepted.begin(), accepted.end(),
                                  [&](const ImageCodec& c) { return c.format == format; });
  if (codec == accepted.end())
    return fail("{} pictures are not supported", image_format_name(format));
  auto bytes = read_file_bytes(path, limits.max_file_bytes);
  if (!bytes) return std::unexpected(bytes.error());
  auto image = codec->decode(*bytes, after_reading(limits, bytes->size()));
  if (!image) return image;
  *bytes = {};
  if (image->channels != 4) image_detail::expand_to_rgba(*image);
  return image;
}

Result<std::vector<std::uint8_t>> encode_png(const Image& image) {
  if (image.width <= 0 || image.height <= 0 || (image.channels != 3 && image.channels != 4) ||
      image.pixels.size() != image.stride() * static_cast<std::size_t>(image.height))
    return fail("Cannot encode a {}x{} image with {} channels as PNG", image.width, image.height,
                image.channels);
  std::vector<std::uint8_t> out;
  PngIo io;
  io.output = &out;
  PngWriteHandles handles;
  handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &io, png_on_error, png_on_warning);
  if (!handles.png) return fail("PNG encoder could not start");
  handles.info = png_create_info_struct(handles.png);
  if (!handles.info) return fail("PNG encoder could not start");
  png_set_write_fn(handles.png, &io, png_write_to_vector, png_flush_nothing);
  // libpng only reads through the row pointers when writing.
  auto rows = row_pointers(const_cast<std::uint8_t*>(image.pixels.data()), image.stride(),
                           static_cast<std::size_t>(image.height));
  if (!png_write_all(handles.png, handles.info, &image, rows.data()))
    return fail("PNG encoding failed: {}", io.message);
  return out;
}

namespace {

// Grey (1 channel) and grey with alpha (2) are accepted too, so that a
// decoder added later may hand them over as they come.
Image convert_channels(const Image& image, int channels) {
  Image out{image.width, image.height, channels, {}};
  const int in = image.channels;
  const std::size_t count = image.width > 0 && image.height > 0
                                ? static_cast<std::size_t>(image.width) * image.height
                                : 0;
  if (in < 1 || in > 4 || image.pixels.size() < count * in) return out;
  out.pixels.resize(count * channels);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = &image.pixels[i * in];
    std::uint8_t* q = &out.pixels[i * channels];
    for (int c = 0; c < 3; ++c) q[c] = in >= 3 ? p[c] : p[0];
    if (channels == 4) q[3] = in == 4 ? p[3] : in == 2 ? p[1] : 255;
  }
  return out;
}

}  // namespace

namespace image_detail {

namespace {

void spread_to_rgba(const std::uint8_t* in, std::size_t count, int channels, std::uint8_t* out) {
  if (channels == 4) {
    std::memcpy(out, in, count * 4);
    return;
  }
  for (std::size_t i = 0; i < count; ++i, in += channels, out += 4) {
    out[0] = in[0];
    out[1] = channels >= 3 ? in[1] : in[0];
    out[2] = channels >= 3 ? in[2] : in[0];
    out[3] = channels == 2 ? in[1] : 255;
  }
}

}  // namespace

std::vector<std::uint8_t> take_as_rgba(std::uint8_t* block, std::size_t count, int channels) {
  std::vector<std::uint8_t> out;
  out.reserve(count * 4);
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto base = reinterpret_cast<std::uintptr_t>(block);
  std::uintptr_t released = (base + page - 1) / page * page;
  constexpr std::size_t kSlice = std::size_t{1} << 20;  // pixels
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(kSlice, count - done);
    const std::size_t at = out.size();
    out.resize(at + n * 4);
    spread_to_rgba(block + done * channels, n, channels, out.data() + at);
    done += n;
    // Only whole pages of the block that lie behind what was copied; the
    // allocator's own words around the block are never touched.
    const std::uintptr_t end = (base + done * channels) / page * page;
    if (end > released) {
      ::madvise(reinterpret_cast<void*>(released), end - released, MADV_DONTNEED);
      released = end;
    }
  }
  return out;
}

void expand_to_rgba(Image& image) {
  const int in = image.channels;
  const std::size_t count = image.width > 0 && image.height > 0
                                ? static_cast<std::size_t>(image.width) * image.height
                                : 0;
  if (in < 1 || in > 3 || image.pixels.size() < count * in || image.pixels.capacity() < count * 4) {
    image = to_rgba(image);
    return;
  }
  image.pixels.resize(count * 4);
  // From the last pixel back: pixel i is written at 4i, past every byte of
  // the pixels before it that are still to be read.
  std::uint8_t* p = image.pixels.data();
  for (std::size_t i = count; i-- > 0;) {
    const std::uint8_t* src = p + i * in;
    const std::uint8_t r = src[0];
    const std::uint8_t g = in == 3 ? src[1] : r;
    const std::uint8_t b = in == 3 ? src[2] : r;
    const std::uint8_t a = in == 2 ? src[1] : 255;
    std::uint8_t* dst = p + i * 4;
    dst[0] = r, dst[1] = g, dst[2] = b, dst[3] = a;
  }
  image.channels = 4;
}

}  // namespace image_detail

Image to_rgba(const Image& image) {
  return image.channels == 4 ? image : convert_channels(image, 4);
}

Image to_rgb(const Image& image) {
  return image.channels == 3 ? image : convert_channels(image, 3);
}

Image resize_lanczos3(const Image& source, int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  Image out{width, height, source.channels, {}};
  out.pixels.assign(out.stride() * static_cast<std::size_t>(height), 0);
  const std::size_t src_stride = source.stride();
  if (source.width <= 0 || source.height <= 0 || source.channels <= 0 ||
      source.pixels.size() < src_stride * static_cast<std::size_t>(source.height))
    return out;
  if (width == 0 || height == 0) return out;
  if (width == source.width && height == source.height) {
    out.pixels.assign(source.pixels.begin(),
                      source.pixels.begin() + static_cast<std::ptrdiff_t>(out.pixels.size()));
    return out;
  }

  // Vertical pass: source.width x height values, unclamped. Each result row
  // sums whole source rows, tap after tap, so the inner loop runs along memory.
  const auto vtaps = lanczos3_taps(source.height, height);
  std::vector<float> columns(src_stride * static_cast<std::size_t>(height), 0.0f);
  for (int y = 0; y < height; ++y) {
    const Taps& t = vtaps[static_cast<std::size_t>(y)];
    float* acc = columns.data() + static_cast<std::size_t>(y) * src_stride;
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float w = t.weights[k];
      const std::uint8_t* row =
          source.pixels.data() + (static_cast<std::size_t>(t.left) + k) * src_stride;
      for (std::size_t j = 0; j < src_stride; ++j) acc[j] += static_cast<float>(row[j]) * w;
    }
  }

  // Horizontal pass: clamp and round into bytes.
  const auto htaps = lanczos3_taps(source.width, width);
  const int channels = source.channels;
  const std::size_t dst_stride = out.stride();
  for (int y = 0; y < height; ++y) {
    const float* row = columns.data() + static_cast<std::size_t>(y) * src_stride;
    std::uint8_t* dst = out.pixels.data() + static_cast<std::size_t>(y) * dst_stride;
    for (int x = 0; x < width; ++x) {
      const Taps& t = htaps[static_cast<std::size_t>(x)];
      const float* base = row + static_cast<std::size_t>(t.left) * channels;
      for (int c = 0; c < channels; ++c) {
        float sum = 0.0f;
        for (std::size_t k = 0; k < t.weights.size(); ++k)
          sum += base[k * static_cast<std::size_t>(channels) + c] * t.weights[k];
        dst[static_cast<std::size_t>(x) * channels + c] = to_byte(sum);
      }
    }
  }
  return out;
}

ImageSize fit_size(std::uint32_t width, std::uint32_t height, double box) {
  if (width == 0 || height == 0) return {1, 1};
  const double ratio = std::min(box / width, box / height);
  const auto side = [&](std::uint32_t length) {
    const double v = std::round(length * ratio);
    if (!(v >= 1.0)) return std::uint32_t{1};
    if (v >= 4294967295.0) return std::uint32_t{4294967295u};
    return static_cast<std::uint32_t>(v);
  };
  return {side(width), side(height)};
}

Image fit_image(Image decoded, double box) {
  if (decoded.channels != 4) decoded = to_rgba(decoded);
  const ImageSize size = fit_size(static_cast<std::uint32_t>(std::max(decoded.width, 0)),
                                  static_cast<std::uint32_t>(std::max(decoded.height, 0)), box);
  // A box is a tile's size; the cap only keeps the conversion defined.
  constexpr std::uint32_t kMaxSide = 1u << 30;
  Image fitted = resize_lanczos3(decoded, static_cast<int>(std::min(size.width, kMaxSide)),
                                 static_cast<int>(std::min(size.height, kMaxSide)));
  decoded = Image{};
  // glibc keeps freed heap pages, and after a large mmapped block is freed it
  // raises its mmap threshold so that the next large one lands on the heap
  // too: hand the picture's pages back now.
  ::malloc_trim(0);
  return fitted;
}

void blend_image(PixelBuffer& buffer, const Image& rgba, std::int32_t x0, std::int32_t y0,
                 float factor) {
  const int channels = rgba.channels;
  if (rgba.width <= 0 || rgba.height <= 0 || (channels != 3 && channels != 4) ||
      rgba.pixels.size() < rgba.stride() * static_cast<std::size_t>(rgba.height))
    return;
  const auto scaled = [factor](std::uint8_t c) {
    const float v = static_cast<float>(c) * factor;
    if (!(v > 0.0f)) return std::uint8_t{0};
    if (v >= 255.0f) return std::uint8_t{255};
    return static_cast<std::uint8_t>(v);
  };
  for (int y = 0; y < rgba.height; ++y) {
    const std::uint8_t* row = rgba.pixels.data() + static_cast<std::size_t>(y) * rgba.stride();
    for (int x = 0; x < rgba.width; ++x) {
      const std::uint8_t* p = row + static_cast<std::size_t>(x) * channels;
      const std::uint8_t a = channels == 4 ? p[3] : 255;
      if (a == 0) continue;
      const std::int64_t tx = std::int64_t{x0} + x, ty = std::int64_t{y0} + y;
      if (tx < 0 || ty < 0 || tx >= buffer.width || ty >= buffer.height) continue;
      const std::uint32_t colour = pack_rgb(scaled(p[0]), scaled(p[1]), scaled(p[2]));
      if (a == 255)
        put_pixel(buffer, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), colour);
      else
        blend_pixel(buffer, static_cast<std::int32_t>(tx), static_cast<std::int32_t>(ty), colour,
                    static_cast<float>(a) / 255.0f);
    }
  }
}

}  // namespace quor
