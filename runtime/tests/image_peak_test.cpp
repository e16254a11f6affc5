// The peak resident memory of one load_image() per format, each in a child
// (image_bombs.hpp): bombs refused before their buffer, whole pictures at the
// cost of their file and one RGBA buffer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/image.hpp"
#include "runtime/tests/image_files.hpp"
#include "tests/harness/temp_home.hpp"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed blocks resident in its quarantine, where a
// decoder's passing buffers would count as if they were all alive at once.
extern "C" const char* __asan_default_options() {
  return "quarantine_size_mb=0";
}
#endif

namespace quor {
namespace {

using namespace test_images;

// Files of a few dozen bytes whose headers claim 11000 x 11000 pixels (484 MB
// as RGBA, inside the 512 MiB rule) and hold almost none of them.
std::vector<Bomb> picture_bombs(const test::TempDir& dir) {
  constexpr std::uint32_t side = 11000;
  std::vector<Bomb> cases = handmade_bombs(side);
  {
    const fs::path tiny = dir.path() / "tiny.jpg";
    convert({"-size", "8x8", "xc:red", tiny.string()});
    Bytes jpeg = bytes_of(tiny);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
      if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
        for (std::size_t at : {i + 5, i + 7}) jpeg[at] = side >> 8, jpeg[at + 1] = side & 0xff;
        break;
      }
    cases.push_back({"b.jpg", jpeg});
  }
  {
    const fs::path tiny = dir.path() / "tiny.tif";
    convert({"-size", "1x1", "xc:red", "-compress", "none", "-define", "tiff:endian=lsb",
             tiny.string()});
    cases.push_back({"b.tif", tiff_with_size(bytes_of(tiny), side, side)});
  }
  {
    const fs::path exr = dir.path() / "tiny.exr";
    write_exr(exr, 1, 1, 1, 0, 0, 1);
    cases.push_back({"b.exr", exr_with_data_window(bytes_of(exr), side - 1, side - 1)});
  }
  return cases;
}

// A file too short for the picture it claims is refused as truncated before
// the picture's buffer exists: the decode adds next to nothing at its peak.
TEST(DecodePeak, PictureBombsAreRefusedBeforeTheirBuffer) {
  test::TempDir dir("quor-image");
  for (const auto& c : picture_bombs(dir)) {
    SCOPED_TRACE(c.file);
    const Peak peak = decode_peak(dir.write(c.file, text_of(c.bytes)));
    ASSERT_GE(peak.rise, 0) << peak.message;
    EXPECT_FALSE(peak.decoded);
    EXPECT_NE(peak.message.find("truncated"), std::string::npos) << peak.message;
    EXPECT_LT(peak.rise, 16 * kMiB);
  }
}

// A lossy WebP claims 11000 x 11000 in a few bytes that no bound can tell
// short before libwebp reads them: the picture's buffer is made, once.
TEST(DecodePeak, AWebPBombCostsOneBuffer) {
  test::TempDir dir("quor-image");
  constexpr std::uint32_t side = 11000;
  Bytes vp8 = {0x90, 0x00, 0x00, 0x9d, 0x01, 0x2a};  // key frame, first part 4 bytes
  put_le16(vp8, side);
  put_le16(vp8, side);
  vp8.resize(vp8.size() + 32, 0);
  Bytes webp = {'R', 'I', 'F', 'F'};
  put_le32(webp, static_cast<std::uint32_t>(4 + 8 + vp8.size()));
  webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
  put_le32(webp, static_cast<std::uint32_t>(vp8.size()));
  webp.insert(webp.end(), vp8.begin(), vp8.end());
  const Peak peak = decode_peak(dir.write("b.webp", text_of(webp)));
  ASSERT_GE(peak.rise, 0) << peak.message;
  EXPECT_FALSE(peak.decoded);
  const std::int64_t rgba = std::int64_t{side} * side * 4;
  EXPECT_LT(peak.rise, rgba + rgba / 4 + 16 * kMiB);
}

// Whole 3000 x 3000 pictures of every format: the peak is the file read and
// one RGBA picture (36 MB), never an RGB or library copy held beside it. A
// progressive JPEG adds libjpeg's coefficients (6 bytes a pixel at 4:4:4),
// which the limit counts too.
TEST(DecodePeak, WholePicturesCostTheFileAndOneRgbaBuffer) {
  test::TempDir dir("quor-image");
  constexpr int side = 3000;
  const std::string size = fmt::format("{}x{}", side, side);
  struct Case {
    const char* file;
    std::vector<std::string> options;  // convert's; none for files written here
    std::int64_t library_per_pixel = 0;
  };
  const Case cases[] = {
      {"w.png", {}},
      {"w.jpg", {}},
      {"p.jpg", {"-interlace", "JPEG", "-sampling-factor", "1x1"}, 6},
      {"w.gif", {}},
      {"w.webp", {}},
      {"w.bmp", {"-type", "Palette"}},
      {"w.tga", {"-compress", "RLE"}},
      {"w.tif", {"-compress", "zip"}},
      {"w.ppm", {}},
      {"w.hdr", {}},
      {"w.dds", {"-define", "dds:compression=dxt1", "-define", "dds:mipmaps=0"}},
      {"w.qoi", {}},
      {"w.exr", {}},
      {"w.ico", {}},
  };
  for (const auto& c : cases) {
    const std::string name = c.file;
    if (name == "w.qoi") {
      dir.write(name, text_of(qoi_file(side, side, Bytes(std::size_t{side} * side * 4, 200))));
    } else if (name == "w.exr") {
      write_exr(dir.path() / name, side, side, 0.5f, 0.25f, 1, 1);
    } else if (name == "w.ico") {
      // An icon whose one entry is the big PNG.
      const Bytes png = bytes_of(dir.path() / "w.png");
      Bytes ico;
      for (unsigned v : {0u, 1u, 1u}) put_le16(ico, v);
      ico.insert(ico.end(), {0, 0, 0, 0});
      put_le16(ico, 1);
      put_le16(ico, 32);
      put_le32(ico, static_cast<std::uint32_t>(png.size()));
      put_le32(ico, 22);
      ico.insert(ico.end(), png.begin(), png.end());
      dir.write(name, text_of(ico));
    } else {
      std::vector<std::string> args = {"-size", size, solid()};
      args.insert(args.end(), c.options.begin(), c.options.end());
      args.push_back((dir.path() / name).string());
      convert(args);
    }
  }
  const std::int64_t pixels = std::int64_t{side} * side;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = dir.path() / c.file;
    const Peak peak = decode_peak(file);
    ASSERT_GE(peak.rise, 0) << peak.message;
    EXPECT_TRUE(peak.decoded) << peak.message;
    const auto file_size = static_cast<std::int64_t>(fs::file_size(file));
    const std::int64_t rgba = pixels * 4, library = pixels * c.library_per_pixel;
    EXPECT_LT(peak.rise, file_size + library + rgba + rgba / 4 + 12 * kMiB) << "file " << file_size;
  }
}

}  // namespace
}  // namespace quor
