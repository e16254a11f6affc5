// Windows icons (and cursors), written here: no Debian library reads them.
// An entry is either a PNG, given to the PNG decoder, or a bottom-up bitmap
// (colour rows, then a 1-bit AND mask) whose height counts both.
#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

using image_detail::le16;
using image_detail::le32;

// Picks the best picture of an icon or cursor file and decodes it to RGBA. decode_ico walks the
// directory, lets describe read the real size and depth from each entry's own header, and keeps
// the entry with the most pixels, then the greatest depth. The winner goes to the PNG decoder or
// to decode_bitmap, which relies on describe having checked that the 40-byte bitmap header is
// there.
struct IcoEntry {
  std::span<const std::uint8_t> data;
  bool png = false;
  std::uint64_t pixels = 0;
  int depth = 0;
};

// The entry's real size and depth, read from its own header.
bool describe(IcoEntry& e) {
  // Width, height, bit depth and colour type sit at fixed offsets in the first PNG chunk, hence
  // the 26 bytes. Depth is bits per pixel, to compare with bitmaps: 8 bits of colour type 6 give 8
  // * 4 = 32.
  if (image_detail::starts_with(e.data, "\x89PNG")) {
    if (e.data.size() < 26) return false;
    static constexpr int kChannels[] = {1, 0, 3, 1, 2, 0, 4};
    const int type = e.data[25];
    e.png = true;
    e.pixels = std::uint64_t{image_detail::be32(e.data.data() + 16)} *
               image_detail::be32(e.data.data() + 20);
    e.depth = e.data[24] * (type <= 6 ? kChannels[type] : 0);
    return true;
  }
  if (e.data.size() < 40 || le32(e.data.data()) < 40) return false;
  const auto width = static_cast<std::int32_t>(le32(e.data.data() + 4));
  const auto height = static_cast<std::int32_t>(le32(e.data.data() + 8));
  if (width <= 0 || height <= 0) return false;
  // The stored height covers colour rows and mask, so 32 by 64 counts as 32 * 32 = 1024 pixels.
  e.pixels = std::uint64_t(width) * std::uint64_t(height / 2);
  e.depth = le16(e.data.data() + 14);
  return true;
}

Result<Image> decode_bitmap(std::span<const std::uint8_t> data, const DecodeLimits& limits) {
  const std::uint32_t header = le32(data.data());
  const std::uint32_t width = le32(data.data() + 4);
  const std::uint32_t height = le32(data.data() + 8) / 2;
  const int bits = le16(data.data() + 14);
  const std::uint32_t compression = le32(data.data() + 16);
  const std::uint32_t used = le32(data.data() + 32);
  if (compression != 0) return fail("Unsupported ICO bitmap compression {}", compression);
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32)
    return fail("Unsupported ICO bitmap depth {}", bits);
  if (width == 0 || height == 0) return fail("Invalid ICO data: empty picture");
  if (!image_detail::fits_limit(width, height, limits))
    return fail("ICO image too large ({}x{})", width, height);

  std::size_t pos = header;
  std::size_t colours = 0;
  if (bits <= 8) {
    // A colour count of zero, or one too large for the depth, means the full table: 16 colours at
    // 4 bits.
    colours = used != 0 && used < (1u << bits) ? used : (1u << bits);
    if (pos > data.size() || (data.size() - pos) / 4 < colours)
      return image_detail::truncated("ICO");
  }
  const std::uint8_t* palette = data.data() + pos;
  pos += colours * 4;
  // Rows are padded to 4 bytes: 5 pixels at 24 bits are 120 bits, so (120 + 31) / 32 * 4 = 16
  // bytes.
  const std::size_t row_bytes = ((std::size_t{width} * bits + 31) / 32) * 4;
  const std::size_t mask_bytes = ((std::size_t{width} + 31) / 32) * 4;
  // Dividing the bytes left, rather than multiplying row_bytes by height, keeps the test free of
  // overflow. row_bytes is not zero because width is not.
  if (pos > data.size() || (data.size() - pos) / row_bytes < height)
    return image_detail::truncated("ICO");
  auto image = image_detail::blank_image(width, height, 4, limits, "ICO");
  if (!image) return image;
  const std::uint8_t* rows = data.data() + pos;
  pos += row_bytes * height;
  // A missing AND mask leaves the picture opaque.
  const std::uint8_t* mask = pos <= data.size() && (data.size() - pos) / mask_bytes >= height
                                 ? data.data() + pos
                                 : nullptr;

  bool any_alpha = false;
  for (std::uint32_t y = 0; y < height; ++y) {
    // The bottom row is stored first, so output row 0 comes from the last stored row.
    const std::uint8_t* row = rows + (height - 1 - y) * row_bytes;
    std::uint8_t* out = image->pixels.data() + static_cast<std::size_t>(y) * width * 4;
    for (std::uint32_t x = 0; x < width; ++x, out += 4) {
      if (bits == 24 || bits == 32) {
        const std::uint8_t* p = row + static_cast<std::size_t>(x) * (bits / 8);
        out[0] = p[2], out[1] = p[1], out[2] = p[0];
        out[3] = bits == 32 ? p[3] : 255;
        any_alpha = any_alpha || (bits == 32 && p[3] != 0);
      } else {
        const std::size_t bit = static_cast<std::size_t>(x) * bits;
        // The leftmost pixel is in the highest bits. At 4 bits, x = 1 gives bit 4 and a shift of 8
        // - 4 - 4 = 0, the low half of the first byte.
        const unsigned index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        // An index past a shortened palette leaves the blank image's colour instead of reading
        // beyond the table.
        if (index < colours) {
          const std::uint8_t* c = palette + index * 4;
          out[0] = c[2], out[1] = c[1], out[2] = c[0];
        }
        out[3] = 255;
      }
    }
  }
  // A 32-bit entry with any alpha uses it; otherwise the AND mask decides.
  if (mask && !(bits == 32 && any_alpha)) {
    // A set mask bit makes the pixel transparent. This overwrites the alpha written above, so it
    // has to run after the colour pass.
    for (std::uint32_t y = 0; y < height; ++y) {
      const std::uint8_t* row = mask + (height - 1 - y) * mask_bytes;
      std::uint8_t* out = image->pixels.data() + static_cast<std::size_t>(y) * width * 4;
      for (std::uint32_t x = 0; x < width; ++x)
        out[x * 4 + 3] = (row[x / 8] >> (7 - x % 8)) & 1 ? 0 : 255;
    }
  }
  return image;
}

}  // namespace

Result<Image> decode_ico(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (bytes.size() < 6 || le16(bytes.data()) != 0 ||
      (le16(bytes.data() + 2) != 1 && le16(bytes.data() + 2) != 2))
    return fail("Not an ICO file");
  const std::size_t count = le16(bytes.data() + 4);
  if (count == 0) return fail("Invalid ICO data: no pictures");
  if ((bytes.size() - 6) / 16 < count) return fail("Invalid ICO data: truncated");
  IcoEntry best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* dir = bytes.data() + 6 + i * 16;
    const std::uint32_t size = le32(dir + 8);
    const std::uint32_t offset = le32(dir + 12);
    // offset is tested first so that the subtraction cannot wrap. A bad entry is skipped, and the
    // others can still supply the picture.
    if (offset > bytes.size() || size > bytes.size() - offset) continue;
    IcoEntry e{bytes.subspan(offset, size)};
    if (!describe(e)) continue;
    // On a full tie the earlier entry stays. The limits play no part in the choice; they are
    // applied when the winner is decoded.
    if (e.pixels > best.pixels || (e.pixels == best.pixels && e.depth > best.depth)) best = e;
  }
  if (best.data.empty()) return fail("Invalid ICO data: no readable picture");
  if (best.png) return decode_png_rgba(best.data, limits);
  return decode_bitmap(best.data, limits);
}

}  // namespace quor
