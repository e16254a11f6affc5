#pragma once
// Picture files for the image tests: written by ImageMagick's convert, by
// the formats' own libraries (OpenEXR, QOI) or by a few lines here.
#include <ImfRgbaFile.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <qoi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/process.hpp"

namespace quor::test_images {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A colour that BC1's 5-6-5 bits hold exactly, with three different channels.
inline constexpr std::uint8_t kR = 206, kG = 121, kB = 41;

inline std::string text_of(const Bytes& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

inline Bytes bytes_of(const fs::path& path) {
  auto text = read_file(path, 64 << 20);
  EXPECT_TRUE(text) << text.error().message;
  return text ? Bytes(text->begin(), text->end()) : Bytes{};
}

// convert's arguments, the output file last.
inline void convert(std::vector<std::string> args) {
  args.insert(args.begin(), "convert");
  RunOptions options;
  options.timeout = std::chrono::seconds(60);
  auto run = run_capture(args, options);
  ASSERT_TRUE(run) << run.error().message;
  ASSERT_TRUE(run->succeeded()) << args.back() << ": " << run->err;
}

inline void put_be16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_be32(Bytes& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}
inline void put_le16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& out, std::uint32_t v) {
  for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

inline Bytes farbfeld(std::uint32_t width, std::uint32_t height,
                      std::initializer_list<unsigned> rgba16) {
  Bytes out = {'f', 'a', 'r', 'b', 'f', 'e', 'l', 'd'};
  put_be32(out, width);
  put_be32(out, height);
  for (std::uint32_t i = 0; i < width * height; ++i)
    for (unsigned v : rgba16) put_be16(out, v);
  return out;
}

inline Bytes qoi_file(int width, int height, const Bytes& rgba) {
  qoi_desc desc{static_cast<unsigned>(width), static_cast<unsigned>(height), 4, QOI_SRGB};
  int size = 0;
  void* data = qoi_encode(rgba.data(), &desc, &size);
  Bytes out(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  std::free(data);
  return out;
}

inline void write_exr(const fs::path& path, int width, int height, float r, float g, float b,
                      float a) {
  std::vector<Imf::Rgba> pixels(static_cast<std::size_t>(width) * height, Imf::Rgba(r, g, b, a));
  Imf::RgbaOutputFile file(path.c_str(), width, height, Imf::WRITE_RGBA);
  file.setFrameBuffer(pixels.data(), 1, static_cast<std::size_t>(width));
  file.writePixels(height);
}

inline std::string solid(int alpha = 255) {
  return alpha == 255 ? fmt::format("xc:rgb({},{},{})", kR, kG, kB)
                      : fmt::format("xc:rgba({},{},{},{})", kR, kG, kB, alpha / 255.0);
}

// An LZW stream (minimum code size 2) of the given indices: a clear code
// before each pixel keeps every code at 3 bits.
inline Bytes gif_lzw(const std::vector<int>& indices) {
  std::vector<int> codes;
  for (int i : indices) codes.insert(codes.end(), {4, i});
  codes.push_back(5);
  Bytes packed;
  unsigned acc = 0, bits = 0;
  for (int code : codes) {
    acc |= static_cast<unsigned>(code) << bits;
    bits += 3;
    while (bits >= 8) {
      packed.push_back(static_cast<std::uint8_t>(acc));
      acc >>= 8;
      bits -= 8;
    }
  }
  if (bits) packed.push_back(static_cast<std::uint8_t>(acc));
  Bytes out = {2};
  for (std::size_t at = 0; at < packed.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
    out.push_back(static_cast<std::uint8_t>(n));
    out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
  }
  out.push_back(0);
  return out;
}

// One frame: a graphic control block with transparent index 0, then the
// frame's descriptor and data.
inline Bytes gif_frame(int left, int top, int width, int height, const std::vector<int>& indices) {
  Bytes out = {0x21, 0xf9, 4, 1, 10, 0, 0, 0, 0x2c};
  for (int v : {left, top, width, height}) put_le16(out, v);
  out.push_back(0);
  const Bytes data = gif_lzw(indices);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

inline Bytes gif_header(int width, int height) {
  Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
  put_le16(out, width);
  put_le16(out, height);
  // A global table of 4 colours: black, red, green, blue.
  out.insert(out.end(), {0x81, 0, 0, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255});
  return out;
}

// Sets the 4-byte little-endian TIFF tags 256 and 257 (width, height) of a
// little-endian TIFF's first directory.
inline Bytes tiff_with_size(Bytes tiff, std::uint32_t width, std::uint32_t height) {
  const std::uint32_t ifd = tiff[4] | tiff[5] << 8 | tiff[6] << 16 | tiff[7] << 24;
  const unsigned count = tiff[ifd] | tiff[ifd + 1] << 8;
  for (unsigned i = 0; i < count; ++i) {
    std::uint8_t* e = &tiff[ifd + 2 + i * 12];
    const unsigned tag = e[0] | e[1] << 8;
    if (tag != 256 && tag != 257) continue;
    const std::uint32_t v = tag == 256 ? width : height;
    e[2] = 4, e[3] = 0;  // LONG
    e[4] = 1, e[5] = e[6] = e[7] = 0;
    for (int k = 0; k < 4; ++k) e[8 + k] = static_cast<std::uint8_t>(v >> (8 * k));
  }
  return tiff;
}

}  // namespace quor::test_images
