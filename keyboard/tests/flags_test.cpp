// The flags: the painters' geometry at the default tile's painted size, the
// sizes render_flag gives for painted flags and for files, the search order
// of the flag directories and every file that falls back.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "keyboard/flags.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::keyboard {
namespace {

using test::TempDir;

// Reads the colour of one pixel and drops its alpha. Pixels lie row by row with four bytes each,
// so in an 84-wide image (1, 2) starts at byte (2 * 84 + 1) * 4 = 676. The image must have four
// channels and contain the point, as no bounds are checked.
Rgb at(const FlagImage& image, int x, int y) {
  const auto* p = &image.pixels[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2]};
}

constexpr Rgb kWhite{255, 255, 255};

TEST(FlagPainters, EveryPixelOpaqueAndTheSizeAsked) {
  for (const std::string code :
       {"at", "be", "bg", "br", "ch", "cz", "de", "dk", "ee", "es", "fi", "fr", "gb", "gr", "hu", "ie",
        "is", "it", "jp", "lt", "lv", "nl", "no", "pl", "pt", "ro", "ru", "se", "tr", "ua", "us"}) {
    SCOPED_TRACE(code);
    // Besides an ordinary size, these cover a single pixel, a picture narrower than its bands are
    // many, and a width of 0, which must give a flag without pixels rather than no flag.
    for (const auto& [w, h] : {std::pair{84u, 56u}, {1u, 1u}, {3u, 200u}, {0u, 5u}}) {
      const auto flag = paint_built_in_flag(code, w, h);
      ASSERT_TRUE(flag);
      EXPECT_EQ(flag->width, static_cast<int>(w));
      EXPECT_EQ(flag->height, static_cast<int>(h));
      ASSERT_EQ(flag->pixels.size(), std::size_t{w} * h * 4);
      // Starts at byte 3 and steps by 4, so it visits the alpha bytes alone.
      for (std::size_t i = 3; i < flag->pixels.size(); i += 4) ASSERT_EQ(flag->pixels[i], 255);
    }
  }
  // Codes must match exactly: upper case, extra characters and part of a code all give no flag.
  for (const std::string code : {"DE", "de1", "xx", "", "d"})
    EXPECT_FALSE(paint_built_in_flag(code, 84, 56)) << code;
}

TEST(FlagPainters, Bands) {
  const std::array<Rgb, 3> three{Rgb{1, 1, 1}, Rgb{2, 2, 2}, Rgb{3, 3, 3}};
  const auto h = paint_horizontal_bands(2, 5, three);
  // The expected bands fit y * 3 / 5 in whole numbers: row 1 gives 0, row 2 gives 1 and row 4
  // gives 2. The columns below fit x * 3 / 7 in the same way, so a remainder shows up as uneven
  // bands, not as a gap at the end.
  const std::uint8_t rows[] = {1, 1, 2, 2, 3};
  for (int y = 0; y < 5; ++y) EXPECT_EQ(at(h, 1, y).r, rows[y]) << y;
  const auto v = paint_vertical_bands(7, 1, three);
  const std::uint8_t cols[] = {1, 1, 1, 2, 2, 3, 3};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(at(v, x, 0).r, cols[x]) << x;
}

// Row 0 crosses just the upright arm and column 0 just the level one, so each arm can be measured
// alone. Both are 15 pixels wide: columns 26 to 40, left of the middle, and rows 21 to 35, centred
// on row 28.
TEST(FlagPainters, NordicCrossAt84By56) {
  const Rgb bg{1, 0, 0}, cross{2, 0, 0}, inner{3, 0, 0};
  const auto plain = paint_nordic_cross(84, 56, bg, cross, std::nullopt);
  for (int x = 0; x < 84; ++x) EXPECT_EQ(at(plain, x, 0), (x >= 26 && x <= 40) ? cross : bg) << x;
  for (int y = 0; y < 56; ++y) EXPECT_EQ(at(plain, 0, y), (y >= 21 && y <= 35) ? cross : bg) << y;

  // With an inner colour, the inner cross takes the place of the plain one and the outer colour
  // adds 3 pixels on each side, making 21 in all.
  const auto nested = paint_nordic_cross(84, 56, bg, cross, inner);
  for (int x = 0; x < 84; ++x) {
    // The inner range is tested first because it lies within the outer one.
    const Rgb want = (x >= 26 && x <= 40) ? inner : (x >= 23 && x <= 43) ? cross : bg;
    EXPECT_EQ(at(nested, x, 0), want) << x;
  }
  for (int y = 0; y < 56; ++y) {
    const Rgb want = (y >= 21 && y <= 35) ? inner : (y >= 18 && y <= 38) ? cross : bg;
    EXPECT_EQ(at(nested, 0, y), want) << y;
  }
}

TEST(FlagPainters, OwnGeometryAt84By56) {
  const Rgb red{191, 10, 48}, canton{0, 40, 104};
  const auto us = paint_flag_us(84, 56);
  // Stripe heights 5 4 4 5 4 4 5 4 4 5 4 4 4, red first.
  const int heights[] = {5, 4, 4, 5, 4, 4, 5, 4, 4, 5, 4, 4, 4};
  // The heights add up to 56, and `y` runs on across the stripes, so every row of the last column,
  // clear of the canton, is checked once.
  int y = 0;
  for (int k = 0; k < 13; ++k)
    for (int i = 0; i < heights[k]; ++i, ++y) EXPECT_EQ(at(us, 83, y), k % 2 ? kWhite : red) << y;
  // These three points fix the canton's lower right corner at (32, 29): one step right or down
  // must already be outside.
  EXPECT_EQ(at(us, 32, 29), canton);
  EXPECT_NE(at(us, 33, 29), canton);
  EXPECT_NE(at(us, 32, 30), canton);

  const Rgb gb_red{204, 0, 0};
  const auto gb = paint_flag_gb(84, 56);
  for (int x = 0; x < 84; ++x) {
    // An empty Rgb stands for "no expectation" here: outside the upright cross the diagonals
    // decide the colour, so those pixels are skipped. On row 2 the red arm is 13 pixels wide with
    // 6 white ones on each side.
    const Rgb want = (x >= 36 && x <= 48) ? gb_red : (x >= 30 && x <= 54) ? kWhite : Rgb{};
    if (want != Rgb{}) {
      EXPECT_EQ(at(gb, x, 2), want) << x;
    }
  }
  for (int yy = 0; yy < 56; ++yy) {
    const Rgb want = (yy >= 21 && yy <= 35) ? gb_red : (yy >= 16 && yy <= 40) ? kWhite : Rgb{};
    if (want != Rgb{}) {
      EXPECT_EQ(at(gb, 20, yy), want) << yy;
    }
  }
  // The points just outside the white border, left of the upright arm and below the level one,
  // must not be white, which pins those two edges.
  EXPECT_NE(at(gb, 29, 2), kWhite);
  EXPECT_NE(at(gb, 20, 41), kWhite);

  const Rgb blue{0, 91, 174};
  const auto gr = paint_flag_gr(84, 56);
  // The canton is 31 pixels square, with a white cross 7 pixels wide around column and row 15.
  for (int x = 0; x < 31; ++x) EXPECT_EQ(at(gr, x, 0), (x >= 12 && x <= 18) ? kWhite : blue) << x;
  for (int yy = 0; yy < 31; ++yy)
    EXPECT_EQ(at(gr, 0, yy), (yy >= 12 && yy <= 18) ? kWhite : blue) << yy;
  EXPECT_EQ(at(gr, 31, 0), blue);  // the first stripe beside the canton

  const auto cz = paint_flag_cz(84, 56);
  // The wedge covers the full height at the left edge, while at the right edge white meets red
  // between rows 27 and 28.
  for (int yy = 0; yy < 56; ++yy) EXPECT_EQ(at(cz, 0, yy), (Rgb{17, 69, 126})) << yy;
  EXPECT_EQ(at(cz, 83, 27), kWhite);
  EXPECT_EQ(at(cz, 83, 28), (Rgb{215, 20, 26}));

  const auto jp = paint_flag_jp(84, 56);
  EXPECT_EQ(at(jp, 42, 28), (Rgb{188, 0, 45}));
  // From the centre at (42, 28) the disc reaches 16 rows down to row 44; row 45 is already white.
  EXPECT_EQ(at(jp, 42, 44), (Rgb{188, 0, 45}));
  EXPECT_EQ(at(jp, 42, 45), kWhite);
}

// The two directories are siblings under the root and are not created here, so an empty root
// yields no files and the painted flags are used.
FlagDirs dirs_in(const TempDir& root) {
  return {.user = root.path() / "user", .system = root.path() / "system"};
}

// Makes a one-colour PNG and returns its bytes as a string, ready to be written as a file.
std::string png_of(int w, int h, std::array<std::uint8_t, 4> rgba) {
  Image image{.width = w, .height = h, .channels = 4, .pixels = {}};
  for (int i = 0; i < w * h; ++i) image.pixels.insert(image.pixels.end(), rgba.begin(), rgba.end());
  const auto bytes = encode_png(image);
  EXPECT_TRUE(bytes);
  return std::string(bytes->begin(), bytes->end());
}

TEST(RenderFlag, BoxesAndPaintedSizes) {
  // The boxes fit 7/8 of the tile for the width and 23/64 for the height, rounded down: a tile of
  // 96 gives 84 and 34.5, cut to 34.
  EXPECT_EQ(flag_box(96), (FlagBox{84, 34}));
  EXPECT_EQ(flag_box(64), (FlagBox{56, 23}));
  EXPECT_EQ(flag_box(128), (FlagBox{112, 46}));
  EXPECT_EQ(flag_box(1024), (FlagBox{896, 368}));

  TempDir empty;
  struct Case {
    std::uint64_t size;
    int width, height;
  };
  // Painted flags fill the box height at a ratio of 3 to 2, with halves rounded up: 34 gives 51,
  // and 23 gives 34.5, so 35. A variant such as us(dvorak) uses the flag of its layout.
  for (const auto& c : {Case{96, 51, 34}, Case{64, 35, 23}, Case{128, 69, 46}, Case{1024, 552, 368}}) {
    SCOPED_TRACE(c.size);
    for (const std::string spec : {"us", "de", "us(dvorak)", "tr"}) {
      const auto flag = render_flag(spec, flag_box(c.size), dirs_in(empty));
      ASSERT_TRUE(flag) << spec;
      EXPECT_EQ(flag->width, c.width);
      EXPECT_EQ(flag->height, c.height);
    }
  }
  // A box without width still gives a flag, just an empty one.
  const auto zero = render_flag("de", {0, 34}, dirs_in(empty));
  ASSERT_TRUE(zero);
  EXPECT_EQ(zero->width, 0);
  EXPECT_FALSE(render_flag("DE", flag_box(96), dirs_in(empty)));
  EXPECT_FALSE(render_flag("xx", flag_box(96), dirs_in(empty)));
}

TEST(RenderFlag, FilesFirstInTheirOrder) {
  TempDir root;
  const auto dirs = dirs_in(root);
  const FlagBox box = flag_box(96);
  // The two de.png files differ in colour, so the pixel read back tells which directory was used.
  root.write("user/de.png", png_of(16, 16, {10, 20, 30, 255}));
  root.write("system/de.png", png_of(16, 16, {90, 90, 90, 255}));
  root.write("system/xx.png", png_of(640, 480, {1, 2, 3, 128}));
  // DE has no painted flag, so a result for it can come from this file alone. Its 2 to 1 shape
  // gives 68 by 34.
  root.write("user/DE.png", png_of(4, 2, {5, 5, 5, 255}));

  auto de = render_flag("de(nodeadkeys)", box, dirs);
  ASSERT_TRUE(de);
  EXPECT_EQ(de->width, 34);  // enlarged to the box height
  EXPECT_EQ(de->height, 34);
  EXPECT_EQ(at(*de, 17, 17), (Rgb{10, 20, 30}));

  auto xx = render_flag("xx", box, dirs);
  ASSERT_TRUE(xx);
  // 640 by 480 scaled to a height of 34 gives a width of 45.33, cut to 45.
  EXPECT_EQ(xx->width, 45);
  EXPECT_EQ(xx->height, 34);
  EXPECT_EQ(xx->pixels[3], 128);  // the file's own alpha stays

  auto upper = render_flag("DE", box, dirs);
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->width, 68);

  // With no user directory the system one is searched.
  auto system_only = render_flag("de", box, {.user = std::nullopt, .system = dirs.system});
  ASSERT_TRUE(system_only);
  EXPECT_EQ(at(*system_only, 1, 1), (Rgb{90, 90, 90}));
}

TEST(RenderFlag, FilesThatFallBackSilently) {
  TempDir root;
  const auto dirs = dirs_in(root);
  const FlagBox box = flag_box(96);
  // The painted flags serve as the reference: with no user directory and a missing system one, no
  // file can be found.
  const FlagImage painted_us = *render_flag("us", box, {.user = std::nullopt, .system = "/nonexistent"});
  const FlagImage painted_de = *render_flag("de", box, {.user = std::nullopt, .system = "/nonexistent"});

  root.write("user/us.png", "not a png at all");
  EXPECT_EQ(render_flag("us", box, dirs)->pixels, painted_us.pixels);
  root.write("user/jp.png", "");
  // A width of 51 shows the painted flag was used, as in the nl case below.
  EXPECT_EQ(render_flag("jp", box, dirs)->width, 51);
  // zz has no painted flag, so it gives nothing both without a file and, next, with one that has a
  // correct PNG signature but a broken body.
  EXPECT_FALSE(render_flag("zz", box, dirs));
  root.write("user/zz.png", "\x89PNG\r\n\x1a\n broken");
  EXPECT_FALSE(render_flag("zz", box, dirs));

  // A corrupt user file ends the search: the system file is not read.
  root.write("user/de.png", "corrupt");
  root.write("system/de.png", png_of(8, 8, {1, 2, 3, 255}));
  EXPECT_EQ(render_flag("de", box, dirs)->pixels, painted_de.pixels);

  // A directory of that name is passed over.
  std::filesystem::create_directories(dirs.user.value() / "fr.png");
  root.write("system/fr.png", png_of(8, 8, {7, 7, 7, 255}));
  EXPECT_EQ(at(*render_flag("fr", box, dirs), 0, 0), (Rgb{7, 7, 7}));

  // A PNG whose header claims a picture too large to decode.
  std::string huge = png_of(1, 1, {0, 0, 0, 255});
  const unsigned char big[] = {0x00, 0x01, 0x00, 0x00};  // 65536
  // In a PNG the width is at byte 16 and the height at byte 20, highest byte first, after the
  // signature and the first chunk's length and type.
  std::copy(big, big + 4, huge.begin() + 16);
  std::copy(big, big + 4, huge.begin() + 20);
  root.write("user/nl.png", huge);
  EXPECT_EQ(render_flag("nl", box, dirs)->width, 51);
}

TEST(RenderFlag, CodesNeverEscapeTheDirectory) {
  TempDir root;
  const auto dirs = dirs_in(root);
  // This file sits one level above the user directory, where "../secret" would lead if the code
  // were simply joined to the path.
  root.write("secret.png", png_of(8, 8, {9, 9, 9, 255}));
  root.write("user/ok_1-x.png", png_of(8, 8, {9, 9, 9, 255}));
  // Slashes, dots, spaces and the empty code are refused as a whole; "us." does not fall back to
  // the painted us flag. Letters, digits, '_' and '-' are accepted below.
  for (const std::string code : {"../secret", "..", "/etc/x", "a/b", "us.", "", "d e"}) {
    EXPECT_FALSE(is_flag_file_code(code)) << code;
    EXPECT_FALSE(render_flag(code, flag_box(96), dirs)) << code;
  }
  EXPECT_TRUE(is_flag_file_code("ok_1-x"));
  EXPECT_TRUE(render_flag("ok_1-x", flag_box(96), dirs));
}

TEST(FlagDirectories, FromTheEnvironment) {
  EXPECT_EQ(FlagDirs::from_env({.home = "/h", .xdg_config_home = {}, .xdg_data_home = "/d"}).user,
            std::filesystem::path("/d/quorKeyboardLayout"));
  // An empty data directory counts as unset, so the path is derived from the home directory. With
  // neither given there is no user directory, while the system one is fixed.
  EXPECT_EQ(FlagDirs::from_env({.home = "/h", .xdg_config_home = {}, .xdg_data_home = ""}).user,
            std::filesystem::path("/h/.local/share/quorKeyboardLayout"));
  const auto none = FlagDirs::from_env({});
  EXPECT_FALSE(none.user);
  EXPECT_EQ(none.system, std::filesystem::path("/usr/share/quorKeyboardLayout"));
}

}  // namespace
}  // namespace quor::keyboard
