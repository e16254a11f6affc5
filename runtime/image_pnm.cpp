// The PNM family (P1 to P6) and PAM (P7), written here: Debian's netpbm
// library is not meant for programs outside netpbm.
#include <cctype>
#include <cstring>
#include <string_view>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

// Decodes the PNM formats P1 to P6, PAM (P7) and farbfeld into 8-bit pictures. For PNM,
// read_header fills a PnmHeader and leaves the PnmReader's position at the start of the raster, so
// the header must be read before any sample. decode_pnm then checks sizes and the bytes left,
// allocates the picture and runs one of four raster loops, which all store through the same
// scaling lambda. decode_farbfeld stands apart: its header has fixed offsets and its samples are
// 16-bit.
struct PnmReader {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  bool at_end() const { return pos >= bytes.size(); }
  // The newline that ends a comment is left for the next turn of the loop, which skips it as white
  // space. Plain rasters use this too, so comments are accepted between their samples.
  void skip_space_and_comments() {
    while (!at_end()) {
      if (bytes[pos] == '#') {
        while (!at_end() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(bytes[pos])) {
        ++pos;
      } else {
        return;
      }
    }
  }
  // A decimal number, saturating far above any accepted value.
  bool number(std::uint64_t* out) {
    skip_space_and_comments();
    if (at_end() || !std::isdigit(bytes[pos])) return false;
    std::uint64_t v = 0;
    while (!at_end() && std::isdigit(bytes[pos])) {
      // Capping at 2^40 at each digit keeps v * 10 well inside 64 bits however long the number is.
      // All its digits are still consumed.
      v = std::min<std::uint64_t>(v * 10 + (bytes[pos] - '0'), std::uint64_t{1} << 40);
      ++pos;
    }
    *out = v;
    return true;
  }
  // Returns the text up to the newline and moves past it. Trailing white space is trimmed from the
  // view alone, which drops a carriage return without changing where the next read starts.
  std::string_view line() {
    const std::size_t start = pos;
    while (!at_end() && bytes[pos] != '\n') ++pos;
    std::string_view text(reinterpret_cast<const char*>(bytes.data()) + start, pos - start);
    if (!at_end()) ++pos;
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
      text.remove_suffix(1);
    return text;
  }
};

struct PnmHeader {
  char kind = 0;  // '1' .. '7'
  std::uint64_t width = 0, height = 0, depth = 0, maxval = 0;
};

// Reads key and value lines up to ENDHDR, in any order; a repeated key overwrites the earlier
// value. Missing keys stay 0: depth is refused here, the rest by decode_pnm. Since line() steps
// over the newline after ENDHDR, the position ends on the first raster byte.
Result<PnmHeader> read_pam_header(PnmReader& in) {
  PnmHeader h{'7'};
  for (;;) {
    if (in.at_end()) return fail("Invalid PNM data: no ENDHDR");
    std::string_view text = in.line();
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
      text.remove_prefix(1);
    // The first line read is what follows "P7", normally nothing, and is passed over here.
    if (text.empty() || text.front() == '#') continue;
    if (text == "ENDHDR") break;
    const auto space = text.find_first_of(" \t");
    const std::string_view key = text.substr(0, space);
    if (key == "TUPLTYPE") continue;
    std::uint64_t* field = key == "WIDTH"    ? &h.width
                           : key == "HEIGHT" ? &h.height
                           : key == "DEPTH"  ? &h.depth
                           : key == "MAXVAL" ? &h.maxval
                                             : nullptr;
    if (!field || space == std::string_view::npos)
      return fail("Invalid PNM data: bad PAM header line");
    const std::string_view rest = text.substr(space);
    // A separate reader over the rest of this line keeps number() from skipping the newline and
    // taking its value from the next line.
    PnmReader value{{reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size()}};
    if (!value.number(field)) return fail("Invalid PNM data: bad PAM header line");
  }
  if (h.depth < 1 || h.depth > 4) return fail("Invalid PNM data: PAM depth {}", h.depth);
  return h;
}

Result<PnmHeader> read_header(PnmReader& in) {
  const auto bytes = in.bytes;
  if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] < '1' || bytes[1] > '7')
    return fail("Not a PNM file");
  in.pos = 2;
  if (bytes[1] == '7') return read_pam_header(in);
  PnmHeader h{static_cast<char>(bytes[1])};
  const bool bitmap = h.kind == '1' || h.kind == '4';
  // The order is fixed: width, height, then maxval, which bitmaps do not have.
  if (!in.number(&h.width) || !in.number(&h.height) || (!bitmap && !in.number(&h.maxval)))
    return fail("Invalid PNM data: bad header");
  if (bitmap) h.maxval = 1;
  h.depth = h.kind == '3' || h.kind == '6' ? 3 : 1;
  // Exactly one whitespace byte separates a binary raster from the header.
  if (h.kind >= '4') {
    // Skipping more than this one byte could eat raster data, since a sample may have the value of
    // a space or newline.
    if (in.at_end() || !std::isspace(bytes[in.pos])) return fail("Invalid PNM data: bad header");
    ++in.pos;
  }
  return h;
}

}  // namespace

Result<Image> decode_pnm(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  PnmReader in{bytes};
  auto header = read_header(in);
  if (!header) return std::unexpected(header.error());
  const PnmHeader& h = *header;
  if (h.maxval < 1 || h.maxval > 65535) return fail("Invalid PNM data: maxval {}", h.maxval);
  const int channels = static_cast<int>(h.depth);
  if (h.width == 0 || h.height == 0) return fail("Invalid PNM data: empty picture");
  // Width and height can each be as large as 2^40 here, so their product could wrap 64 bits; the
  // limit is tested before they are multiplied.
  if (!image_detail::fits_limit(h.width, h.height, limits))
    return fail("PNM image too large ({}x{})", h.width, h.height);
  // What the raster needs at the least, checked before its buffer exists: a
  // byte a bit in a plain bitmap, a digit and a separator a plain sample.
  const std::uint64_t count = h.width * h.height * h.depth;
  const std::uint64_t left = bytes.size() - in.pos;
  // Three plain samples need at least 5 bytes, as in "1 2 3", because the last needs no separator.
  // A P4 row of 10 pixels takes (10 + 7) / 8 = 2 bytes. Zero sizes were refused above, so count *
  // 2 - 1 cannot wrap.
  const std::uint64_t needed = h.kind == '1'   ? count
                               : h.kind <= '3' ? count * 2 - 1
                               : h.kind == '4' ? (h.width + 7) / 8 * h.height
                                               : count * (h.maxval > 255 ? 2 : 1);
  if (left < needed) return image_detail::truncated("PNM");
  auto image = image_detail::blank_image(h.width, h.height, channels, limits, "PNM");
  if (!image) return image;
  const std::uint32_t maxval = static_cast<std::uint32_t>(h.maxval);
  // Bitmaps store 1 for black; every other kind stores intensity.
  const bool inverted = h.kind == '1' || h.kind == '4';
  // Scales a sample from 0..maxval to a byte and stores it. Callers go through index in raster
  // order, which matches the interleaved layout of the pixels.
  auto put = [&](std::size_t index, std::uint32_t v) {
    const std::uint8_t byte = image_detail::from_maxval(v, maxval);
    image->pixels[index] = inverted ? static_cast<std::uint8_t>(255 - byte) : byte;
  };
  const std::size_t samples = image->pixels.size();
  if (h.kind == '1') {
    // Plain bitmaps may run their 0s and 1s together.
    for (std::size_t i = 0; i < samples; ++i) {
      in.skip_space_and_comments();
      if (in.at_end()) return fail("Invalid PNM data: truncated");
      const std::uint8_t c = bytes[in.pos++];
      if (c != '0' && c != '1') return fail("Invalid PNM data: bad bit");
      put(i, c - '0');
    }
  } else if (h.kind == '2' || h.kind == '3') {
    for (std::size_t i = 0; i < samples; ++i) {
      std::uint64_t v = 0;
      if (!in.number(&v)) return fail("Invalid PNM data: truncated");
      // A sample above maxval is clamped to it, which also makes the narrowing to 32 bits
      // lossless.
      put(i, static_cast<std::uint32_t>(std::min<std::uint64_t>(v, maxval)));
    }
  } else if (h.kind == '4') {
    const std::size_t row_bytes = (h.width + 7) / 8;
    if ((bytes.size() - in.pos) / row_bytes < h.height) return fail("Invalid PNM data: truncated");
    for (std::size_t y = 0; y < h.height; ++y) {
      // Each row begins on a new byte with its leftmost pixel in the highest bit; the padding bits
      // at its end are not read.
      const std::uint8_t* row = bytes.data() + in.pos + y * row_bytes;
      for (std::size_t x = 0; x < h.width; ++x)
        put(y * h.width + x, (row[x / 8] >> (7 - x % 8)) & 1);
    }
  } else {
    // A maxval above 255 makes samples two bytes wide, high byte first. PAM shares this path with
    // P5 and P6.
    const std::size_t sample_bytes = maxval > 255 ? 2 : 1;
    if ((bytes.size() - in.pos) / sample_bytes < samples)
      return fail("Invalid PNM data: truncated");
    const std::uint8_t* p = bytes.data() + in.pos;
    for (std::size_t i = 0; i < samples; ++i)
      put(i, sample_bytes == 2 ? image_detail::be16(p + 2 * i) : p[i]);
  }
  return image;
}

Result<Image> decode_farbfeld(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  if (!image_detail::starts_with(bytes, "farbfeld") || bytes.size() < 16)
    return fail("Not a farbfeld file");
  const std::uint64_t width = image_detail::be32(bytes.data() + 8);
  const std::uint64_t height = image_detail::be32(bytes.data() + 12);
  // A pixel is four 16-bit samples, so 8 bytes. Sizes that are zero or over the limit skip this
  // test and go on to blank_image, whose error is returned.
  if (width != 0 && height != 0 && image_detail::fits_limit(width, height, limits) &&
      (bytes.size() - 16) / 8 < width * height)
    return image_detail::truncated("farbfeld");
  auto image = image_detail::blank_image(width, height, 4, limits, "farbfeld");
  if (!image) return image;
  // Four samples a pixel: a 2 by 1 picture has 8, the last read at offset 16 + 2 * 7 = 30, so the
  // length test above covers the whole loop.
  const std::size_t samples = image->pixels.size();
  for (std::size_t i = 0; i < samples; ++i)
    image->pixels[i] = image_detail::from_16bit(image_detail::be16(bytes.data() + 16 + 2 * i));
  return image;
}

}  // namespace quor
