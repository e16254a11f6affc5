// Every picture format behind load_image: pictures written at run time by
// ImageMagick's convert, by the formats' own libraries (OpenEXR, QOI) or by
// a few lines here (farbfeld, GIF, broken and oversized headers).
#include <ImfRgbaFile.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <qoi.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/image.hpp"
#include "runtime/process.hpp"
#include "runtime/tests/image_files.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor {
namespace {

using namespace test_images;

struct SolidCase {
  const char* file;                  // the name decides the decoder
  std::vector<std::string> options;  // convert options before the output; empty: written here
  int tolerance = 0;
  int grey = -1;  // for grey formats the expected value
};

// Every family, a solid colour: each pixel must come back as that colour.
TEST(LoadImage, EveryFamilyDecodesASolidColour) {
  test::TempDir dir("quor-image");
  const SolidCase cases[] = {
      {"c.png", {"-size", "7x5", solid()}},
      {"c.APNG", {"-size", "7x5", solid()}},
      {"c.jpg", {"-size", "16x8", solid(), "-quality", "100"}, 2},
      {"c.JPEG", {"-size", "16x8", solid(), "-quality", "100"}, 2},
      {"c.jfif", {"-size", "16x8", solid(), "-quality", "100"}, 2},
      {"cmyk.jpg", {"-size", "16x8", solid(), "-colorspace", "CMYK", "-quality", "100"}, 4},
      {"c.gif", {"-size", "7x5", solid()}},
      {"c.webp", {"-size", "7x5", solid(), "-define", "webp:lossless=true"}},
      {"c.bmp", {"-size", "7x5", solid()}},
      {"c.BMP", {"-size", "7x5", solid(), "-type", "TrueColorAlpha"}},
      {"c.tga", {"-size", "7x5", solid()}},
      {"rle.tga", {"-size", "7x5", solid(), "-compress", "RLE"}},
      {"c.tif", {"-size", "7x5", solid()}},
      {"lzw.TIFF", {"-size", "7x5", solid(), "-compress", "LZW", "-depth", "16"}},
      {"tiles.tiff", {"-size", "37x21", solid(), "-define", "tiff:tile-geometry=16x16"}},
      {"planes.tif", {"-size", "7x5", solid(), "-interlace", "plane"}},
      {"cmyk.tif", {"-size", "7x5", solid(), "-colorspace", "CMYK"}, 1},
      {"cmyk8.tif", {"-size", "7x5", solid(), "-colorspace", "CMYK", "-depth", "8"}, 1},
      {"jpeg.tif", {"-size", "16x8", solid(), "-compress", "JPEG", "-quality", "100"}, 2},
      {"c.dds", {"-size", "7x5", solid(), "-define", "dds:compression=none"}},
      {"dxt1.dds", {"-size", "7x5", solid(), "-define", "dds:compression=dxt1"}, 2},
      {"dxt5.dds",
       {"-size", "9x6", solid(), "-type", "TrueColorAlpha", "-define", "dds:compression=dxt5"},
       2},
      {"c.ico", {"-size", "7x5", solid()}},
      {"big.ico", {"-size", "256x256", solid()}},
      {"c.hdr", {"-size", "7x5", solid()}, 2},
      {"c.ppm", {"-size", "7x5", solid()}},
      {"plain.ppm", {"-size", "7x5", solid(), "-compress", "none"}},
      {"c16.ppm", {"-size", "7x5", solid(), "-depth", "16"}},
      {"c.pnm", {"-size", "7x5", solid()}},
      {"c.pam", {"-size", "7x5", solid()}},
      {"c.pgm", {"-size", "7x5", "xc:rgb(99,99,99)"}, 0, 99},
      {"plain.pgm", {"-size", "7x5", "xc:rgb(99,99,99)", "-compress", "none"}, 0, 99},
      {"white.pbm", {"-size", "9x3", "xc:white"}, 0, 255},
      {"black.PBM", {"-size", "9x3", "xc:black", "-compress", "none"}, 0, 0},
      {"c.exr", {}, 2},
      {"c.qoi", {}},
      {"c.ff", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path path = dir.path() / c.file;
    const std::string name = c.file;
    if (name == "c.exr") {
      write_exr(path, 7, 5, kR / 255.0f, kG / 255.0f, kB / 255.0f, 1.0f);
    } else if (name == "c.qoi") {
      Bytes rgba;
      for (int i = 0; i < 35; ++i) rgba.insert(rgba.end(), {kR, kG, kB, 255});
      dir.write(c.file, text_of(qoi_file(7, 5, rgba)));
    } else if (name == "c.ff") {
      dir.write(c.file, text_of(farbfeld(7, 5, {kR * 257u, kG * 257u, kB * 257u, 65535})));
    } else {
      auto args = c.options;
      // convert picks its writer by the extension too; spell it out for the
      // upper-case names and for the ones it knows under another name.
      std::string ext = name.substr(name.rfind('.') + 1);
      for (char& ch : ext) ch = static_cast<char>(std::tolower(ch));
      if (ext == "jfif") ext = "jpeg";
      if (ext == "apng") ext = "png";
      if (ext == "tif") ext = "tiff";
      args.push_back(ext + ":" + path.string());
      convert(args);
      if (HasFatalFailure()) return;
    }
    auto image = load_image(path, kAllImageCodecs);
    ASSERT_TRUE(image) << image.error().message;
    ASSERT_EQ(image->channels, 4);
    ASSERT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 4);
    const int want[] = {kR, kG, kB};
    for (std::size_t i = 0; i < image->pixels.size(); i += 4) {
      for (int ch = 0; ch < 3; ++ch) {
        const int expected = c.grey >= 0 ? c.grey : want[ch];
        ASSERT_NEAR(image->pixels[i + ch], expected, c.tolerance)
            << "pixel " << i / 4 << " channel " << ch;
      }
      ASSERT_EQ(image->pixels[i + 3], 255) << "pixel " << i / 4;
    }
  }
}

// The extension alone picks the decoder; what a program does not accept is
// refused by name.
TEST(LoadImage, ExtensionDecidesAndUnacceptedFormatsAreRefused) {
  test::TempDir dir("quor-image");
  const fs::path png = dir.path() / "p.png";
  convert({"-size", "3x2", solid(), png.string()});
  const std::string png_bytes = text_of(bytes_of(png));
  const ImageCodec webcam[] = {{ImageFormat::Jpeg, decode_jpeg}, {ImageFormat::Png, decode_png}};
  struct Case {
    const char* name;
    const char* error;  // the whole message, or "" for any decoder error
  };
  const Case cases[] = {
      {"png-named.jpg", ""},
      {"png-named.tga", ""},
      {"png-named.bmp", ""},
      {"png-named.gif", ""},
      {"png-named.webp", ""},
      {"png-named.tif", ""},
      {"png-named.dds", ""},
      {"png-named.ico", ""},
      {"png-named.hdr", ""},
      {"png-named.exr", ""},
      {"png-named.ppm", ""},
      {"png-named.ff", ""},
      {"png-named.qoi", ""},
      {"icon", "no file extension to tell the format"},
      {".png", "no file extension to tell the format"},
      {"p.avif", "AVIF pictures are not supported"},
      {"p.AVIF", "AVIF pictures are not supported"},
      {"logo.svg", "unsupported picture format 'svg'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = load_image(dir.write(c.name, png_bytes), kAllImageCodecs);
    ASSERT_FALSE(image);
    if (*c.error) {
      EXPECT_EQ(image.error().message, c.error);
    }
  }
  EXPECT_TRUE(load_image(dir.write("ok.PNG", png_bytes), webcam));
  auto gif = load_image(dir.write("p.gif", png_bytes), webcam);
  ASSERT_FALSE(gif);
  EXPECT_EQ(gif.error().message, "GIF pictures are not supported");
  auto missing = load_image(dir.path() / "missing.png", webcam);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "No such file or directory");
}

// The bytes of a file are held while it is decoded, so they count against
// the decode's budget: a picture whose RGBA alone fits is refused when the
// file and the picture together would not.
TEST(LoadImage, TheFileReadCountsAgainstTheDecodeBudget) {
  test::TempDir dir("quor-image");
  // 100 x 100 RGB: a file of 30,013 bytes, a picture of 40,000.
  std::string ppm = "P6\n100 100\n255\n";
  ppm.append(100 * 100 * 3, '\x7f');
  const fs::path path = dir.write("flat.ppm", ppm);
  const struct {
    std::size_t budget;
    bool loads;
  } cases[] = {{40000 + ppm.size(), true}, {40000 + ppm.size() - 1, false}, {40000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.budget);
    const DecodeLimits limits{.max_decoded_bytes = c.budget};
    EXPECT_EQ(bool(load_image(path, kAllImageCodecs, limits)), c.loads);
  }
  // Decoded from bytes the caller holds, the picture alone counts.
  const Bytes held(ppm.begin(), ppm.end());
  EXPECT_TRUE(decode_pnm(held, DecodeLimits{.max_decoded_bytes = 40000}));
}

// 16-bit samples become round(v * 255 / 65535) and straight alpha stays
// straight, whichever library read them.
TEST(LoadImage, DeepSamplesReduceExactlyAndAlphaStaysStraight) {
  test::TempDir dir("quor-image");
  // 0x1234 -> 18.13, 0x8080 -> 128, 0xfeff -> 254.0, 0x00ff -> 0.99
  Bytes ppm;
  const std::string head = "P6\n2 1\n65535\n";
  ppm.assign(head.begin(), head.end());
  for (unsigned v : {0x1234u, 0x8080u, 0xfeffu, 0x00ffu, 0xffffu, 0u}) put_be16(ppm, v);
  const std::uint8_t want[] = {18, 128, 254, 1, 255, 0};
  const fs::path source = dir.write("deep.ppm", text_of(ppm));
  const fs::path tiff = dir.path() / "deep.tif";
  const fs::path png = dir.path() / "deep.png";
  convert({source.string(), "-depth", "16", tiff.string()});
  convert({source.string(), "-depth", "16", png.string()});
  const fs::path ff =
      dir.write("deep.ff", text_of(farbfeld(1, 1, {0x1234, 0x8080, 0xfeff, 0x00ff})));
  for (const fs::path& path : {source, tiff, png}) {
    SCOPED_TRACE(path.filename().string());
    auto image = load_image(path, kAllImageCodecs);
    ASSERT_TRUE(image) << image.error().message;
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image->pixels[i / 3 * 4 + i % 3], want[i]) << i;
  }
  auto deep_ff = load_image(ff, kAllImageCodecs);
  ASSERT_TRUE(deep_ff) << deep_ff.error().message;
  EXPECT_EQ(deep_ff->pixels, (Bytes{18, 128, 254, 1}));

  // PNM with its own maxval: round(v * 255 / 1000).
  auto pgm = load_image(dir.write("m.pgm", "P2 3 1 1000 0 500 1000"), kAllImageCodecs);
  ASSERT_TRUE(pgm) << pgm.error().message;
  EXPECT_EQ(pgm->pixels, (Bytes{0, 0, 0, 255, 128, 128, 128, 255, 255, 255, 255, 255}));

  // A half-transparent TIFF, 8 and 16 bits: libtiff's RGBA reader would
  // have premultiplied it.
  for (const char* depth : {"8", "16"}) {
    SCOPED_TRACE(depth);
    const fs::path half = dir.path() / fmt::format("half{}.tif", depth);
    convert({"-size", "4x3", solid(128), "-depth", depth, half.string()});
    auto image = load_image(half, kAllImageCodecs);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + 4), (Bytes{kR, kG, kB, 128}));
  }

  // Floats are clamped to 0..1, no tone mapping.
  const fs::path exr = dir.path() / "bright.exr";
  write_exr(exr, 2, 2, 3.0f, -1.0f, 0.5f, 0.25f);
  auto bright = load_image(exr, kAllImageCodecs);
  ASSERT_TRUE(bright) << bright.error().message;
  EXPECT_EQ(Bytes(bright->pixels.begin(), bright->pixels.begin() + 4), (Bytes{255, 0, 128, 64}));
}

// ---- GIF ----------------------------------------------------------------------

TEST(DecodeGif, FirstFrameOnTheLogicalScreenAndNothingAfterIt) {
  Bytes gif = gif_header(4, 3);
  const Bytes first = gif_frame(1, 1, 2, 1, {1, 0});
  gif.insert(gif.end(), first.begin(), first.end());
  const std::size_t after_first = gif.size();
  for (int i = 0; i < 10000; ++i) {
    const Bytes later = gif_frame(0, 0, 4, 3, std::vector<int>(12, 3));
    gif.insert(gif.end(), later.begin(), later.end());
  }
  gif.push_back(0x3b);

  Bytes expected(4 * 3 * 4, 0);
  const std::size_t red = (1 * 4 + 1) * 4;
  expected[red] = 255;
  expected[red + 3] = 255;

  auto image = decode_gif(gif);
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 4);
  EXPECT_EQ(image->height, 3);
  EXPECT_EQ(image->pixels, expected);

  // Garbage after the first frame is never read.
  Bytes cut(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(after_first));
  cut.insert(cut.end(), 64, 0xee);
  auto first_only = decode_gif(cut);
  ASSERT_TRUE(first_only) << first_only.error().message;
  EXPECT_EQ(first_only->pixels, expected);

  const Bytes broken[] = {
      Bytes(gif.begin(), gif.begin() + 10),
      Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(after_first) - 4),
      gif_header(0, 3),
  };
  for (const Bytes& b : broken) EXPECT_FALSE(decode_gif(b));
}

// An animated GIF and WebP from convert give their first frame.
TEST(LoadImage, AnimationsGiveTheirFirstFrame) {
  test::TempDir dir("quor-image");
  for (const char* name : {"anim.gif", "anim.webp"}) {
    SCOPED_TRACE(name);
    const fs::path path = dir.path() / name;
    convert({"-delay", "10", "-size", "6x4", solid(), "-size", "6x4", "xc:rgb(0,0,255)", "-define",
             "webp:lossless=true", "-loop", "0", path.string()});
    auto image = load_image(path, kAllImageCodecs);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(Bytes(image->pixels.begin(), image->pixels.begin() + 4), (Bytes{kR, kG, kB, 255}));
  }
}

// ---- ICO and DDS ------------------------------------------------------------

// An icon with two bitmap entries: 2x2 at 8 bits, and a 4x2 at 24 bits whose
// AND mask makes its left column transparent. The larger one is chosen.
TEST(DecodeIco, LargestEntryWithItsMask) {
  auto bitmap = [](int width, int height, int bits, const Bytes& pixels, const Bytes& mask) {
    Bytes out;
    put_le32(out, 40);
    put_le32(out, width);
    put_le32(out, height * 2);
    put_le16(out, 1);
    put_le16(out, bits);
    for (int i = 0; i < 6; ++i) put_le32(out, 0);
    out.insert(out.end(), pixels.begin(), pixels.end());
    out.insert(out.end(), mask.begin(), mask.end());
    return out;
  };
  // 8 bits: palette of 256, rows of 4 bytes.
  Bytes palette(256 * 4, 0);
  const Bytes small = [&] {
    Bytes px = palette;
    px.insert(px.end(), {0, 0, 0, 0, 0, 0, 0, 0});
    return bitmap(2, 2, 8, px, Bytes(8, 0));
  }();
  // 24 bits, 4 pixels of B, G, R in 12 bytes a row; bottom row first.
  Bytes px;
  for (int i = 0; i < 8; ++i) px.insert(px.end(), {kB, kG, kR});
  const Bytes mask = {0x80, 0, 0, 0, 0x80, 0, 0, 0};
  const Bytes large = bitmap(4, 2, 24, px, mask);

  Bytes ico;
  put_le16(ico, 0);
  put_le16(ico, 1);
  put_le16(ico, 2);
  std::uint32_t offset = 6 + 32;
  for (const Bytes* e : {&small, &large}) {
    ico.insert(ico.end(), {0, 0, 0, 0});
    put_le16(ico, 1);
    put_le16(ico, 0);
    put_le32(ico, static_cast<std::uint32_t>(e->size()));
    put_le32(ico, offset);
    offset += static_cast<std::uint32_t>(e->size());
  }
  ico.insert(ico.end(), small.begin(), small.end());
  ico.insert(ico.end(), large.begin(), large.end());
  auto image = decode_ico(ico);
  ASSERT_TRUE(image) << image.error().message;
  ASSERT_EQ(image->width, 4);
  ASSERT_EQ(image->height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      const std::uint8_t* p = &image->pixels[(y * 4 + x) * 4];
      EXPECT_EQ(Bytes(p, p + 4), (Bytes{kR, kG, kB, static_cast<std::uint8_t>(x == 0 ? 0 : 255)}))
          << x << "," << y;
    }
  EXPECT_FALSE(decode_ico(Bytes(ico.begin(), ico.begin() + 20)));
}

TEST(DecodeDds, OtherEncodingsAreRefusedByName) {
  auto header = [](const char* fourcc) {
    Bytes out = {'D', 'D', 'S', ' '};
    put_le32(out, 124);
    put_le32(out, 0x1007);
    put_le32(out, 4);  // height
    put_le32(out, 4);  // width
    for (int i = 0; i < 14; ++i) put_le32(out, 0);
    put_le32(out, 32);
    put_le32(out, 4);  // DDPF_FOURCC
    out.insert(out.end(), fourcc, fourcc + 4);
    for (int i = 0; i < 10; ++i) put_le32(out, 0);
    return out;
  };
  auto ati2 = decode_dds(header("ATI2"));
  ASSERT_FALSE(ati2);
  EXPECT_EQ(ati2.error().message, "DDS encoding ATI2 is not supported");
  Bytes dx10 = header("DX10");
  for (std::uint32_t v : {98u, 3u, 0u, 1u, 0u}) put_le32(dx10, v);
  auto bc7 = decode_dds(dx10);
  ASSERT_FALSE(bc7);
  EXPECT_EQ(bc7.error().message, "DDS encoding BC7 is not supported");
  // BC1 under a DX10 header: one block, colour 0 everywhere.
  Bytes bc1 = header("DX10");
  for (std::uint32_t v : {71u, 3u, 0u, 1u, 0u}) put_le32(bc1, v);
  bc1.insert(bc1.end(), {0x00, 0xf8, 0x00, 0x00, 0, 0, 0, 0});
  auto red = decode_dds(bc1);
  ASSERT_TRUE(red) << red.error().message;
  EXPECT_EQ(Bytes(red->pixels.begin(), red->pixels.begin() + 4), (Bytes{255, 0, 0, 255}));
  EXPECT_FALSE(decode_dds(Bytes(bc1.begin(), bc1.end() - 1)));
}

// ---- limits -----------------------------------------------------------------

struct HugeCase {
  const char* file;
  Bytes bytes;
};

std::vector<HugeCase> huge_headers(const test::TempDir& dir) {
  const std::uint32_t big = 100000;
  std::vector<HugeCase> cases;
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  cases.push_back({"h.ppm", text("P6\n100000 100000\n255\n")});
  cases.push_back(
      {"h.pam", text("P7\nWIDTH 100000\nHEIGHT 100000\nDEPTH 4\nMAXVAL 255\nENDHDR\n")});
  cases.push_back({"h.hdr", text("#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 100000 +X 100000\n")});
  cases.push_back({"h.ff", farbfeld(0, 0, {})});
  cases.back().bytes.resize(8);
  put_be32(cases.back().bytes, big);
  put_be32(cases.back().bytes, big);
  Bytes qoi = {'q', 'o', 'i', 'f'};
  put_be32(qoi, big);
  put_be32(qoi, big);
  qoi.insert(qoi.end(), {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  cases.push_back({"h.qoi", qoi});
  Bytes gif = gif_header(65535, 65535);
  gif.push_back(0x3b);
  cases.push_back({"h.gif", gif});
  Bytes bmp = {'B', 'M'};
  put_le32(bmp, 54);
  put_le32(bmp, 0);
  put_le32(bmp, 54);
  put_le32(bmp, 40);
  put_le32(bmp, big);
  put_le32(bmp, big);
  put_le16(bmp, 1);
  put_le16(bmp, 24);
  for (int i = 0; i < 6; ++i) put_le32(bmp, 0);
  cases.push_back({"h.bmp", bmp});
  Bytes tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  put_le16(tga, 65535);
  put_le16(tga, 65535);
  tga.insert(tga.end(), {32, 8});
  cases.push_back({"h.tga", tga});
  // A lossless WebP header: 14 bits of width - 1 and of height - 1.
  Bytes webp = {'R', 'I', 'F', 'F'};
  put_le32(webp, 4 + 8 + 5);
  webp.insert(webp.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
  put_le32(webp, 5);
  const std::uint32_t sizes = 16383u | 16383u << 14;
  webp.push_back(0x2f);
  put_le32(webp, sizes);
  webp.push_back(0);
  cases.push_back({"h.webp", webp});
  Bytes dds = {'D', 'D', 'S', ' '};
  put_le32(dds, 124);
  put_le32(dds, 0x100f);
  put_le32(dds, big);
  put_le32(dds, big);
  for (int i = 0; i < 14; ++i) put_le32(dds, 0);
  put_le32(dds, 32);
  put_le32(dds, 0x41);
  put_le32(dds, 0);
  put_le32(dds, 32);
  for (std::uint32_t m : {0xff0000u, 0xff00u, 0xffu, 0xff000000u}) put_le32(dds, m);
  for (int i = 0; i < 5; ++i) put_le32(dds, 0);
  cases.push_back({"h.dds", dds});
  Bytes ico;
  put_le16(ico, 0);
  put_le16(ico, 1);
  put_le16(ico, 1);
  ico.insert(ico.end(), {0, 0, 0, 0});
  put_le16(ico, 1);
  put_le16(ico, 32);
  put_le32(ico, 40);
  put_le32(ico, 22);
  put_le32(ico, 40);
  put_le32(ico, big);
  put_le32(ico, big * 2);
  put_le16(ico, 1);
  put_le16(ico, 32);
  for (int i = 0; i < 6; ++i) put_le32(ico, 0);
  cases.push_back({"h.ico", ico});
  // PNG: a real file with its IHDR size (and CRC) rewritten.
  {
    const fs::path tiny = dir.path() / "tiny.png";
    convert({"-size", "1x1", "xc:red", tiny.string()});
    Bytes png = bytes_of(tiny);
    Bytes size;
    put_be32(size, big);
    put_be32(size, big);
    std::copy(size.begin(), size.end(), png.begin() + 16);
    const uLong crc = crc32(0, png.data() + 12, 17);
    Bytes crc_bytes;
    put_be32(crc_bytes, static_cast<std::uint32_t>(crc));
    std::copy(crc_bytes.begin(), crc_bytes.end(), png.begin() + 29);
    cases.push_back({"h.png", png});
  }
  // JPEG: a real file with its frame header's size rewritten to 60000 x
  // 60000 (libjpeg itself stops at 65500).
  {
    const fs::path tiny = dir.path() / "tiny.jpg";
    convert({"-size", "8x8", "xc:red", tiny.string()});
    Bytes jpeg = bytes_of(tiny);
    for (std::size_t i = 2; i + 8 < jpeg.size(); ++i)
      if (jpeg[i] == 0xff && jpeg[i + 1] == 0xc0) {
        for (std::size_t at : {i + 5, i + 7}) jpeg[at] = 0xea, jpeg[at + 1] = 0x60;
        break;
      }
    cases.push_back({"h.jpg", jpeg});
  }
  // A real 1x1 file from convert, its size tags rewritten.
  const fs::path tiny = dir.path() / "tiny.tif";
  convert({"-size", "1x1", "xc:red", "-define", "tiff:endian=lsb", tiny.string()});
  cases.push_back({"h.tif", tiff_with_size(bytes_of(tiny), big, big)});
  const fs::path exr = dir.path() / "tiny.exr";
  write_exr(exr, 1, 1, 1, 0, 0, 1);
  cases.push_back({"h.exr", exr_with_data_window(bytes_of(exr), 60000, 60000)});
  return cases;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer reserves terabytes of address space, so no address-space
// cap can tell a large allocation there: its allocator hook records the
// largest block asked for instead, the libraries' own included.
// GCC ships the sanitizer runtime without its interface headers.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*,
                                                                             std::size_t),
                                                         void (*free_hook)(const volatile void*));

std::atomic<std::size_t> largest_allocation{0};

void note_allocation(const volatile void*, std::size_t size) {
  std::size_t seen = largest_allocation.load();
  while (size > seen && !largest_allocation.compare_exchange_weak(seen, size)) {
  }
}
void note_free(const volatile void*) {}
#endif

// A header far past the 512 MiB rule is refused before any pixel buffer
// exists: no block of 64 MiB or more is ever asked for. Without the
// sanitizer each decode also runs in a child under a 1 GiB address-space cap,
// which a buffer of the claimed size would break.
TEST(LoadImage, HugeHeadersAreRefusedAtOnce) {
#if defined(__SANITIZE_ADDRESS__)
  static const int hooked = __sanitizer_install_malloc_and_free_hooks(note_allocation, note_free);
  ASSERT_NE(hooked, 0);
#endif
  test::TempDir dir("quor-image");
  for (const auto& c : huge_headers(dir)) {
    SCOPED_TRACE(c.file);
    const fs::path path = dir.write(c.file, text_of(c.bytes));
#if defined(__SANITIZE_ADDRESS__)
    largest_allocation = 0;
#endif
    auto image = load_image(path, kAllImageCodecs);
    ASSERT_FALSE(image);
    EXPECT_NE(image.error().message.find("too large"), std::string::npos) << image.error().message;
#if defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(largest_allocation.load(), std::size_t{64} << 20);
#else
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const rlimit cap{std::uint64_t{1} << 30, std::uint64_t{1} << 30};
      ::setrlimit(RLIMIT_AS, &cap);
      auto again = load_image(path, kAllImageCodecs);
      ::_exit(again ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
#endif
  }
}

// Cut files end in an error value; a BMP or TGA cut inside its rows too,
// where stb alone would fill the rest with zeros.
TEST(LoadImage, TruncatedFilesAreErrors) {
  test::TempDir dir("quor-image");
  for (const char* ext : {"gif", "webp", "bmp", "tga", "tif", "dds", "ico", "hdr", "ppm", "pam"}) {
    SCOPED_TRACE(ext);
    const fs::path whole = dir.path() / fmt::format("whole.{}", ext);
    convert({"-size", "40x30", "plasma:", "-define", "dds:compression=none", whole.string()});
    const Bytes bytes = bytes_of(whole);
    for (std::size_t keep : {std::size_t{0}, std::size_t{5}, bytes.size() / 3}) {
      auto image = load_image(dir.write(fmt::format("cut{}.{}", keep, ext),
                                        text_of(Bytes(bytes.begin(), bytes.begin() + keep))),
                              kAllImageCodecs);
      EXPECT_FALSE(image) << "kept " << keep;
    }
  }
}

// The fuzz seeds: variants as other encoders write them (palette and bilevel
// TIFF, tiles, interlaced GIF, lossy WebP with alpha, RLE TGA and HDR, DXT
// blocks, CMYK and progressive JPEG...). Whole ones decode; the "cut_" ones
// are there for the fuzzers.
TEST(LoadImage, CommittedSeedsDecode) {
  const char* root = std::getenv("QUOR_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  int decoded = 0;
  for (const auto& family :
       fs::directory_iterator(fs::path(root) / "runtime/tests/fixtures/images"))
    for (const auto& file : fs::directory_iterator(family.path())) {
      if (file.path().filename().string().starts_with("cut_")) continue;
      SCOPED_TRACE(file.path().string());
      auto image = load_image(file.path(), kAllImageCodecs);
      EXPECT_TRUE(image) << image.error().message;
      ++decoded;
    }
  EXPECT_GT(decoded, 30);
}

// ---- fitting and drawing ---------------------------------------------------------

TEST(FitSize, LongerSideFillsTheBox) {
  struct Case {
    std::uint32_t w, h;
    double box;
    std::uint32_t nw, nh;
  };
  const Case cases[] = {
      {48, 48, 74, 74, 74},   {48, 48, 36, 36, 36}, {64, 32, 36, 36, 18}, {32, 64, 36, 18, 36},
      {400, 200, 92, 92, 46}, {10, 10, 60, 60, 60}, {1, 1000, 92, 1, 92}, {640, 480, 88, 88, 66},
      {10, 10, 88, 88, 88},   {1000, 1, 56, 56, 1}, {88, 66, 88, 88, 66}, {3, 2, 0, 1, 1},
  };
  for (const auto& c : cases) {
    const ImageSize size = fit_size(c.w, c.h, c.box);
    EXPECT_EQ(size.width, c.nw) << c.w << "x" << c.h << " in " << c.box;
    EXPECT_EQ(size.height, c.nh) << c.w << "x" << c.h << " in " << c.box;
  }
}

TEST(FitImage, ResamplesToTheFittedSizeOrKeepsThePixels) {
  Image same{36, 18, 4, Bytes(36 * 18 * 4)};
  for (std::size_t i = 0; i < same.pixels.size(); ++i)
    same.pixels[i] = static_cast<std::uint8_t>(i * 7);
  const Image kept = fit_image(same, 36);
  EXPECT_EQ(kept.pixels, same.pixels);
  const Image rgb{64, 32, 3, Bytes(64 * 32 * 3, 90)};
  const Image fitted = fit_image(rgb, 36);
  EXPECT_EQ(fitted.width, 36);
  EXPECT_EQ(fitted.height, 18);
  EXPECT_EQ(fitted.channels, 4);
  EXPECT_EQ(Bytes(fitted.pixels.begin(), fitted.pixels.begin() + 4), (Bytes{90, 90, 90, 255}));
}

TEST(BlendImage, AlphaAndDimming) {
  // One row: opaque, half (128), transparent, half with red 200.
  const Image row{4, 1, 4, {255, 0, 0, 255, 255, 0, 0, 128, 9, 9, 9, 0, 200, 0, 0, 128}};
  PixelBuffer buffer(6, 2, true);
  fill_rect(buffer, 0, 0, 5, 1, pack_rgb(0, 0, 0));
  put_pixel(buffer, 4, 0, pack_rgb(10, 20, 30));
  blend_image(buffer, row, 1, 0);
  EXPECT_EQ(buffer.pixel_at(1, 0), pack_rgb(255, 0, 0));
  EXPECT_EQ(buffer.pixel_at(2, 0), pack_rgb(128, 0, 0));
  EXPECT_EQ(buffer.pixel_at(3, 0), pack_rgb(0, 0, 0));
  // 200 * 128/255 + 10 * (1 - 128/255) = 100.4 + 4.98; 20 * 0.498 = 9.96.
  EXPECT_EQ(buffer.pixel_at(4, 0), pack_rgb(105, 9, 14));

  PixelBuffer dim(4, 1, false);
  blend_image(dim, row, 0, 0, 0.45f);
  EXPECT_EQ(dim.pixel_at(0, 0), pack_rgb(114, 0, 0));  // 255 * 0.45 = 114.75
  EXPECT_EQ(dim.pixel_at(3, 0), pack_rgb(45, 0, 0));   // 90 * 128/255 = 45.2

  // Pixels off the buffer on any side are skipped.
  PixelBuffer small(2, 1, true);
  blend_image(small, row, -3, 0);
  EXPECT_EQ(small.pixel_at(0, 0), pack_rgb(100, 0, 0));
  blend_image(small, row, 1, -1);
  blend_image(small, row, 1, 1);
  EXPECT_EQ(small.pixel_at(1, 0), pack_rgb(0, 0, 0));
}

}  // namespace
}  // namespace quor
