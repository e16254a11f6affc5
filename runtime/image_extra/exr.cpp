// OpenEXR through the OpenEXR library's RGBA interface, which also turns
// luminance and chroma files into RGB. Its exceptions end here.
#include <Iex.h>
#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>
#include <string_view>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"
#include "runtime/image_extra/module.hpp"

namespace quor::image_extra {

namespace {

class SpanStream : public Imf::IStream {
 public:
  explicit SpanStream(std::span<const std::uint8_t> bytes)
      : Imf::IStream("picture"), bytes_(bytes) {}

  bool read(char out[], int n) override {
    if (n < 0 || pos_ > bytes_.size() || bytes_.size() - pos_ < static_cast<std::size_t>(n))
      throw IEX_NAMESPACE::InputExc("unexpected end of data");
    std::memcpy(out, bytes_.data() + pos_, static_cast<std::size_t>(n));
    pos_ += static_cast<std::size_t>(n);
    return pos_ < bytes_.size();
  }
  uint64_t tellg() override { return pos_; }
  void seekg(uint64_t pos) override { pos_ = pos; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t pos_ = 0;
};

// The library's caps are process-wide. A side over 65536 pixels is refused
// while the header is read, before any table sized by it exists; the area
// rule of DecodeLimits is checked after.
void set_library_caps() {
  static std::once_flag once;
  std::call_once(once, [] {
    Imf::Header::setMaxImageSize(65536, 65536);
    Imf::Header::setMaxTileSize(8192, 8192);
  });
}

using image_detail::le32;

// The size of the attribute types the library reads with a fixed layout, or
// -1 for the ones it reads by their declared size.
int fixed_size(std::string_view type) {
  static constexpr struct {
    std::string_view type;
    int size;
  } kSizes[] = {
      {"box2i", 16},    {"box2f", 16},   {"v2i", 8},      {"v2f", 8},
      {"v2d", 16},      {"v3i", 12},     {"v3f", 12},     {"v3d", 24},
      {"m33f", 36},     {"m33d", 72},    {"m44f", 64},    {"m44d", 128},
      {"int", 4},       {"float", 4},    {"double", 8},   {"compression", 1},
      {"lineOrder", 1}, {"envmap", 1},   {"tiledesc", 9}, {"chromaticities", 32},
      {"rational", 8},  {"keycode", 28}, {"timecode", 8}, {"deepImageState", 1},
  };
  for (const auto& entry : kSizes)
    if (entry.type == type) return entry.size;
  return -1;
}

// Reads a NUL-terminated name at `pos`; false when none ends in time.
bool read_name(std::span<const std::uint8_t> bytes, std::size_t* pos, std::string_view* name) {
  const std::size_t start = *pos;
  for (std::size_t i = start; i < bytes.size() && i - start <= 255; ++i)
    if (bytes[i] == 0) {
      *name = std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, i - start);
      *pos = i + 1;
      return true;
    }
  return false;
}

// The lines a block of a scanline file holds under each compression: none,
// RLE and ZIPS one, ZIP and PXR24 16, PIZ, B44, B44A and DWAA 32, DWAB 256.
std::uint64_t lines_per_block(int compression) {
  static constexpr std::uint64_t kLines[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
  return compression >= 0 && compression < 10 ? kLines[compression] : 1;
}

// Walks every header of the file before the library sees it. The library
// allocates an attribute's declared size before reading it, and buffers
// sized by the data window, the tiles and the channels, so those are checked
// here against the file's length and the limits.
Result<void> check_headers(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() < 8) return fail("Invalid OpenEXR data: truncated");
  const std::uint32_t version = le32(bytes.data() + 4);
  if (version & 0x800) return fail("Deep OpenEXR pictures are not supported");
  const bool multipart = version & 0x1000;
  std::size_t pos = 8;
  for (int part = 0;; ++part) {
    if (multipart && part > 0) {
      if (pos >= bytes.size()) return fail("Invalid OpenEXR data: truncated");
      if (bytes[pos] == 0) return {};
    }
    std::int64_t width = 0, height = 0;
    std::uint64_t tile_w = 0, tile_h = 0, channel_bytes = 0;
    int compression = 3;  // ZIP, the library's own default when the file names none
    for (;;) {
      std::string_view name, type;
      if (!read_name(bytes, &pos, &name)) return fail("Invalid OpenEXR data: truncated");
      if (name.empty()) break;
      if (!read_name(bytes, &pos, &type) || bytes.size() - pos < 4)
        return fail("Invalid OpenEXR data: truncated");
      const std::uint32_t size = le32(bytes.data() + pos);
      pos += 4;
      if (size > bytes.size() - pos)
        return fail("Invalid OpenEXR data: attribute {} runs past the end", name);
      const std::uint8_t* value = bytes.data() + pos;
      // The library reads a known type by its own layout, whatever the
      // declared size says; a size that differs would make it read the rest
      // of the header out of step with this walk.
      if (const int expected = fixed_size(type);
          expected >= 0 && size != static_cast<std::uint32_t>(expected))
        return fail("Invalid OpenEXR data: attribute {} has the wrong size", name);
      if (type == "preview" &&
          (size < 8 || std::uint64_t{le32(value)} * le32(value + 4) * 4 != size - 8))
        return fail("Invalid OpenEXR data: bad preview");
      if (name == "dataWindow" && type == "box2i") {
        const auto at = [&](int k) {
          return std::int64_t{static_cast<std::int32_t>(le32(value + 4 * k))};
        };
        width = at(2) - at(0) + 1;
        height = at(3) - at(1) + 1;
      } else if (name == "compression" && type == "compression") {
        compression = value[0];
      } else if (name == "tiles" && type == "tiledesc") {
        tile_w = le32(value);
        tile_h = le32(value + 4);
      } else if (type == "chlist") {
        // Each channel: its name, then pixel type (int), linear (1),
        // reserved (3), x and y sampling (int each); a half is 2 bytes, uint
        // and float 4. The list must end exactly where its size says.
        std::size_t at = pos;
        const auto list = bytes.first(pos + size);
        std::string_view channel;
        for (;;) {
          if (!read_name(list, &at, &channel))
            return fail("Invalid OpenEXR data: bad channel list");
          if (channel.empty()) break;
          if (pos + size - at < 16) return fail("Invalid OpenEXR data: bad channel list");
          if (name == "channels") channel_bytes += le32(bytes.data() + at) == 1 ? 2 : 4;
          at += 16;
        }
        if (at != pos + size) return fail("Invalid OpenEXR data: bad channel list");
      }
      pos += size;
    }
    if (width <= 0 || height <= 0) return fail("Invalid OpenEXR data: no data window");
    if (!image_detail::fits_limit(static_cast<std::uint64_t>(width),
                                  static_cast<std::uint64_t>(height), limits))
      return fail("OpenEXR image too large ({}x{})", width, height);
    // A block of lines or a tile, in every channel. The library holds it
    // beside the RGBA picture in each of its two line buffers, as read and in
    // its decompressor's buffers, which take up to three times as much
    // again: eight blocks in all.
    constexpr std::uint64_t kBlocksHeld = 8;
    const std::uint64_t block =
        tile_w && tile_h
            ? std::min<std::uint64_t>(tile_w, 1u << 16) * std::min<std::uint64_t>(tile_h, 1u << 16)
            : static_cast<std::uint64_t>(width) * lines_per_block(compression);
    const std::uint64_t picture =
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    if (block * std::max<std::uint64_t>(channel_bytes, 1) * kBlocksHeld >
        limits.max_decoded_bytes - picture)
      return fail("OpenEXR image too large ({}x{} in {} bytes a pixel)", width, height,
                  channel_bytes);
    if (tile_w && tile_h &&
        ((static_cast<std::uint64_t>(width) + tile_w - 1) / tile_w) *
                ((static_cast<std::uint64_t>(height) + tile_h - 1) / tile_h) >
            (1u << 20))
      return fail("OpenEXR image too large ({}x{} in tiles of {}x{})", width, height, tile_w,
                  tile_h);
    // Every block of lines or tile has its 8-byte place in the offset table
    // and an 8-byte header of its own: a file shorter than that for the
    // window it claims was cut short.
    const std::uint64_t blocks =
        tile_w && tile_h ? ((static_cast<std::uint64_t>(width) + tile_w - 1) / tile_w) *
                               ((static_cast<std::uint64_t>(height) + tile_h - 1) / tile_h)
                         : (static_cast<std::uint64_t>(height) + lines_per_block(compression) - 1) /
                               lines_per_block(compression);
    if (!multipart && (bytes.size() - pos) / 16 < blocks)
      return fail("Invalid OpenEXR data: truncated");
    if (!multipart) return {};
  }
}

}  // namespace

Result<Image> decode_exr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  using std::string_view_literals::operator""sv;
  if (!image_detail::starts_with(bytes, "\x76\x2f\x31\x01"sv)) return fail("Not an OpenEXR file");
  if (auto checked = check_headers(bytes, limits); !checked)
    return std::unexpected(checked.error());
  set_library_caps();
  try {
    SpanStream stream(bytes);
    Imf::RgbaInputFile file(stream, 1);
    const Imath::Box2i window = file.dataWindow();
    const std::int64_t width = std::int64_t{window.max.x} - window.min.x + 1;
    const std::int64_t height = std::int64_t{window.max.y} - window.min.y + 1;
    if (width <= 0 || height <= 0) return fail("Invalid OpenEXR data: empty picture");
    auto image =
        image_detail::blank_image(static_cast<std::uint64_t>(width),
                                  static_cast<std::uint64_t>(height), 4, limits, "OpenEXR");
    if (!image) return image;
    // The half floats come a band of rows at a time, so that their 8 bytes
    // a pixel are never held for the whole picture beside the result.
    const std::int64_t band =
        std::clamp<std::int64_t>((std::int64_t{4} << 20) / (width * 8), 1, height);
    std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width * band));
    std::uint8_t* out = image->pixels.data();
    for (std::int64_t y0 = window.min.y; y0 <= window.max.y; y0 += band) {
      const std::int64_t y1 = std::min<std::int64_t>(y0 + band - 1, window.max.y);
      // The frame buffer is addressed by data-window coordinates; the origin
      // pointer is computed in integers so that no out-of-range pointer
      // exists.
      const auto origin =
          reinterpret_cast<std::intptr_t>(pixels.data()) -
          (static_cast<std::intptr_t>(window.min.x) + static_cast<std::intptr_t>(y0) * width) *
              static_cast<std::intptr_t>(sizeof(Imf::Rgba));
      file.setFrameBuffer(reinterpret_cast<Imf::Rgba*>(origin), 1, static_cast<std::size_t>(width));
      file.readPixels(static_cast<int>(y0), static_cast<int>(y1));
      const auto count = static_cast<std::size_t>((y1 - y0 + 1) * width);
      for (std::size_t i = 0; i < count; ++i, out += 4) {
        out[0] = image_detail::from_float(pixels[i].r);
        out[1] = image_detail::from_float(pixels[i].g);
        out[2] = image_detail::from_float(pixels[i].b);
        out[3] = image_detail::from_float(pixels[i].a);
      }
    }
    return image;
  } catch (const std::exception& e) {
    return fail("Invalid OpenEXR data: {}", e.what());
  } catch (...) {
    return fail("Invalid OpenEXR data");
  }
}

}  // namespace quor::image_extra
