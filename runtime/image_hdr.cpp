// Radiance RGBE pictures, written here: stb's reader loops for ever on a
// scanline cut short, and no other Debian library reads them without a
// whole imaging toolkit.
#include <cmath>
#include <cstring>
#include <string_view>

#include "runtime/image.hpp"
#include "runtime/image_detail.hpp"

namespace quor {

namespace {

struct HdrInput {
  std::span<const std::uint8_t> bytes;
  std::size_t pos = 0;

  bool line(std::string_view* out) {
    if (pos >= bytes.size()) return false;
    const std::size_t start = pos;
    while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
    *out = std::string_view(reinterpret_cast<const char*>(bytes.data()) + start, pos - start);
    if (pos < bytes.size()) ++pos;
    return true;
  }
  std::size_t left() const { return bytes.size() - pos; }
};

// "-Y 480 +X 640": rows top to bottom (-Y) or bottom to top (+Y), columns
// left to right (+X) or right to left (-X).
bool parse_resolution(std::string_view text, bool* bottom_up, std::uint64_t* height,
                      bool* right_to_left, std::uint64_t* width) {
  auto take_axis = [&](char axis, bool* positive, std::uint64_t* value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() < 3 || (text[0] != '-' && text[0] != '+') || text[1] != axis || text[2] != ' ')
      return false;
    *positive = text[0] == '+';
    text.remove_prefix(3);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return false;
    std::uint64_t v = 0;
    while (!text.empty() && text.front() >= '0' && text.front() <= '9') {
      v = std::min<std::uint64_t>(v * 10 + (text.front() - '0'), std::uint64_t{1} << 40);
      text.remove_prefix(1);
    }
    *value = v;
    return true;
  };
  return take_axis('Y', bottom_up, height) && take_axis('X', right_to_left, width);
}

// One scanline of width RGBE pixels, flat or run-length encoded by component.
bool read_scanline(HdrInput& in, std::size_t width, std::uint8_t* rgbe) {
  const std::uint8_t* p = in.bytes.data() + in.pos;
  const bool rle = width >= 8 && width < 0x8000 && in.left() >= 4 && p[0] == 2 && p[1] == 2 &&
                   (std::size_t{p[2]} << 8 | p[3]) == width;
  if (!rle) {
    if (in.left() / 4 < width) return false;
    std::memcpy(rgbe, p, width * 4);
    in.pos += width * 4;
    return true;
  }
  in.pos += 4;
  for (int c = 0; c < 4; ++c) {
    std::size_t x = 0;
    while (x < width) {
      if (in.left() < 1) return false;
      std::size_t count = in.bytes[in.pos++];
      if (count > 128) {
        count -= 128;
        if (in.left() < 1 || count > width - x) return false;
        const std::uint8_t v = in.bytes[in.pos++];
        for (; count > 0; --count) rgbe[4 * x++ + c] = v;
      } else {
        if (count == 0 || count > width - x || in.left() < count) return false;
        for (; count > 0; --count) rgbe[4 * x++ + c] = in.bytes[in.pos++];
      }
    }
  }
  return true;
}

// The fewest bytes a scanline can take: flat, 4 a pixel; run-length encoded,
// its 4-byte mark and for each component a run of at most 127 in 2 bytes.
std::uint64_t min_scanline_bytes(std::uint64_t width) {
  const std::uint64_t flat = width * 4;
  if (width < 8 || width >= 0x8000) return flat;
  return std::min(flat, 4 + 4 * 2 * ((width + 126) / 127));
}

}  // namespace

Result<Image> decode_hdr(std::span<const std::uint8_t> bytes, const DecodeLimits& limits) {
  HdrInput in{bytes};
  std::string_view text;
  if (!in.line(&text) || (text != "#?RADIANCE" && text != "#?RGBE"))
    return fail("Not a Radiance HDR file");
  for (;;) {
    if (!in.line(&text)) return fail("Invalid Radiance HDR data: no resolution");
    if (text.empty()) break;
    if (text.starts_with("FORMAT=") && text != "FORMAT=32-bit_rle_rgbe")
      return fail("Unsupported Radiance HDR format {}", text.substr(7));
  }
  bool bottom_up = false, right_to_left = false;
  std::uint64_t width = 0, height = 0;
  if (!in.line(&text) || !parse_resolution(text, &bottom_up, &height, &right_to_left, &width))
    return fail("Invalid Radiance HDR data: bad resolution line");
  right_to_left = !right_to_left;  // parse_resolution reports '+' for X
  if (width != 0 && height != 0 && image_detail::fits_limit(width, height, limits) &&
      in.left() / min_scanline_bytes(width) < height)
    return image_detail::truncated("Radiance HDR");
  auto image = image_detail::blank_image(width, height, 3, limits, "Radiance HDR");
  if (!image) return image;

  std::vector<std::uint8_t> rgbe(static_cast<std::size_t>(width) * 4);
  for (std::size_t row = 0; row < height; ++row) {
    if (!read_scanline(in, width, rgbe.data())) return fail("Invalid Radiance HDR data: truncated");
    const std::size_t y = bottom_up ? height - 1 - row : row;
    for (std::size_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &rgbe[x * 4];
      const std::size_t tx = right_to_left ? width - 1 - x : x;
      std::uint8_t* out = image->pixels.data() + (y * width + tx) * 3;
      // Radiance's own rule: a mantissa is the middle of its step.
      const float scale = p[3] == 0 ? 0.0f : std::ldexp(1.0f, int{p[3]} - (128 + 8));
      for (int c = 0; c < 3; ++c)
        out[c] = p[3] == 0 ? 0 : image_detail::from_float((p[c] + 0.5f) * scale);
    }
  }
  return image;
}

}  // namespace quor
