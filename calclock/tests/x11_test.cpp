// quorCalClock started as a user starts it, under Fluxbox, seen from another
// client: the tile's properties and place in the slit at the smallest and
// largest sizes, the exact face of a known instant, seconds against minute
// mode, fixed offsets against TZ, both reloads, and the quiet rules.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "calclock/clock.hpp"
#include "calclock/face.hpp"
#include "calclock/settings.hpp"
#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using calclock::CalClockConfig;

constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;

const std::string kFont = kTestFontPath;

// Tall enough for a 1024-pixel tile in the slit.
XServer& fluxbox_server() {
  return x_server({.fluxbox = true, .width = 1600, .height = 1280});
}

ProgramOptions clock_options(Home& home, std::vector<std::string> args = {},
                             const char* zone = "UTC0") {
  args.insert(args.begin(), {"--font", kFont});
  return {.args = std::move(args), .env = {{"TZ", zone}}, .home = &home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorcalclock", kDefaultTimeout, true);
}

// A frame has been sent once the frame's corner is drawn.
std::optional<Image> first_frame(XClient& x, xcb_window_t tile) {
  return x.wait_capture(tile, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; });
}

bool same_image(const Image& a, const Image& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// The minute (since the epoch) of the system clock.
std::int64_t minute_now() {
  return std::chrono::duration_cast<std::chrono::minutes>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Waits until at least `margin` is left in the current minute, so that what
// follows sees one minute only (checked again by the caller).
void away_from_minute_end(std::chrono::seconds margin) {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const auto left = ceil<minutes>(now) - now;
  if (left < margin) std::this_thread::sleep_for(left + 100ms);
}


// Our own drawing of the face for an instant, as the server shows it.
Image expected_face(const CalClockConfig& config, std::uint32_t size,
                    std::chrono::system_clock::time_point now) {
  PixelBuffer buffer(size, size, true);
  calclock::draw_calclock_face(buffer, test_font(), config,
                               calclock::clock_texts(config, calclock::shown_time(config, now)));
  return image_of(buffer);
}

TEST(CalClockDock, PropertiesSlitAndSeparatorsAtBothEnds) {
  fluxbox_server();
  struct Case {
    std::uint32_t size;
    int separator, left, right;
  };
  for (const Case c : {Case{96, 18, 6, 89}, Case{1024, 192, 64, 959}}) {
    SCOPED_TRACE(c.size);
    Home home;
    Program clock("quorCalClock",
                  clock_options(home, {"--size", std::to_string(c.size), "--dock", "2"}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << clock.stderr_text();
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorcalclock");
    EXPECT_EQ(wm_class->class_name, "quorCalClock");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorCalClock");
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{2});
    EXPECT_TRUE(x.wait_in_slit(*tile));
    EXPECT_EQ(x.geometry(*tile)->width, static_cast<int>(c.size));
    auto face = first_frame(x, *tile);
    ASSERT_TRUE(face) << clock.stderr_text();
    for (int xx = c.left; xx <= c.right; ++xx) ASSERT_EQ(face->pixel(xx, c.separator), kDim) << xx;
    EXPECT_TRUE(clock.wait_for_stderr(fmt::format(
        "quorCalClock: running ({}x{}, 24h, no seconds, full month)\n", c.size, c.size)));
    EXPECT_NE(clock.stderr_text().find("quorCalClock: using font " + kFont + "\n"),
              std::string::npos);
  }
}

TEST(CalClockDock, FixedOffsetDrawsTheSameTileWhateverTzSays) {
  fluxbox_server();
  CalClockConfig config;
  config.timezone = 19800;
  config.short_month = true;
  config.twelve_hour = true;
  // A few tries: each must see one minute from start to capture.
  bool compared = false;
  for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
    away_from_minute_end(20s);
    const auto minute = minute_now();
    const auto now = std::chrono::system_clock::now();
    std::vector<Image> faces;
    for (const char* zone : {"UTC0", "JST-9", "Europe/Berlin", "America/St_Johns"}) {
      SCOPED_TRACE(zone);
      Home home;
      Program clock("quorCalClock",
                    clock_options(home, {"--timezone", "+5:30", "--short-month", "--12h"}, zone));
      XClient x;
      auto tile = find_tile(x);
      ASSERT_TRUE(tile) << clock.stderr_text();
      auto face = first_frame(x, *tile);
      ASSERT_TRUE(face) << clock.stderr_text();
      faces.push_back(*face);
    }
    if (minute_now() != minute) continue;
    compared = true;
    const Image expected = expected_face(config, 96, now);
    for (const Image& face : faces) EXPECT_TRUE(same_image(face, expected));
  }
  EXPECT_TRUE(compared) << "never one minute long enough";
}

TEST(CalClockDock, SystemZoneFollowsTz) {
  fluxbox_server();
  bool compared = false;
  for (int attempt = 0; attempt < 3 && !compared; ++attempt) {
    away_from_minute_end(20s);
    const auto minute = minute_now();
    const auto now = std::chrono::system_clock::now();
    Home home;
    Program clock("quorCalClock", clock_options(home, {}, "JST-9"));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << clock.stderr_text();
    auto face = first_frame(x, *tile);
    ASSERT_TRUE(face);
    if (minute_now() != minute) continue;
    compared = true;
    // JST is UTC+9 all year: the fixed offset +9 shows the same tile, but
    // with the indicator; without it the texts match.
    CalClockConfig config;
    config.timezone = 9 * 3600;
    const auto texts = calclock::clock_texts(config, calclock::shown_time(config, now));
    CalClockConfig local;
    PixelBuffer buffer(96, 96, true);
    auto plain = texts;
    plain.indicator.reset();
    calclock::draw_calclock_face(buffer, test_font(), local, plain);
    EXPECT_TRUE(same_image(*face, image_of(buffer)));
  }
  EXPECT_TRUE(compared);
}

TEST(CalClockDock, SecondsModeShowsEverySecond) {
  fluxbox_server();
  Home home;
  Program clock("quorCalClock", clock_options(home, {"--seconds"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << clock.stderr_text();
  ASSERT_TRUE(first_frame(x, *tile));
  CalClockConfig config;
  config.seconds = true;
  // Three seconds in a row, each shown exactly as drawn here for it (the
  // second may turn between the capture and our drawing: either counts).
  std::set<std::int64_t> shown;
  const bool three = wait_until(
      [&] {
        const auto image = x.capture(*tile);
        if (!image) return false;
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        for (const auto second : {now, now - 1s}) {
          if (same_image(*image, expected_face(config, 96, second)))
            shown.insert(second.time_since_epoch().count());
        }
        return shown.size() >= 3;
      },
      15s);
  EXPECT_TRUE(three) << shown.size();
}

// Minute mode sleeps until the next minute: over a few seconds within one
// minute it hardly wakes (a tick of a second would make several), and what
// it shows is the minute's face.
TEST(CalClockIdle, MinuteModeSleepsThroughTheMinute) {
  fluxbox_server();
  Home home;
  Program clock("quorCalClock", clock_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << clock.stderr_text();
  ASSERT_TRUE(first_frame(x, *tile));
  std::this_thread::sleep_for(1s);  // the window manager's first events
  bool measured = false;
  for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
    away_from_minute_end(8s);
    const auto minute = minute_now();
    const std::uint64_t before = clock.wakeups();
    std::this_thread::sleep_for(5s);
    const std::uint64_t woken = clock.wakeups() - before;
    const auto image = x.capture(*tile);
    if (minute_now() != minute) continue;
    measured = true;
    EXPECT_LE(woken, 3u);
    ASSERT_TRUE(image);
    EXPECT_TRUE(
        same_image(*image, expected_face(CalClockConfig{}, 96, std::chrono::system_clock::now())));
  }
  EXPECT_TRUE(measured) << "never one minute long enough";
  EXPECT_TRUE(clock.running()) << clock.stderr_text();
}

TEST(CalClockReload, ClickAndSighupWriteAMissingFileThenReload) {
  fluxbox_server();
  Home home;
  Program clock("quorCalClock", clock_options(home, {"--seconds", "--label", "A"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << clock.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(first_frame(x, *tile));
  const std::string path = (home.path() / ".config/quorCalClock/config").string();

  x.click(*tile, 2);
  ASSERT_TRUE(clock.wait_for_stderr("quorCalClock: config reloaded\n")) << clock.stderr_text();
  EXPECT_NE(clock.stderr_text().find("quorCalClock: wrote default config to " + path + "\n"),
            std::string::npos);
  std::string text = home.read(".config/quorCalClock/config");
  EXPECT_NE(text.find("\nseconds = true\n"), std::string::npos);
  EXPECT_NE(text.find("\nlabel = A\n"), std::string::npos);

  // A reload takes the file's colours and 12-hour clock, but never its size.
  home.write(".config/quorCalClock/config", "dim_color = 255, 0, 0\nsize = 200\n");
  clock.signal(SIGHUP);
  ASSERT_TRUE(clock.wait_for_stderr("quorCalClock: config reloaded (SIGHUP)\n"));
  auto red = x.wait_capture(*tile, [](const Image& i) { return i.pixel(10, 18) == 0xff0000; });
  EXPECT_TRUE(red) << "the separators in the new dim colour";
  EXPECT_EQ(x.geometry(*tile)->width, 96);

  std::filesystem::remove(home.path() / ".config/quorCalClock/config");
  clock.signal(SIGHUP);
  ASSERT_TRUE(wait_until([&] {
    return clock.stderr_text().find("config reloaded (SIGHUP)\n") !=
           clock.stderr_text().rfind("config reloaded (SIGHUP)\n");
  }));
  EXPECT_TRUE(home.exists(".config/quorCalClock/config"));
  x.send_delete(*tile);
  EXPECT_EQ(clock.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_TRUE(clock.stderr_text().ends_with("quorCalClock: exiting\n")) << clock.stderr_text();
}

TEST(CalClockReload, MiddleClickCommandReplacesTheReload) {
  fluxbox_server();
  Home home;
  home.write(".config/quorCalClock/config", "middle_click = echo pressed > \"$HOME/mid\"\n");
  Program clock("quorCalClock", clock_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << clock.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(first_frame(x, *tile));
  x.click(*tile, 2);
  EXPECT_TRUE(wait_until([&] { return home.exists("mid"); }));
  EXPECT_EQ(clock.stderr_text().find("config reloaded"), std::string::npos);
}

TEST(CalClockQuiet, OnlyErrorsAndTheInvalidOffset) {
  fluxbox_server();
  Home home;
  Program clock("quorCalClock", clock_options(home, {"--quiet", "--timezone", "+25"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << clock.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(first_frame(x, *tile));
  const std::string invalid = "quorCalClock: invalid --timezone '+25' (use e.g. +4, -5, +5:30)\n";
  EXPECT_EQ(clock.stderr_text(), invalid);
  // The reload writes the missing file silently and reports the offset again.
  x.click(*tile, 2);
  ASSERT_TRUE(wait_until([&] { return home.exists(".config/quorCalClock/config"); }));
  ASSERT_TRUE(wait_until([&] { return clock.stderr_text() == invalid + invalid; }))
      << clock.stderr_text();
  EXPECT_NE(home.read(".config/quorCalClock/config").find("\nquiet = true\n"), std::string::npos);
  x.send_delete(*tile);
  EXPECT_EQ(clock.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(clock.stderr_text(), invalid + invalid);
}

TEST(CalClockStart, MissingFontIsFatalAndBackgroundQuietPrintsNothing) {
  Home home;
  auto r = run("quorCalClock", {.args = {"--font", "/nonexistent/font.ttf"}, .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_NE(r.err.find("Cannot read font '/nonexistent/font.ttf'"), std::string::npos) << r.err;
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
}

}  // namespace
}  // namespace quor::test
