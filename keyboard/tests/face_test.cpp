// The tile: the flag's place, the label below it or alone, the dots, the
// separators and the frame, read back from the PixelBuffer.
#include "keyboard/face.hpp"

#include <gtest/gtest.h>

#include "runtime/tests/test_font.hpp"

namespace quor::keyboard {
namespace {

constexpr std::uint32_t kGreen = 0x00ff00;  // packed r | g << 8 | b << 16
constexpr std::uint32_t kDim = 0x00c800;

KeyboardConfig config_of(const std::vector<std::string>& specs) {
  KeyboardConfig c;
  c.layouts = build_layout_table(specs);
  c.palette = resolve_palette(c);
  return c;
}

std::vector<std::optional<FlagImage>> painted_flags(const KeyboardConfig& c, std::uint32_t size) {
  std::vector<std::optional<FlagImage>> flags;
  for (const auto& e : c.layouts)
    flags.push_back(render_flag(layout_spec_text(e), flag_box(size),
                                {.user = std::nullopt, .system = "/nonexistent"}));
  return flags;
}

bool ink_in_rows(const PixelBuffer& b, int y0, int y1, std::uint32_t colour) {
  for (int y = y0; y <= y1; ++y)
    for (int x = 4; x < static_cast<int>(b.width) - 4; ++x)
      if (b.pixel_at(x, y) == colour) return true;
  return false;
}

TEST(KeyboardFace, FlagLabelDotsAndSeparatorsAt96) {
  const auto config = config_of({"us", "us(dvorak)"});
  const auto flags = painted_flags(config, 96);
  PixelBuffer b(96, 96, true);
  draw_keyboard_face(b, test_font(), config, 1, flags);

  // The painted us flag (51 x 34) at columns 23..73 and rows 19..52: the
  // canton at its top left, a red stripe at its top right.
  EXPECT_EQ(b.pixel_at(23, 19), pack_rgb(0, 40, 104));
  EXPECT_EQ(b.pixel_at(73, 19), pack_rgb(191, 10, 48));
  EXPECT_EQ(b.pixel_at(22, 30), 0u);
  EXPECT_EQ(b.pixel_at(74, 30), 0u);
  EXPECT_EQ(b.pixel_at(48, 18), 0u);
  EXPECT_NE(b.pixel_at(48, 52), 0u);
  EXPECT_EQ(b.pixel_at(48, 53), 0u);

  for (const int row : {16, 66}) {
    EXPECT_EQ(b.pixel_at(6, row), kDim);
    EXPECT_EQ(b.pixel_at(89, row), kDim);
    EXPECT_EQ(b.pixel_at(5, row), 0u);
    EXPECT_EQ(b.pixel_at(90, row), 0u);
  }
  // The label "DVK" between the flag and the second separator; the header.
  bool label_ink = false;
  for (int y = 54; y < 66; ++y)
    for (int x = 30; x < 66; ++x) label_ink = label_ink || b.pixel_at(x, y) != 0;
  EXPECT_TRUE(label_ink);

  // Dots of radius 1 (a plus) at 45 and 51 on row 81; the current one lit.
  EXPECT_EQ(b.pixel_at(51, 81), kGreen);
  EXPECT_EQ(b.pixel_at(51, 80), kGreen);
  EXPECT_EQ(b.pixel_at(52, 81), kGreen);
  EXPECT_EQ(b.pixel_at(52, 80), 0u);
  EXPECT_EQ(b.pixel_at(45, 81), kDim);
  EXPECT_EQ(b.pixel_at(44, 81), kDim);

  // The grey frame: dark top-left, light bottom-right.
  EXPECT_EQ(b.pixel_at(0, 10), pack_rgb(30, 30, 30));
  EXPECT_EQ(b.pixel_at(3, 10), pack_rgb(55, 55, 55));
  EXPECT_EQ(b.pixel_at(95, 10), pack_rgb(160, 160, 160));
  EXPECT_EQ(b.pixel_at(95, 0), pack_rgb(160, 160, 160));
}

TEST(KeyboardFace, DotRows) {
  struct Case {
    std::uint32_t size;
    std::vector<std::string> specs;
    std::vector<int> centres;
    int row, radius;
  };
  const Case cases[] = {
      {96, {"us", "de", "fr"}, {42, 48, 54}, 81, 1},
      {128, {"us", "de", "fr"}, {56, 64, 72}, 108, 2},
      {96, {"us"}, {}, 81, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const auto config = config_of(c.specs);
    PixelBuffer b(c.size, c.size, true);
    draw_keyboard_face(b, test_font(), config, 0, painted_flags(config, c.size));
    for (std::size_t i = 0; i < c.centres.size(); ++i) {
      const int cx = c.centres[i];
      const std::uint32_t want = i == 0 ? kGreen : kDim;
      EXPECT_EQ(b.pixel_at(cx, c.row), want);
      EXPECT_EQ(b.pixel_at(cx + c.radius, c.row), want);
      EXPECT_EQ(b.pixel_at(cx, c.row - c.radius), want);
      EXPECT_EQ(b.pixel_at(cx + c.radius, c.row - c.radius), 0u);
      EXPECT_EQ(b.pixel_at(cx + 1, c.row - 1), c.radius == 1 ? 0u : want);
      EXPECT_EQ(b.pixel_at(cx + c.radius + 1, c.row), 0u);
    }
    if (c.centres.empty()) {
      EXPECT_FALSE(ink_in_rows(b, c.row - 2, c.row + 2, kGreen));
      EXPECT_FALSE(ink_in_rows(b, c.row - 2, c.row + 2, kDim));
    }
  }
}

TEST(KeyboardFace, LabelWithoutFlag) {
  EXPECT_EQ(label_px("DV", false, 0.75f), 31.5f);
  EXPECT_EQ(label_px("DVK", false, 0.75f), 27.0f);
  EXPECT_EQ(label_px("ABCD", false, 0.75f), 22.5f);
  EXPECT_EQ(label_px("ABCDE", false, 0.75f), 18.0f);
  EXPECT_EQ(label_px("ÄB", true, 1.0f), 14.0f);  // bytes, not characters
  EXPECT_EQ(label_px("", true, 1.0f), 16.0f);

  for (const bool empty_table : {false, true}) {
    KeyboardConfig config = config_of(empty_table ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"xx", "yy"});
    PixelBuffer b(96, 96, true);
    draw_keyboard_face(b, test_font(), config, 0, painted_flags(config, 96));
    // The large label's ink is centred between rows 18 and 64.5.
    int top = 96, bottom = -1;
    for (int y = 17; y < 66; ++y)
      for (int x = 4; x < 92; ++x)
        if (b.pixel_at(x, y) != 0 && b.pixel_at(x, y) != kDim) {
          top = std::min(top, y);
          bottom = std::max(bottom, y);
        }
    ASSERT_LE(top, bottom);
    EXPECT_NEAR((top + bottom + 1) / 2.0, (18 + 64.5) / 2, 1.5);
    EXPECT_EQ(ink_in_rows(b, 80, 82, kGreen), !empty_table);
  }
}

TEST(KeyboardFace, TransparentFlagPixelsAndZenburnFrame) {
  auto config = config_of({"us"});
  config.theme = "ZenBurn";
  config.palette = resolve_palette(config);
  FlagImage flag{.width = 2, .height = 1, .channels = 4, .pixels = {200, 100, 50, 0, 200, 100, 50, 128}};
  const std::vector<std::optional<FlagImage>> flags{flag};
  PixelBuffer b(96, 96, true);
  draw_keyboard_face(b, test_font(), config, 0, flags);
  // Placed at (48 - 1, 36 - 0): the clear pixel shows black, the half one
  // is mixed with black.
  EXPECT_EQ(b.pixel_at(47, 36), 0u);
  EXPECT_EQ(b.pixel_at(48, 36), pack_rgb(100, 50, 25));
  EXPECT_EQ(b.pixel_at(0, 10), pack_rgb(35, 32, 28));
  EXPECT_EQ(b.pixel_at(95, 10), pack_rgb(160, 145, 125));

  config.theme = "zenburn!";
  config.palette = resolve_palette(config);
  draw_keyboard_face(b, test_font(), config, 0, flags);
  EXPECT_EQ(b.pixel_at(0, 10), pack_rgb(30, 30, 30));
}

TEST(KeyboardFace, WideFlagStartsAtColumnZero) {
  const auto config = config_of({"us"});
  FlagImage flag{.width = 200, .height = 2, .channels = 4, .pixels = {}};
  for (int i = 0; i < 400; ++i) flag.pixels.insert(flag.pixels.end(), {9, 9, 9, 255});
  PixelBuffer b(96, 96, true);
  draw_keyboard_face(b, test_font(), config, 0, std::vector<std::optional<FlagImage>>{flag});
  EXPECT_EQ(b.pixel_at(50, 35), pack_rgb(9, 9, 9));
  // An index past the list shows "???" and no flag, never reading outside.
  draw_keyboard_face(b, test_font(), config, 5, std::vector<std::optional<FlagImage>>{flag});
  EXPECT_NE(b.pixel_at(50, 35), pack_rgb(9, 9, 9));
}

}  // namespace
}  // namespace quor::keyboard
