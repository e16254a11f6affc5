// The peak resident memory and the wall time of one decode, for
// bench/image_peak.sh: a picture bomb of every format whose header is written
// by hand (each claiming 11000 x 11000 pixels in a few dozen bytes) and a
// whole 121-megapixel PNG, each decoded by load_image() in a child.
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "runtime/image.hpp"
#include "runtime/tests/image_bombs.hpp"

namespace {

using quor::test_images::Bytes;

// An 11000 x 11000 RGB PNG of black rows, deflated a row at a time so that
// the 363 MB of rows never exist at once.
Bytes big_png(std::uint32_t side) {
  z_stream z{};
  deflateInit(&z, 9);
  const Bytes row(side * 3 + 1, 0);
  Bytes idat;
  std::vector<std::uint8_t> out(1 << 16);
  for (std::uint32_t y = 0; y <= side; ++y) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = y < side ? static_cast<uInt>(row.size()) : 0;
    const int flush = y < side ? Z_NO_FLUSH : Z_FINISH;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, flush);
      idat.insert(idat.end(), out.data(), out.data() + (out.size() - z.avail_out));
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return quor::test_images::png_file(side, side, idat);
}

void write(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  constexpr std::uint32_t side = 11000;
  std::vector<std::filesystem::path> files;
  for (const auto& bomb : quor::test_images::handmade_bombs(side)) {
    files.push_back(dir / bomb.file);
    write(files.back(), bomb.bytes);
  }
  files.push_back(dir / "whole.png");
  write(files.back(), big_png(side));
  // One line a file: name, decoded or refused, peak rise in MiB, ms, error.
  for (const auto& file : files) {
    const auto peak = quor::test_images::decode_peak(file);
    std::printf("%s %s %.1f %.1f %s\n", file.filename().c_str(),
                peak.decoded ? "decoded" : "refused", static_cast<double>(peak.rise) / (1 << 20),
                peak.ms, peak.decoded ? "-" : peak.message.c_str());
  }
  return 0;
}
