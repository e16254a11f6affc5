// DirectDraw Surface, written here: no Debian library reads it. The first
// surface only (the largest mipmap of the first face), uncompressed through
// its bit masks or block-compressed as BC1, BC2 or BC3.
#include <bit>
#include <string>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

using image_detail::le16;
using image_detail::le32;

constexpr std::uint32_t kPixelAlpha = 0x1;          // DDPF_ALPHAPIXELS
constexpr std::uint32_t kPixelAlphaOnly = 0x2;      // DDPF_ALPHA
constexpr std::uint32_t kPixelFourCc = 0x4;         // DDPF_FOURCC
constexpr std::uint32_t kPixelRgb = 0x40;           // DDPF_RGB
constexpr std::uint32_t kPixelLuminance = 0x20000;  // DDPF_LUMINANCE

// Packs the characters lowest byte first, so the result compares equal to what le32() reads from
// the same four bytes in a file. The array reference accepts only four-character literals.
constexpr std::uint32_t fourcc(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) | std::uint32_t(std::uint8_t(s[1])) << 8 |
         std::uint32_t(std::uint8_t(s[2])) << 16 | std::uint32_t(std::uint8_t(s[3])) << 24;
}

enum class Encoding { Masks, Bc1, Bc2, Bc3 };

// Describes an uncompressed pixel: its size in bits and the mask of each channel. Block encodings
// carry a default one that is never read. A zero colour mask reads as 0, while a zero alpha mask
// means opaque.
struct Masks {
  std::uint32_t bits = 0, r = 0, g = 0, b = 0, a = 0;
  bool luminance = false;
};

// The value under `mask`, scaled to 0..255.
std::uint8_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // A zero mask has 32 trailing zeros, and shifting a 32-bit value by 32 is undefined, so it must
  // leave before the shifts. For mask 0xf800 and pixel 0x8000, v is 16 and max is 31, which gives
  // 132.
  if (mask == 0) return 0;
  const std::uint32_t v = (pixel & mask) >> std::countr_zero(mask);
  const std::uint32_t max = mask >> std::countr_zero(mask);
  return image_detail::from_maxval(v, max);
}

// Expects `bits` to be 8, 16, 24 or 32 and the data to hold every pixel; decode_dds() checks both.
// Rows follow each other without padding, so one index serves source and result.
void decode_masks(const std::uint8_t* data, const Masks& m, Image& image) {
  const std::size_t bytes = m.bits / 8;
  for (std::size_t i = 0; i < static_cast<std::size_t>(image.width) * image.height; ++i) {
    std::uint32_t pixel = 0;
    // Gathering the bytes lowest first makes the masks apply alike for all pixel sizes and on any
    // host byte order.
    for (std::size_t k = 0; k < bytes; ++k) pixel |= std::uint32_t{data[i * bytes + k]} << (8 * k);
    std::uint8_t* out = image.pixels.data() + i * 4;
    out[0] = channel(pixel, m.r);
    // A luminance pixel has its value under the red mask alone, and that value is repeated to make
    // grey.
    out[1] = m.luminance ? out[0] : channel(pixel, m.g);
    out[2] = m.luminance ? out[0] : channel(pixel, m.b);
    out[3] = m.a ? channel(pixel, m.a) : 255;
  }
}

void rgb565(std::uint16_t c, std::uint8_t out[3]) {
  const unsigned r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  // Repeating the top bits in the freed low ones stretches the range fully: 31 becomes 248 | 7 =
  // 255, and 16 becomes 128 | 4 = 132.
  out[0] = static_cast<std::uint8_t>(r << 3 | r >> 2);
  out[1] = static_cast<std::uint8_t>(g << 2 | g >> 4);
  out[2] = static_cast<std::uint8_t>(b << 3 | b >> 2);
}

// One 4x4 colour block into 16 RGBA pixels. BC1 alone knows the 3-colour
// mode with transparent black.
void colour_block(const std::uint8_t* block, bool bc1, std::uint8_t out[16][4]) {
  const std::uint16_t c0 = le16(block), c1 = le16(block + 2);
  std::uint8_t palette[4][4] = {};
  rgb565(c0, palette[0]);
  rgb565(c1, palette[1]);
  for (int k = 0; k < 4; ++k) palette[k][3] = 255;
  for (int c = 0; c < 3; ++c) {
    const unsigned a = palette[0][c], b = palette[1][c];
    // The mode hangs on the order of the packed 16-bit values, not of the expanded colours. With
    // end points 255 and 0 a channel gets 170 and 85 in between; in the 3-colour mode it gets 127,
    // and equal end points fall there too.
    if (!bc1 || c0 > c1) {
      palette[2][c] = static_cast<std::uint8_t>((2 * a + b) / 3);
      palette[3][c] = static_cast<std::uint8_t>((a + 2 * b) / 3);
    } else {
      palette[2][c] = static_cast<std::uint8_t>((a + b) / 2);
      palette[3][c] = 0;
    }
  }
  if (bc1 && c0 <= c1) palette[3][3] = 0;
  // Two bits a texel, the lowest pair for the top-left one, then along each row.
  const std::uint32_t indices = le32(block + 4);
  for (int i = 0; i < 16; ++i) {
    const auto& p = palette[(indices >> (2 * i)) & 3];
    for (int c = 0; c < 4; ++c) out[i][c] = p[c];
  }
}

// Replaces only the alpha of `out`, so it has to run after colour_block(), which writes all four
// channels.
void bc3_alpha(const std::uint8_t* block, std::uint8_t out[16][4]) {
  const unsigned a0 = block[0], a1 = block[1];
  std::uint8_t levels[8] = {static_cast<std::uint8_t>(a0), static_cast<std::uint8_t>(a1)};
  // The order of the end points picks the table. 255 then 0 gives six steps between them, the
  // first 6 * 255 / 7 = 218; 0 then 255 gives four steps, the first 51, and leaves the last two
  // entries for exact 0 and 255.
  if (a0 > a1) {
    for (unsigned k = 1; k < 7; ++k)
      levels[k + 1] = static_cast<std::uint8_t>(((7 - k) * a0 + k * a1) / 7);
  } else {
    for (unsigned k = 1; k < 5; ++k)
      levels[k + 1] = static_cast<std::uint8_t>(((5 - k) * a0 + k * a1) / 5);
    levels[6] = 0;
    levels[7] = 255;
  }
  // Sixteen 3-bit indices fill 48 bits and some straddle a byte boundary, so the six bytes are
  // joined before any is extracted.
  std::uint64_t bits = 0;
  for (int k = 0; k < 6; ++k) bits |= std::uint64_t{block[2 + k]} << (8 * k);
  for (int i = 0; i < 16; ++i) out[i][3] = levels[(bits >> (3 * i)) & 7];
}

void decode_blocks(const std::uint8_t* data, Encoding encoding, Image& image) {
  const std::size_t block_bytes = encoding == Encoding::Bc1 ? 8 : 16;
  // Rounded up, since a partly covered block is stored whole: a width of 5 takes 2 blocks.
  const std::size_t across = (static_cast<std::size_t>(image.width) + 3) / 4;
  const std::size_t down = (static_cast<std::size_t>(image.height) + 3) / 4;
  std::uint8_t texels[16][4];
  for (std::size_t by = 0; by < down; ++by)
    for (std::size_t bx = 0; bx < across; ++bx) {
      const std::uint8_t* block = data + (by * across + bx) * block_bytes;
      if (encoding == Encoding::Bc1) {
        colour_block(block, true, texels);
      } else {
        // The 16-byte blocks hold alpha in the first 8 bytes and colour in the last 8. Colour goes
        // first because it sets alpha to 255, which the step below overwrites.
        colour_block(block + 8, false, texels);
        if (encoding == Encoding::Bc2) {
          // Four bits a texel, low half of each byte first; times 17 maps 15 to 255 and 8 to 136.
          for (int i = 0; i < 16; ++i)
            texels[i][3] = static_cast<std::uint8_t>(((block[i / 2] >> (4 * (i % 2))) & 15) * 17);
        } else {
          bc3_alpha(block, texels);
        }
      }
      for (int i = 0; i < 16; ++i) {
        const std::size_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
        // Texels past the right or bottom edge are padding of the last blocks and have no place in
        // the buffer.
        if (x >= static_cast<std::size_t>(image.width) ||
            y >= static_cast<std::size_t>(image.height))
          continue;
        std::copy_n(texels[i], 4, image.pixels.data() + (y * image.width + x) * 4);
      }
    }
}

std::string fourcc_text(std::uint32_t code) {
  std::string text;
  for (int k = 0; k < 4; ++k) {
    const char c = static_cast<char>((code >> (8 * k)) & 0xff);
    // A code with any unprintable byte is shown as a decimal number, which keeps the error text
    // readable. Bytes from 0x80 up fail one of the two tests whether char is signed or not.
    if (c < 0x20 || c > 0x7e) return std::to_string(code);
    text += c;
  }
  return text;
}

// What a DX10 header's DXGI format means here, or the name to refuse it by.
Result<std::pair<Encoding, Masks>> dxgi_encoding(std::uint32_t format) {
  const Masks rgba{32, 0xff, 0xff00, 0xff0000, 0xff000000};
  const Masks bgra{32, 0xff0000, 0xff00, 0xff, 0xff000000};
  // Without an alpha mask decode_masks() writes 255, whatever the fourth byte holds.
  const Masks bgrx{32, 0xff0000, 0xff00, 0xff, 0};
  switch (format) {
    case 28:
    case 29:
      return std::pair{Encoding::Masks, rgba};
    case 87:
    case 91:
      return std::pair{Encoding::Masks, bgra};
    case 88:
    case 93:
      return std::pair{Encoding::Masks, bgrx};
    case 71:
    case 72:
      return std::pair{Encoding::Bc1, Masks{}};
    case 74:
    case 75:
      return std::pair{Encoding::Bc2, Masks{}};
    case 77:
    case 78:
      return std::pair{Encoding::Bc3, Masks{}};
    case 80:
    case 81:
      return fail("DDS encoding BC4 is not supported");
    case 83:
    case 84:
      return fail("DDS encoding BC5 is not supported");
    case 95:
    case 96:
      return fail("DDS encoding BC6H is not supported");
    case 98:
    case 99:
      return fail("DDS encoding BC7 is not supported");
    default:
      return fail("DDS encoding DXGI format {} is not supported", format);
  }
}

}  // namespace

// Reads the header into an encoding and masks, proves that the data is long enough, and only then
// allocates and hands over to decode_masks() or decode_blocks(), neither of which checks the
// length itself.
Result<Image> decode_dds(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  // The 128 bytes are the 4-byte signature and the 124-byte header; the size test comes before
  // le32() and covers all the fixed header reads below.
  if (!image_detail::starts_with(bytes, "DDS ") || bytes.size() < 128 ||
      le32(bytes.data() + 4) != 124)
    return fail("Not a DDS file");
  const std::uint8_t* h = bytes.data() + 4;
  const std::uint32_t height = le32(h + 8), width = le32(h + 12);
  const std::uint8_t* pf = h + 72;
  const std::uint32_t flags = le32(pf + 4), code = le32(pf + 8);
  std::size_t offset = 128;
  Encoding encoding = Encoding::Masks;
  // The alpha mask counts only when a flag announces it; otherwise the picture is opaque.
  Masks masks{le32(pf + 12),
              le32(pf + 16),
              le32(pf + 20),
              le32(pf + 24),
              flags & (kPixelAlpha | kPixelAlphaOnly) ? le32(pf + 28) : 0,
              (flags & kPixelLuminance) != 0};
  // A four-character code takes precedence over the mask flags.
  if (flags & kPixelFourCc) {
    if (code == fourcc("DXT1")) {
      encoding = Encoding::Bc1;
    } else if (code == fourcc("DXT3")) {
      encoding = Encoding::Bc2;
    } else if (code == fourcc("DXT5")) {
      encoding = Encoding::Bc3;
    } else if (code == fourcc("DX10")) {
      if (bytes.size() < 148) return fail("Invalid DDS data: truncated");
      auto dx10 = dxgi_encoding(le32(bytes.data() + 128));
      if (!dx10) return std::unexpected(dx10.error());
      // Replaces the header's masks as well, so the checks below see the bit count that goes with
      // the DXGI format.
      std::tie(encoding, masks) = *dx10;
      offset = 148;
    } else {
      return fail("DDS encoding {} is not supported", fourcc_text(code));
    }
  } else if (!(flags & (kPixelRgb | kPixelLuminance | kPixelAlphaOnly))) {
    return fail("Invalid DDS data: unknown pixel format");
  }
  if (encoding == Encoding::Masks && (masks.bits == 0 || masks.bits % 8 != 0 || masks.bits > 32))
    return fail("Invalid DDS data: {} bits a pixel", masks.bits);

  // The limit is tested first so that the products below cannot overflow. An empty or too large
  // picture skips this step and gets its error from blank_image(). A 5x5 BC1 picture needs 2 * 2 *
  // 8 = 32 bytes.
  if (width != 0 && height != 0 && image_detail::fits_limit(width, height, limits)) {
    const std::uint64_t needed = encoding == Encoding::Masks
                                     ? std::uint64_t{width} * height * (masks.bits / 8)
                                     : ((std::uint64_t{width} + 3) / 4) *
                                           ((std::uint64_t{height} + 3) / 4) *
                                           (encoding == Encoding::Bc1 ? 8 : 16);
    if (bytes.size() - offset < needed) return image_detail::truncated("DDS");
  }
  auto image = image_detail::blank_image(width, height, 4, limits, "DDS");
  if (!image) return image;
  if (encoding == Encoding::Masks)
    decode_masks(bytes.data() + offset, masks, *image);
  else
    decode_blocks(bytes.data() + offset, encoding, *image);
  return image;
}

}  // namespace quor
