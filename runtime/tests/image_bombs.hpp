/*
 * Builds small image files byte by byte and measures how much memory decoding one costs. The put_
 * helpers append integers in the byte order a format wants, and the builders above
 * handmade_bombs() assemble headers and pixel data from them. decode_peak() forks, lets the child
 * reset its high-water mark, decode and report through a pipe, and parses that one line in the
 * parent. The figures come from Linux's /proc, so the rise is -1 where the mark cannot be reset.
 */
#pragma once
// Picture files written by hand, bombs among them, and the peak memory of
// one load_image() measured in a child, for the image tests and the bench
// (no test framework here).
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/image.hpp"

namespace quor::test_images {

using Bytes = std::vector<std::uint8_t>;

inline void put_be16(Bytes& out, unsigned v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put_be32(Bytes& out, std::uint32_t v) {
  // s has to be signed: the loop ends when it reaches -8, which an unsigned counter would never
  // do.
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

// An LZW stream (minimum code size 2) of the given indices: a clear code
// before each pixel keeps every code at 3 bits.
inline Bytes gif_lzw(const std::vector<int>& indices) {
  // Codes 0 to 3 are pixels, 4 clears the table and 5 ends the stream, so indices must lie in 0 to
  // 3. For {1} the codes 4, 1, 5 pack from the low bit up into 0x14c, which gives the bytes 0x4c
  // and 0x01.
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
  // A sub-block has a single length byte, hence the 255; the zero length after the loop ends the
  // chain.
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

// idat must already be a zlib stream; it is stored as given and may hold fewer rows than the
// header claims.
inline Bytes png_file(std::uint32_t width, std::uint32_t height, const Bytes& idat) {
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

struct Bomb {
  const char* file;
  Bytes bytes;
};

// Files of a few dozen bytes whose headers claim side x side pixels and hold
// almost none of them, in every format whose header can be written by hand.
inline std::vector<Bomb> handmade_bombs(std::uint32_t side) {
  // side has to fit in 16 bits, as GIF and TGA store it through put_le16(): 65536 would be written
  // as 0.
  const Bytes filler(64, 0);
  std::vector<Bomb> cases;
  auto text = [&](const std::string& s) {
    Bytes out(s.begin(), s.end());
    out.insert(out.end(), filler.begin(), filler.end());
    return out;
  };
  {
    // The 100 zeros do not fill even one row at a large side: 1000 pixels take 3001 bytes with the
    // filter byte. compress() reads the buffer's capacity from size and leaves the used length
    // there.
    Bytes zeros(100, 0), idat(200);
    uLongf size = idat.size();
    compress(idat.data(), &size, zeros.data(), zeros.size());
    idat.resize(size);
    cases.push_back({"b.png", png_file(side, side, idat)});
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
  // The same body serves both types: type 2 takes it as raw pixels, type 10 as 16 packets that
  // fill 2048 pixels.
  for (std::uint8_t type : {2, 10}) {
    Bytes tga = {0, 0, type, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    put_le16(tga, side);
    put_le16(tga, side);
    tga.insert(tga.end(), {24, 0});
    // RLE: packets of 128 copies of one pixel.
    for (int i = 0; i < 16; ++i) tga.insert(tga.end(), {0xff, 1, 2, 3});
    cases.push_back({type == 2 ? "b.tga" : "rle.tga", tga});
  }
  cases.push_back({"b.ppm", text(fmt::format("P6\n{} {}\n255\n", side, side))});
  cases.push_back(
      {"b.pam",
       text(fmt::format("P7\nWIDTH {}\nHEIGHT {}\nDEPTH 4\nMAXVAL 255\nENDHDR\n", side, side))});
  cases.push_back({"b.hdr", text(fmt::format("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y {} +X {}\n",
                                             side, side))});
  // farbfeld() with the real side would write every pixel, so only its 8-byte magic is kept and
  // the claimed sizes are appended by hand.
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
  // 64 runs cover 3968 pixels, so the data ends early for a side above 62.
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
  // An icon's bitmap header counts the colour rows and the mask rows together, hence twice the
  // height.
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
  // These zeros bring the header to 31 fields of 4 bytes, the 124 it states.
  for (int i = 0; i < 5; ++i) put_le32(dds, 0);
  dds.insert(dds.end(), filler.begin(), filler.end());
  cases.push_back({"b.dds", dds});
  return cases;
}

// What one load_image() adds to the resident set at its peak, measured in a
// child: the high-water mark is reset there first (clear_refs 5), so that
// neither the caller's past nor its pictures count.
struct Peak {
  bool decoded = false;
  // -1 when it could not be measured: no pipe, no report, or the mark not reset. In the last case
  // decoded may still be true.
  std::int64_t rise = 0;  // bytes of VmHWM over VmRSS before the decode
  std::string message;
  double ms = 0;  // the decode's wall time, for the bench only
};

// key includes the colon. strtoll() skips the blanks after it and stops at the unit, so 1234 kB
// gives 1263616; -1 means the file or the key was not found.
inline std::int64_t status_bytes(const char* key) {
  auto text = read_file("/proc/self/status", 1 << 16);
  if (!text) return -1;
  const auto at = text->find(key);
  if (at == std::string::npos) return -1;
  return std::strtoll(text->c_str() + at + std::strlen(key), nullptr, 10) * 1024;
}

inline Peak decode_peak(const std::filesystem::path& path) {
  int fds[2];
  if (::pipe(fds) != 0) return {false, -1, "no pipe"};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(fds[0]);
    const int reset = ::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC);
    const bool cleared = reset >= 0 && ::write(reset, "5", 1) == 1;
    // Read after the reset, so memory already resident in the child is in both figures and cancels
    // out.
    const std::int64_t before = status_bytes("VmRSS:");
    const auto start = std::chrono::steady_clock::now();
    auto image = load_image(path, kAllImageCodecs);
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
    const std::int64_t peak = status_bytes("VmHWM:");
    // The message goes last because it may contain spaces; the numbers before it do not.
    const std::string report =
        fmt::format("{} {} {:.3f} {}", image ? 1 : 0, cleared && before > 0 ? peak - before : -1,
                    took.count(), image ? "" : image.error().message);
    [[maybe_unused]] const auto written = ::write(fds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(fds[1]);
  std::string report;
  char buffer[512];
  // End of file comes only once every write end is closed, so the parent closes its own first or
  // would wait here for ever. Draining before waitpid() keeps a child with a long report from
  // blocking.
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
  double ms = 0;
  // %n is not counted in the result, so 3 means that all the numbers were read. It stores where
  // the message starts: for 1 5242880 12.345 and a trailing blank, used is 17 and the message is
  // empty.
  if (std::sscanf(report.c_str(), "%d %lld %lf %n", &decoded, &rise, &ms, &used) < 3)
    return {false, -1, "child gave no report"};
  peak.ms = ms;
  peak.decoded = decoded == 1;
  peak.rise = rise;
  peak.message = report.substr(static_cast<std::size_t>(used));
  return peak;
}

inline constexpr std::int64_t kMiB = 1 << 20;

}  // namespace quor::test_images
