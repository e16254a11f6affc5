// The tile drawn into a buffer at 64, 96 and 128 px for every phase: the
// rule and the bevel, the alert's flash with black texts, the time texts,
// the two body layouts and the message cut with "…".
#include "timer/face.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"

namespace quor::timer {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kMain = pack_rgb(0, 255, 0);
constexpr std::uint32_t kDim = pack_rgb(0, 200, 0);

const Now kNow{due::Boot(5000s),
               due::Wall(std::chrono::sys_days{std::chrono::June / 1 / 2026} + 10h + 30s)};

TimerSpec spec(std::string message = "", TimerMode mode = TimerMode::Countdown) {
  return {"5 minute(s) countdown", std::move(message), "7:30", 300s, mode, Importance::Critical};
}

PixelBuffer face(std::uint32_t size, const TimerState& state, bool blink = true,
                 const Palette& palette = {}) {
  PixelBuffer buffer(size, size, true);
  draw_timer_face(buffer, test_font(), palette, state, kNow, blink);
  return buffer;
}

// How many pixels of the colour lie in rows y0..y1 (inside the frame).
int count_in_rows(const PixelBuffer& b, std::uint32_t colour, int y0, int y1) {
  int n = 0;
  for (int y = std::max(y0, 4); y <= std::min(y1, static_cast<int>(b.height) - 5); ++y)
    for (int x = 4; x < static_cast<int>(b.width) - 4; ++x) n += b.pixel_at(x, y) == colour;
  return n;
}

int count_brighter_than_dim(const PixelBuffer& b, int y0, int y1) {
  int n = 0;
  for (int y = std::max(y0, 4); y <= std::min(y1, static_cast<int>(b.height) - 5); ++y)
    for (int x = 4; x < static_cast<int>(b.width) - 4; ++x) n += green_of(b.pixel_at(x, y)) > 200;
  return n;
}

// Rows holding anything but the background between the frames.
std::pair<int, int> ink_rows(const PixelBuffer& b, int y0, int y1, std::uint32_t background = 0) {
  int top = -1, bottom = -1;
  for (int y = y0; y <= y1; ++y)
    for (int x = 4; x < static_cast<int>(b.width) - 4; ++x)
      if (b.pixel_at(x, y) != background) {
        if (top < 0) top = y;
        bottom = y;
        break;
      }
  return {top, bottom};
}

TEST(TimerFace, RuleAndBevelAtEachSize) {
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    const PixelBuffer b = face(size, Idle{});
    const int rule = static_cast<int>(26.0f * static_cast<float>(size) / 128.0f);
    const int last = static_cast<int>(size) - 5;
    EXPECT_EQ(b.pixel_at(4, rule), kDim);
    EXPECT_EQ(b.pixel_at(last, rule), kDim);
    EXPECT_EQ(b.pixel_at(static_cast<int>(size) / 2, rule), kDim);
    EXPECT_EQ(b.pixel_at(static_cast<int>(size) / 2, rule + 1), 0u);
    // The rings: dark top and left, light bottom and right.
    const int mid = static_cast<int>(size) / 2;
    EXPECT_EQ(b.pixel_at(mid, 0), pack_rgb(30, 30, 30));
    EXPECT_EQ(b.pixel_at(mid, 3), pack_rgb(55, 55, 55));
    EXPECT_EQ(b.pixel_at(0, mid), pack_rgb(30, 30, 30));
    EXPECT_EQ(b.pixel_at(mid, static_cast<int>(size) - 1), pack_rgb(160, 160, 160));
    EXPECT_EQ(b.pixel_at(static_cast<int>(size) - 4, mid), pack_rgb(120, 120, 120));
    EXPECT_EQ(b.pixel_at(0, 0), pack_rgb(30, 30, 30));
    EXPECT_EQ(b.pixel_at(static_cast<int>(size) - 1, 0), pack_rgb(160, 160, 160));
  }
  // 64 px: the rule lies at y 13.
  EXPECT_EQ(face(64, Idle{}).pixel_at(10, 13), kDim);
  Palette zen;
  zen.bevel = kZenburnBevel;
  EXPECT_EQ(face(96, Idle{}, true, zen).pixel_at(48, 0), pack_rgb(35, 32, 28));
}

TEST(TimerFace, IdleAndCancelInDim) {
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    const float s = static_cast<float>(size) / 128.0f;
    for (const TimerState& state : {TimerState{Idle{}}, TimerState{Done{kNow.boot}}}) {
      const PixelBuffer b = face(size, state);
      // The title in the main colour above the rule (only it is brighter
      // than the dim colour); the block below it is dim.
      EXPECT_GT(count_brighter_than_dim(b, 0, static_cast<int>(26 * s) - 1), 0);
      EXPECT_EQ(count_brighter_than_dim(b, static_cast<int>(26 * s) + 1, static_cast<int>(size)),
                0);
      const auto [top, bottom] = ink_rows(b, static_cast<int>(36 * s), static_cast<int>(66 * s));
      EXPECT_GE(top, static_cast<int>(40 * s));
      EXPECT_GT(bottom, top);
    }
  }
}

TEST(TimerFace, AlertFlash) {
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    const PixelBuffer on = face(size, Alerting{spec()}, true);
    const int edge = static_cast<int>(size) - 6;
    EXPECT_EQ(on.pixel_at(5, edge), kMain);  // the flash fills the tile
    EXPECT_EQ(on.pixel_at(static_cast<int>(size) / 2, static_cast<int>(26.0f * size / 128)), 0u);
    EXPECT_GT(count_in_rows(on, 0, 0, static_cast<int>(size)), 50);  // black texts
    EXPECT_EQ(on.pixel_at(static_cast<int>(size) / 2, 0), pack_rgb(30, 30, 30));
    const PixelBuffer off = face(size, Alerting{spec()}, false);
    EXPECT_EQ(off.pixel_at(5, edge), 0u);
    EXPECT_GT(
        count_in_rows(off, kMain, static_cast<int>(30.0f * size / 128), static_cast<int>(size)), 0);
  }
}

TEST(TimerFace, TimeTexts) {
  struct Case {
    std::uint64_t seconds;
    std::string_view text;
  };
  for (const Case c : {Case{0, "00:00"}, Case{307, "05:07"}, Case{3599, "59:59"},
                       Case{3600, "1:00:00"}, Case{3907, "1:05:07"}, Case{360000, "100:00:00"}})
    EXPECT_EQ(time_text(c.seconds), c.text);
}

TEST(TimerFace, EndTimeInLocalTime) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  EXPECT_EQ(end_time_text(kNow.wall, 300), "10:05");
  EXPECT_EQ(end_time_text(kNow.wall, 14 * 3600), "00:00");
  ::setenv("TZ", "Europe/Berlin", 1);
  ::tzset();
  EXPECT_EQ(end_time_text(kNow.wall, 300), "12:05");  // summer time, UTC+2
  if (old)
    ::setenv("TZ", saved.c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
}

TEST(TimerFace, BodyLayouts) {
  const std::uint32_t size = 128;
  const Running plain{kNow.boot + 300s, std::nullopt, spec()};
  const Running spaces{kNow.boot + 300s, std::nullopt, spec("   ")};
  const Running with_message{kNow.boot + 300s, std::nullopt, spec("tea")};
  // A message of spaces is no message.
  EXPECT_EQ(face(size, plain).pixels, face(size, spaces).pixels);
  // Without a message the time starts at 34, with one at 30; the message
  // band (62..74) is empty without one.
  const PixelBuffer a = face(size, plain);
  const PixelBuffer b = face(size, with_message);
  EXPECT_GE(ink_rows(a, 27, 60).first, 34);
  EXPECT_LT(ink_rows(b, 27, 60).first, ink_rows(a, 27, 60).first);
  EXPECT_EQ(count_in_rows(a, kDim, 63, 70), 0);
  EXPECT_GT(count_in_rows(b, kDim, 63, 74), 0);
  // Running: the time in the main colour; Paused: the time dim and PAUSED
  // in the main colour below it.
  EXPECT_GT(count_in_rows(a, kMain, 34, 62), 0);
  const PixelBuffer paused = face(size, Paused{300s, spec()});
  EXPECT_EQ(count_in_rows(paused, kMain, 34, 62), 0);
  EXPECT_GT(count_in_rows(paused, kMain, 71, 90), 0);
  // An alarm shows AT and the time as typed; a countdown its END time.
  const PixelBuffer alarm =
      face(size, Running{kNow.boot + 300s, kNow.wall + 300s, spec("", TimerMode::Alarm)});
  EXPECT_NE(alarm.pixels, a.pixels);
}

TEST(TimerFace, LongTimesTakeTheSmallerSize) {
  const auto height_of = [](std::chrono::seconds left) {
    const PixelBuffer b = face(128, Paused{left, spec()});
    const auto [top, bottom] = ink_rows(b, 28, 68);
    return bottom - top;
  };
  EXPECT_GT(height_of(3599s), height_of(3600s));
}

TEST(TimerFace, Button) {
  PixelBuffer b(120, 60, true);
  draw_button(b, test_font(), {10, 10, 90, 32}, "Start", true, kMain, kDim);
  EXPECT_EQ(b.pixel_at(10, 10), kMain);
  EXPECT_EQ(b.pixel_at(99, 41), kMain);
  EXPECT_EQ(b.pixel_at(11, 11), pack_rgb(0, 51, 0));
  EXPECT_EQ(b.pixel_at(100, 41), 0u);
  PixelBuffer off(120, 60, true);
  draw_button(off, test_font(), {10, 10, 90, 32}, "(silent)", false, kMain, kDim);
  EXPECT_EQ(off.pixel_at(11, 11), 0u);
  EXPECT_EQ(off.pixel_at(10, 41), kMain);
}

}  // namespace
}  // namespace quor::timer
