#include "earth/face.hpp"

#include <gtest/gtest.h>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::earth {
namespace {

TEST(SunEvent, NextOfRiseAndSet) {
  const SunRecord day{"06:55", "17:18", "12:06", "06:22", "17:51"};
  SunRecord no_rise = day;
  no_rise.rise.reset();
  SunRecord no_set = day;
  no_set.set.reset();
  SunRecord bad_rise = day;
  bad_rise.rise = "sunrise";
  const SunRecord neither{std::nullopt, "--", "12:06", std::nullopt, std::nullopt};
  struct Case {
    const SunRecord& sun;
    int local_minutes;
    SunEvent shown;
  };
  const Case cases[] = {
      {day, 5 * 60, {"R", "06:55"}},
      {day, 6 * 60 + 54, {"R", "06:55"}},
      {day, 6 * 60 + 55, {"S", "17:18"}},
      {day, 12 * 60, {"S", "17:18"}},
      // After sunset the day's own sunrise again.
      {day, 17 * 60 + 18, {"R", "06:55"}},
      {day, 23 * 60, {"R", "06:55"}},
      {no_rise, 5 * 60, {"S", "17:18"}},
      {no_rise, 23 * 60, {"S", "17:18"}},
      {bad_rise, 5 * 60, {"S", "17:18"}},
      {no_set, 23 * 60, {"R", "06:55"}},
      {neither, 12 * 60, {"R", "--:--"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_sun_event(c.sun, c.local_minutes), c.shown) << c.local_minutes;
  }
}

// The face changes at the minutes of its own clock, which a test may start
// at a chosen instant: the wall-clock deadline is that clock's next minute,
// never one of the wall clock's own.
TEST(NextMinute, TheMinuteOfTheFacesClock) {
  using namespace std::chrono_literals;
  struct Case {
    due::Wall now;
    std::chrono::seconds offset;
    due::Wall expected;
  };
  const Case cases[] = {
      {due::Wall(1782043259950ms), 0s, due::Wall(1782043260s)},
      // Exactly on a minute: the next one, not now.
      {due::Wall(1782043260s), 0s, due::Wall(1782043320s)},
      // A face 25 s ahead turns its minute 25 s before the wall clock does.
      {due::Wall(1782043230s), 25s, due::Wall(1782043235s)},
      {due::Wall(1782043236s), 25s, due::Wall(1782043295s)},
      // A face set far back, before 1970.
      {due::Wall(1782043230s), -1782043320s, due::Wall(1782043260s)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(earth_next_minute(c.now, c.offset), c.expected)
        << c.now.time_since_epoch().count() << " " << c.offset.count();
  }
}

TEST(FaceLayout, ScalesWithTheTile) {
  struct Case {
    std::uint32_t size;
    bool label;
    std::uint32_t map_rows;
    int separator_y;
    int x0;
    int x1;
    float text_y;
    float text_px;
    float label_y;
    float label_px;
  };
  const Case cases[] = {
      {96, false, 71, 74, 6, 89, 77.0f, 13.5f, 92.0f, 9.75f},
      // A label takes 12 rows from the map of a 96 tile.
      {96, true, 59, 62, 6, 89, 65.0f, 13.5f, 80.0f, 9.75f},
      {128, false, 96, 100, 8, 119, 104.0f, 18.0f, 124.0f, 13.0f},
      {64, true, 38, 41, 4, 59, 43.0f, 9.0f, 53.0f, 6.5f},
      {1024, false, 796, 814, 64, 959, 846.0f, 144.0f, 1006.0f, 104.0f},
  };
  for (const auto& c : cases) {
    const auto l = face_layout(c.size, c.label);
    EXPECT_EQ(l.map_rows, c.map_rows) << c.size;
    EXPECT_EQ(l.separator_y, c.separator_y) << c.size;
    EXPECT_EQ(l.separator_x0, c.x0) << c.size;
    EXPECT_EQ(l.separator_x1, c.x1) << c.size;
    EXPECT_FLOAT_EQ(l.text_y, c.text_y) << c.size;
    EXPECT_FLOAT_EQ(l.text_px, c.text_px) << c.size;
    if (c.label) {
      EXPECT_FLOAT_EQ(l.label_y, c.label_y) << c.size;
      EXPECT_FLOAT_EQ(l.label_px, c.label_px) << c.size;
    }
  }
}

// Counts pixels in a rectangle that are ink of exactly one of two colours
// chosen on separate channels (red main, blue dim).
struct Ink {
  int main = 0;
  int dim = 0;
  int other = 0;
};
Ink ink(const PixelBuffer& b, int x0, int y0, int x1, int y1) {
  Ink found;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const auto p = b.pixel_at(x, y);
      if (p == 0) continue;
      if (green_of(p) == 0 && blue_of(p) == 0) {
        ++found.main;
      } else if (red_of(p) == 0 && green_of(p) == 0) {
        ++found.dim;
      } else {
        ++found.other;
      }
    }
  }
  return found;
}

class Renderers : public ::testing::Test {
 protected:
  Renderers() {
    texture_.texture_width = 512;
    texture_.texture_height = 256;
    texture_.texels.assign(512 * 256 * 3, 0);
    for (std::size_t i = 1; i < texture_.texels.size(); i += 3) texture_.texels[i] = 200;
  }
  EarthScene scene(std::optional<SunRecord> sun) const {
    // The sun over the middle of the map: the centre lit, both edges dark.
    return EarthScene{texture_,
                      {0.0, 0.0},
                      std::move(sun),
                      test_font(),
                      Palette{pack_rgb(255, 0, 0), pack_rgb(0, 0, 255)}};
  }
  EarthTexture texture_;  // pure green 200
  const SunRecord sun_{"06:55", "17:18", "12:06", "06:22", "17:51"};
};

TEST_F(Renderers, FaceWithSunEvent) {
  PixelBuffer face(96, 96, true);
  put_pixel(face, 50, 75, pack_rgb(9, 9, 9));  // stale content of the last frame
  draw_earth_face(face, scene(sun_), std::nullopt, 12 * 60);

  // Map: rows 2 to 72, lit in the middle, 15 % at the edges.
  EXPECT_EQ(face.pixel_at(48, 37), pack_rgb(0, 200, 0));
  EXPECT_EQ(face.pixel_at(4, 37), pack_rgb(0, 30, 0));
  EXPECT_NE(face.pixel_at(48, 2), 0u);
  EXPECT_NE(face.pixel_at(48, 72), 0u);
  EXPECT_EQ(face.pixel_at(48, 73), 0u);
  // The separator in the dim colour from x 6 to 89.
  for (int x = 6; x <= 89; ++x) EXPECT_EQ(face.pixel_at(x, 74), pack_rgb(0, 0, 255)) << x;
  EXPECT_EQ(face.pixel_at(5, 74), 0u);
  EXPECT_EQ(face.pixel_at(90, 74), 0u);
  EXPECT_EQ(face.pixel_at(50, 75), 0u);
  // "S" dim at the left, "17:18" in the main colour ending 6 px from the right.
  const auto letter = ink(face, 4, 76, 20, 91);
  EXPECT_GT(letter.dim, 10);
  EXPECT_EQ(letter.main, 0);
  const auto time = ink(face, 40, 76, 91, 91);
  EXPECT_GT(time.main, 30);
  EXPECT_EQ(time.dim, 0);
  EXPECT_EQ(ink(face, 90, 76, 91, 91).main, 0);
  // The frame.
  EXPECT_EQ(face.pixel_at(0, 50), kDefaultBevel.outer_top_left);
  EXPECT_EQ(face.pixel_at(95, 50), kDefaultBevel.outer_bottom_right);
}

TEST_F(Renderers, FaceWithoutDataAndWithLabel) {
  PixelBuffer face(96, 96, true);
  draw_earth_face(face, scene(std::nullopt), "Garden", 12 * 60);
  // The map loses 12 rows to the label; the separator moves up with it.
  EXPECT_NE(face.pixel_at(48, 60), 0u);
  EXPECT_EQ(face.pixel_at(48, 61), 0u);
  EXPECT_EQ(face.pixel_at(48, 62), pack_rgb(0, 0, 255));
  // "NO DATA" centred, dim, nothing in the main colour.
  const auto text = ink(face, 4, 63, 91, 79);
  EXPECT_GT(text.dim, 40);
  EXPECT_EQ(text.main, 0);
  const auto left = ink(face, 4, 63, 47, 79).dim;
  const auto right = ink(face, 48, 63, 91, 79).dim;
  EXPECT_NEAR(left, right, (left + right) / 4);
  // The label, dim, below it.
  const auto label = ink(face, 4, 80, 91, 91);
  EXPECT_GT(label.dim, 20);
  EXPECT_EQ(label.main, 0);
}

TEST_F(Renderers, FaceFrameFollowsTheTheme) {
  PixelBuffer face(64, 64, false);
  auto zen = scene(sun_);
  zen.palette.bevel = kZenburnBevel;
  draw_earth_face(face, zen, std::nullopt, 0);
  EXPECT_EQ(face.pixel_at(0, 30), kZenburnBevel.outer_top_left);
  EXPECT_EQ(face.pixel_at(63, 30), kZenburnBevel.outer_bottom_right);
  // The map keeps its own colours.
  EXPECT_EQ(face.pixel_at(32, 20), pack_rgb(0, 200, 0));
}

TEST(PopupSize, FitsTheWidestLine) {
  const auto size = earth_popup_size(test_font());
  // DejaVu Sans Mono: 20 characters at 24 px are about 289 px.
  const float widest = text_width(test_font(), "Day Length:  10h 23m", 24.0f);
  EXPECT_EQ(size.width, static_cast<std::uint32_t>(widest) + 32);
  EXPECT_GT(size.width, 300u);
  EXPECT_LT(size.width, 340u);
  EXPECT_EQ(size.height, (size.width - 4) / 2 + 290);
}

TEST_F(Renderers, PopupLinesAndSeparators) {
  const auto size = earth_popup_size(test_font());
  PixelBuffer popup(size.width, size.height, true);
  draw_earth_popup(popup, scene(sun_));
  const int w = static_cast<int>(size.width);
  const int rows = (w - 4) / 2;
  const int e = rows + 4;
  // The map keeps the texture's 2 : 1 shape below the 4-pixel frame.
  EXPECT_EQ(popup.pixel_at(w / 2, 4 + rows / 2), pack_rgb(0, 200, 0));
  EXPECT_NE(popup.pixel_at(w / 2, 4), 0u);
  EXPECT_NE(popup.pixel_at(w / 2, e - 1), 0u);
  EXPECT_EQ(popup.pixel_at(w / 2, e), 0u);
  // Two separators, dim, from x 6 to w - 7.
  const float y0 = static_cast<float>(e) + 21.6f;
  for (int y : {e + 7, static_cast<int>(y0 + 118.8f)}) {
    EXPECT_EQ(popup.pixel_at(6, y), pack_rgb(0, 0, 255)) << y;
    EXPECT_EQ(popup.pixel_at(w - 7, y), pack_rgb(0, 0, 255)) << y;
    EXPECT_EQ(popup.pixel_at(5, y), 0u) << y;
    EXPECT_EQ(popup.pixel_at(w - 6, y), 0u) << y;
  }
  // Six lines of text in the main colour, each in its own band.
  for (float top : {0.0f, 36.0f, 72.0f, 133.2f, 169.2f, 205.2f}) {
    const int y = static_cast<int>(y0 + top);
    const auto line = ink(popup, 4, y, w - 5, y + 27);
    EXPECT_GT(line.main, 100) << top;
    EXPECT_EQ(line.dim, 0) << top;
  }
  EXPECT_EQ(
      ink(popup, 4, static_cast<int>(y0 + 236), w - 5, static_cast<int>(size.height) - 5).main, 0);
}

TEST_F(Renderers, PopupLinesLineUpAndShowDayLength) {
  // The same popup drawn with lines of known text side by side with the
  // renderer's: equal pixels mean equal texts at equal places.
  const auto size = earth_popup_size(test_font());
  PixelBuffer popup(size.width, size.height, true);
  SunRecord partial = sun_;
  partial.transit.reset();
  partial.set = "05:10";
  draw_earth_popup(popup, scene(partial));

  PixelBuffer expected(size.width, size.height, true);
  const float y0 = static_cast<float>((size.width - 4) / 2 + 4) + 21.6f;
  const std::pair<const char*, float> lines[] = {
      {"Rise:        06:55", 0.0f},   {"Set:         05:10", 36.0f},
      {"Transit:     --:--", 72.0f},  {"Twilight:    06:22", 133.2f},
      {"Dusk:        17:51", 169.2f}, {"Day Length:  22h 15m", 205.2f},
  };
  for (const auto& [text, top] : lines) {
    blend_text_at(expected, test_font(), text, pack_rgb(255, 0, 0), 24.0f, 16.0f, y0 + top);
  }
  const int w = static_cast<int>(size.width);
  for (const auto& [text, top] : lines) {
    const int y = static_cast<int>(y0 + top);
    for (int yy = y; yy < y + 28; ++yy) {
      for (int x = 8; x < w - 8; ++x) {
        ASSERT_EQ(popup.pixel_at(x, yy), expected.pixel_at(x, yy))
            << text << " at " << x << "," << yy;
      }
    }
  }
}

TEST_F(Renderers, PopupWithoutData) {
  PixelBuffer popup(240, 408, true);
  draw_earth_popup(popup, scene(std::nullopt));
  const int e = (240 - 4) / 2 + 4;
  const float y0 = static_cast<float>(e) + 21.6f;
  EXPECT_EQ(popup.pixel_at(6, e + 7), pack_rgb(0, 0, 255));
  const auto no_data = ink(popup, 4, static_cast<int>(y0), 235, static_cast<int>(y0) + 27);
  EXPECT_GT(no_data.dim, 50);
  EXPECT_EQ(no_data.main, 0);
  // Nothing else but the frame: no second separator, no further lines.
  EXPECT_EQ(ink(popup, 4, static_cast<int>(y0) + 29, 235, 403).dim, 0);
  EXPECT_EQ(popup.pixel_at(0, 200), kDefaultBevel.outer_top_left);
}

}  // namespace
}  // namespace quor::earth
