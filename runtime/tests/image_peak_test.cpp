// What one load_image() adds to the resident set at its peak, measured in a
// child: the high-water mark is reset there first (clear_refs 5), so that
// neither the test binary's past nor the parent's pictures count.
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

struct Bomb {
  const char* file;
  Bytes bytes;
};

struct Peak {
  bool decoded = false;
  std::int64_t rise = 0;  // bytes of VmHWM over VmRSS before the decode
  std::string message;
};

std::int64_t status_bytes(const char* key) {
  auto text = read_file("/proc/self/status", 1 << 16);
  if (!text) return -1;
  const auto at = text->find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(text->c_str() + at + std::strlen(key), nullptr, 10) * 1024;
}

Peak decode_peak(const fs::path& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, -1, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const int reset = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool cleared = reset >= 0 && ::write(reset, "5", 1) == 1;
    const std::int64_t before = status_bytes("VmRSS:");
    auto image = load_image(path, kAllImageCodecs);
    const std::int64_t peak = status_bytes("VmHWM:");
    const std::string report =
        fmt::format("{} {} {}", image ? 1 : 0, cleared && before > 0 ? peak - before : -1,
                    image ? "" : image.error().message);
    [[maybe_unused]] const auto written = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  Peak peak;
  int decoded = 0;
  long long rise = -1;
  int used = 0;
  if (std::sscanf(report.c_str(), "%d %lld %n", &decoded, &rise, &used) < 2)
    return {false, -1, "child gave no report"};
  peak.decoded = decoded == 1;
  peak.rise = rise;
  peak.message = report.substr(static_cast<std::size_t>(used));
  return peak;
}

constexpr std::int64_t kMiB = 1 << 20;

Bytes png_file(std::uint32_t width, std::uint32_t height, const Bytes& idat) {
  auto chunk = [](Bytes& out, const char* type, const Bytes& data) {
    put_be32(out, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    put_be32(out, static_cast<std::uint32_t>(crc));
  };
  Bytes header;
  put_be32(header, width);
  put_be32(header, height);
  header.insert(header.end(), {8, 2, 0, 0, 0});
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  chunk(out, "IHDR", header);
  chunk(out, "IDAT", idat);
  chunk(out, "IEND", {});
  return out;
}

// Files of a few dozen bytes whose headers claim 11000 x 11000 pixels (484 MB
// as RGBA, inside the 512 MiB rule) and hold almost none of them.
std::vector<Bomb> picture_bombs(const test::TempDir& dir) {
  constexpr std::uint32_t side = 11000;
  const Bytes filler(64, 0);
  std::vector<Bomb> cases;
  auto text = [&](const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.insert(out.end(), filler.begin(), filler.end());
    return out;
  };
  {
    Bytes zeros(100, 0), idat(200);
    uLongf size = idat.size();
    compress(idat.data(), &size, zeros.data(), zeros.size());
    idat.resize(size);
    cases.push_back({"b.png", png_file(side, side, idat)});
  }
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
  Bytes gif = gif_header(side, side);
  const Bytes frame = gif_frame(0, 0, side, side, {1, 2, 3});
  gif.insert(gif.end(), frame.begin(), frame.end());
  gif.push_back(0x3b);
  cases.push_back({"b.gif", gif});
  Bytes bmp = {'B', 'M'};
  for (std::uint32_t v : {54u + 64u, 0u, 54u, 40u, side, side}) put_le32(bmp, v);
  put_le16(bmp, 1);
  put_le16(bmp, 24);
  for (int i = 0; i < 6; ++i) put_le32(bmp, 0);
  bmp.insert(bmp.end(), filler.begin(), filler.end());
  cases.push_back({"b.bmp", bmp});
  for (std::uint8_t type : {2, 10}) {
    Bytes tga = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_le16(tga, side);
    put_le16(tga, side);
    tga.insert(tga.end(), {24, 0});
    // RLE: packets of 128 copies of one pixel.
    for (int i = 0; i < 16; ++i) tga.insert(tga.end(), {0xff, 1, 2, 3});
    cases.push_back({type == 2 ? "b.tga" : "rle.tga", tga});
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
    Bytes bytes = bytes_of(exr);
    const std::string key = "dataWindow";
    auto at = std::search(bytes.begin(), bytes.end(), key.begin(), key.end());
    const std::size_t value = static_cast<std::size_t>(at - bytes.begin()) + key.size() + 1 + 6 + 4;
    for (int k = 8; k < 16; ++k)
      bytes[value + k] = static_cast<std::uint8_t>((side - 1) >> (8 * (k % 4)));
    cases.push_back({"b.exr", bytes});
  }
  cases.push_back({"b.ppm", text(fmt::format("P6\n{} {}\n255\n", side, side))});
  cases.push_back(
      {"b.pam",
       text(fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nENDHDR\n", side, side))});
  cases.push_back({"b.hdr", text(fmt::format("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {} +X {}\n",
                                             side, side))});
  Bytes ff = farbfeld(0, 0, {});
  ff.resize(8);
  put_be32(ff, side);
  put_be32(ff, side);
  ff.insert(ff.end(), filler.begin(), filler.end());
  cases.push_back({"b.ff", ff});
  Bytes qoi = {'q', 'o', 'i', 'f'};
  put_be32(qoi, side);
  put_be32(qoi, side);
  qoi.insert(qoi.end(), {4, 0});
  for (int i = 0; i < 64; ++i) qoi.push_back(0xfd);  // runs of 62
  qoi.insert(qoi.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  cases.push_back({"b.qoi", qoi});
  Bytes ico;
  for (unsigned v : {0u, 1u, 1u}) put_le16(ico, v);
  ico.insert(ico.end(), {0, 0, 0, 0});
  put_le16(ico, 1);
  put_le16(ico, 32);
  put_le32(ico, 40 + 64);
  put_le32(ico, 22);
  for (std::uint32_t v : {40u, side, side * 2}) put_le32(ico, v);
  put_le16(ico, 1);
  put_le16(ico, 32);
  for (int i = 0; i < 6; ++i) put_le32(ico, 0);
  ico.insert(ico.end(), filler.begin(), filler.end());
  cases.push_back({"b.ico", ico});
  Bytes dds = {'D', 'D', 'S', ' '};
  for (std::uint32_t v : {124u, 0x100fu, side, side}) put_le32(dds, v);
  for (int i = 0; i < 14; ++i) put_le32(dds, 0);
  for (std::uint32_t v : {32u, 0x41u, 0u, 32u, 0xff0000u, 0xff00u, 0xffu, 0xff000000u})
    put_le32(dds, v);
  for (int i = 0; i < 5; ++i) put_le32(dds, 0);
  dds.insert(dds.end(), filler.begin(), filler.end());
  cases.push_back({"b.dds", dds});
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
