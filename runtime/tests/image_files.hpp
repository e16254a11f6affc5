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
#include "runtime/tests/image_bombs.hpp"

namespace quor::test_images {

namespace fs = std::filesystem;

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

// Sets xMax and yMax of an OpenEXR file's data window. Imf writes it as a
// box2i attribute: its name, its type, its size, then xMin, yMin, xMax,
// yMax as 4-byte little-endian numbers.
inline Bytes exr_with_data_window(Bytes exr, std::uint32_t x_max, std::uint32_t y_max) {
  const std::string key = "dataWindow";
  const auto at = std::search(exr.begin(), exr.end(), key.begin(), key.end());
  const std::size_t value = static_cast<std::size_t>(at - exr.begin()) + key.size() + 1 + 6 + 4;
  for (int b = 0; b < 4; ++b) {
    exr[value + 8 + b] = static_cast<std::uint8_t>(x_max >> (8 * b));
    exr[value + 12 + b] = static_cast<std::uint8_t>(y_max >> (8 * b));
  }
  return exr;
}

}  // namespace quor::test_images
