// quorBattery's tile and popup pixels at the three classic sizes: the ring
// at several charges (empty, a quarter, a half, just below and at the full
// threshold), the signs, the separator, the percentage text, NO DATA and
// both bevels; the popup's title, separator and two columns.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "battery/face.hpp"
#include "battery/popup.hpp"
#include "runtime/draw.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::battery {
namespace {

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);
constexpr float kPi = 3.14159265f;

PowerStatus reading(std::optional<double> percent, ChargeState state = ChargeState::full,
                    StatusSource source = StatusSource::battery) {
  PowerStatus s;
  s.source = source;
  s.state = state;
  s.percent = percent;
  return s;
}

PixelBuffer face(std::uint32_t size, const PowerStatus& status, BatteryConfig config = {}) {
  PixelBuffer b(size, size, true);
  draw_battery_face(b, test_font(), config, status);
  return b;
}

struct Geometry {
  float d, cx, cy;
  explicit Geometry(std::uint32_t size)
      : d(static_cast<float>(size) / 128.0f), cx(static_cast<float>(size) / 2), cy(52 * d) {}
  // The pixel on the ring's middle circle at a clock angle (radians from 12
  // o'clock, clockwise).
  std::uint32_t ring(const PixelBuffer& b, float angle) const {
    const float r = 32 * d;
    return b.pixel_at(static_cast<std::int32_t>(cx + r * std::sin(angle)),
                      static_cast<std::int32_t>(cy - r * std::cos(angle)));
  }
};

// Whether any pixel of the rows y0..y1 (inside the bevel) has this colour.
bool has_colour(const PixelBuffer& b, std::int32_t y0, std::int32_t y1, std::uint32_t colour) {
  for (std::int32_t y = y0; y <= y1; ++y)
    for (std::int32_t x = 4; x < static_cast<std::int32_t>(b.width) - 4; ++x)
      if (b.pixel_at(x, y) == colour) return true;
  return false;
}

TEST(BatteryFace, RingAtSeveralCharges) {
  struct Case {
    double percent;
    // Lit at 1:30, 4:30, 7:30 and 10:30.
    bool lit[4];
  };
  const Case cases[] = {
      {0, {false, false, false, false}}, {25, {false, false, false, true}},
      {50, {false, false, true, true}},  {75, {false, true, true, true}},
      {99.9, {true, true, true, true}},  {99.96, {true, true, true, true}},
      {100, {true, true, true, true}},
  };
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    const Geometry g(size);
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << size << " px, " << c.percent << "%");
      const PixelBuffer b = face(size, reading(c.percent));
      for (int k = 0; k < 4; ++k)
        EXPECT_EQ(g.ring(b, kPi / 4 + static_cast<float>(k) * kPi / 2), c.lit[k] ? kMain : 0u)
            << "at " << 1.5 + 3 * k << " o'clock";
    }
  }
}

TEST(BatteryFace, EdgeAtTwelveOClock) {
  // At 65 px the centre column x 32 sits exactly at 12 o'clock (its centre
  // is x 32.5). 99.9% leaves an empty arc of 0.0063 rad there, which the
  // softened edge turns into a slightly dimmed pixel; from the full
  // threshold on, the ring is whole.
  const PixelBuffer below = face(65, reading(99.9));
  const PixelBuffer whole = face(65, reading(99.96));
  const std::uint32_t edge = below.pixel_at(32, 10);
  EXPECT_LT(green_of(edge), 255);
  EXPECT_GT(green_of(edge), 200);
  EXPECT_EQ(whole.pixel_at(32, 10), kMain);
  EXPECT_EQ(below.pixel_at(31, 10), kMain);  // just before 12 o'clock

  // At 128 px the ring is centred at (64, 52) with radii 24 and 40.
  const PixelBuffer at = face(128, reading(100));
  EXPECT_EQ(at.pixel_at(63, 20), kMain);
  EXPECT_EQ(at.pixel_at(64, 20), kMain);
  // Radii 24 and 40: nothing inside or outside the band.
  EXPECT_EQ(at.pixel_at(64, 52 - 22), 0u);
  EXPECT_EQ(at.pixel_at(64, 52 - 42), 0u);
  EXPECT_EQ(at.pixel_at(64 + 32, 52), kMain);
}

TEST(BatteryFace, SignsSeparatorAndText) {
  struct Case {
    ChargeState state;
    bool bar, plus;
  };
  const Case cases[] = {{ChargeState::charging, true, true},
                        {ChargeState::discharging, true, false},
                        {ChargeState::full, false, false},
                        {ChargeState::unknown, false, false}};
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    const Geometry g(size);
    const float l = std::max(14 * g.d, 3.0f);
    const auto cx = static_cast<std::int32_t>(g.cx);
    const auto cy = static_cast<std::int32_t>(std::round(g.cy));
    const auto left = static_cast<std::int32_t>(std::round(g.cx - l));
    const auto right = static_cast<std::int32_t>(std::round(g.cx + l));
    const auto top = static_cast<std::int32_t>(std::round(g.cy - l));
    const auto bottom = static_cast<std::int32_t>(std::round(g.cy + l));
    for (const auto& c : cases) {
      SCOPED_TRACE(::testing::Message() << size << " px, state " << static_cast<int>(c.state));
      const PixelBuffer b = face(size, reading(0, c.state));
      EXPECT_EQ(b.pixel_at(left, cy), c.bar ? kMain : 0u);
      EXPECT_EQ(b.pixel_at(right, cy), c.bar ? kMain : 0u);
      EXPECT_EQ(b.pixel_at(right + 1, cy), 0u);
      EXPECT_EQ(b.pixel_at(cx, top), c.plus ? kMain : 0u);
      EXPECT_EQ(b.pixel_at(cx, bottom), c.plus ? kMain : 0u);
      EXPECT_EQ(b.pixel_at(cx, top - 1), 0u);

      const auto row = static_cast<std::int32_t>(96 * g.d);
      const auto margin = static_cast<std::int32_t>(8 * g.d);
      EXPECT_EQ(b.pixel_at(margin, row), kDim);
      EXPECT_EQ(b.pixel_at(static_cast<std::int32_t>(size) - 1 - margin, row), kDim);
      EXPECT_NE(b.pixel_at(margin - 1, row), kDim);
      EXPECT_EQ(b.pixel_at(margin, row + 1), 0u);
    }
  }
  // 96 px, discharging: the minus bar spans x 38..59 and y 38..41.
  const PixelBuffer minus = face(96, reading(87, ChargeState::discharging));
  EXPECT_EQ(minus.pixel_at(38, 38), kMain);
  EXPECT_EQ(minus.pixel_at(59, 41), kMain);
  EXPECT_EQ(minus.pixel_at(37, 39), 0u);
  EXPECT_EQ(minus.pixel_at(48, 37), 0u);
  EXPECT_EQ(minus.pixel_at(48, 42), 0u);
}

TEST(BatteryFace, PercentTextCentredBelowTheSeparator) {
  for (const auto& [status, text] :
       {std::pair{reading(87), std::string("BAT 87%")},
        std::pair{reading(42.5, ChargeState::full, StatusSource::ups), std::string("UPS 43%")}}) {
    for (const std::uint32_t size : {64u, 96u, 128u}) {
      SCOPED_TRACE(::testing::Message() << size << " px, " << text);
      const Geometry g(size);
      const PixelBuffer b = face(size, status);
      // Exactly the text drawn on its own, centred, from y 102 d.
      PixelBuffer alone(size, size, true);
      const float w = text_width(test_font(), text, 16 * g.d);
      draw_text(alone, test_font(), text, kMain, 16 * g.d, g.cx - w / 2, 102 * g.d);
      int ink = 0, wrong = 0;
      for (std::int32_t y = static_cast<std::int32_t>(96 * g.d) + 1;
           y < static_cast<std::int32_t>(size) - 4; ++y)
        for (std::int32_t x = 4; x < static_cast<std::int32_t>(size) - 4; ++x) {
          ink += alone.pixel_at(x, y) != 0;
          wrong += b.pixel_at(x, y) != alone.pixel_at(x, y);
        }
      EXPECT_GT(ink, 20);
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(BatteryFace, NoDataAndBevels) {
  PowerStatus without_charge = reading(std::nullopt, ChargeState::charging);
  for (const PowerStatus& status : {error_status("no sysfs battery found"), without_charge}) {
    for (const std::uint32_t size : {64u, 96u, 128u}) {
      SCOPED_TRACE(size);
      const Geometry g(size);
      const PixelBuffer b = face(size, status);
      EXPECT_FALSE(
          has_colour(b, 4, static_cast<std::int32_t>(size) - 5, kMain));  // no ring, no sign
      EXPECT_FALSE(has_colour(b, static_cast<std::int32_t>(96 * g.d),
                              static_cast<std::int32_t>(96 * g.d), kDim) &&
                   b.pixel_at(static_cast<std::int32_t>(8 * g.d),
                              static_cast<std::int32_t>(96 * g.d)) == kDim);
      // "NO DATA" in the dim colour about the middle.
      const auto mid = static_cast<std::int32_t>(size / 2);
      EXPECT_TRUE(has_colour(b, mid - static_cast<std::int32_t>(10 * g.d),
                             mid + static_cast<std::int32_t>(6 * g.d), kDim));
      EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(30, 30, 30));
    }
  }
  BatteryConfig zenburn;
  zenburn.theme = "ZENBURN";
  zenburn.palette = resolve_palette(zenburn);
  const PixelBuffer z = face(96, reading(50), zenburn);
  EXPECT_EQ(z.pixel_at(0, 0), pack_rgb(35, 32, 28));
  EXPECT_EQ(z.pixel_at(95, 95), pack_rgb(160, 145, 125));
  zenburn.theme = "solarized";
  zenburn.palette = resolve_palette(zenburn);
  EXPECT_EQ(face(96, reading(50), zenburn).pixel_at(95, 95), pack_rgb(160, 160, 160));
}

TEST(BatteryPopupPixels, TitleSeparatorAndColumns) {
  PowerStatus s = reading(87, ChargeState::discharging);
  s.device = "BAT0";
  s.details = {{"Status", "Discharging"}, {"Charge", "87%"}};
  const auto size = battery_popup_size(test_font(), s);
  PixelBuffer b(size.width, size.height, false);
  draw_battery_popup(b, test_font(), s, kMain, kDim);
  const auto w = static_cast<std::int32_t>(b.width);
  EXPECT_EQ(b.pixel_at(12, 44), kDim);
  EXPECT_EQ(b.pixel_at(w - 13, 44), kDim);
  EXPECT_EQ(b.pixel_at(11, 44), 0u);
  EXPECT_EQ(b.pixel_at(w - 12, 44), 0u);
  const auto value_x =
      static_cast<std::int32_t>(12 + text_width(test_font(), "Manufacturer: ", 24));
  // Title and values in the main colour, labels in the dim one.
  auto columns = [&](std::int32_t y0, std::int32_t y1, std::int32_t x0, std::int32_t x1,
                     std::uint32_t colour) {
    for (std::int32_t y = y0; y < y1; ++y)
      for (std::int32_t x = x0; x < x1; ++x)
        if (b.pixel_at(x, y) == colour) return true;
    return false;
  };
  EXPECT_TRUE(columns(12, 40, 12, w, kMain));
  EXPECT_TRUE(columns(48, 76, 12, value_x, kDim));
  EXPECT_FALSE(columns(48, 76, 12, value_x, kMain));
  EXPECT_TRUE(columns(48, 76, value_x, w, kMain));
  EXPECT_TRUE(columns(76, 104, value_x, w, kMain));
  EXPECT_FALSE(columns(104, static_cast<std::int32_t>(b.height), 0, w, kMain));
}

}  // namespace
}  // namespace quor::battery
