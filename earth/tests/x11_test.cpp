// quorEarth started as a user starts it, with a private HOME and data.json,
// seen from another client of the same X server: its tile in Fluxbox's slit,
// the pixels it shows for a known instant, its popup and its clicks.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/font.hpp"
#include "runtime/image.hpp"
#include "runtime/popup.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// 2026-06-21 12:00:00 UTC: the June solstice at noon in Greenwich. The
// program's clock starts there and runs on, so the first change of the
// minute comes a minute after start-up.
constexpr const char* kSolsticeNoon = "1782043200";
constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// Main colour red and dim colour blue, so every drawn pixel tells which one
// it belongs to.
constexpr const char* kColours = "color = 255, 0, 0\ndim_color = 0, 0, 255\n";
constexpr std::uint32_t kMain = 0xff0000;
constexpr std::uint32_t kDim = 0x0000ff;

constexpr const char* kSunDocument = R"({
  "fetched_at": "2026-06-21T04:00:00Z",
  "location": {"latitude": 51.5, "longitude": 0.0},
  "sun": {
    "rise": "06:55",
    "set": "17:18",
    "transit": "12:06",
    "civil_twilight_begin": "06:22",
    "civil_twilight_end": "17:51"
  }
})";

// Whether the hint about quorData shows depends on the machine's other
// processes (a quorData of another test); the start-up tests check it in a
// PID namespace of their own.
std::string without_hint(std::string text) {
  const std::string hint = "quorEarth: quorData not running -- start quorData for sun data\n";
  if (const auto at = text.find(hint); at != std::string::npos) text.erase(at, hint.size());
  return text;
}

XServer& fluxbox_server() {
  return x_server({.fluxbox = true, .width = 1600, .height = 1280});
}

// quorData's way of writing: a whole new file renamed over the old one.
void write_data(Home& home, std::string_view text) {
  home.write(".local/share/quorData/data.json.tmp", text);
  std::filesystem::rename(home.data_dir() / "quorData/data.json.tmp",
                          home.data_dir() / "quorData/data.json");
}

ProgramOptions earth_options(Home& home, std::vector<std::string> args = {}) {
  args.insert(args.end(), {"--font", kFont});
  return {.args = std::move(args),
          .env = {{"QUOR_EARTH_TEST_NOW", kSolsticeNoon}, {"TZ", "UTC"}},
          .home = &home};
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorearth", kDefaultTimeout, true);
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == "quorEarth" &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}

// Pixels of a rectangle (both ends included) drawn in a shade of exactly
// one of the two colours.
struct Ink {
  int main = 0;
  int dim = 0;
};
Ink ink(const Image& image, int x0, int y0, int x1, int y1) {
  Ink found;
  for (int y = y0; y <= y1; ++y) {
    for (int x = x0; x <= x1; ++x) {
      const auto p = image.pixel(x, y);
      if (p != 0 && (p & 0x00ffff) == 0) ++found.main;
      if (p != 0 && (p & 0xffff00) == 0) ++found.dim;
    }
  }
  return found;
}

// An Expose of the whole window, as the server sends when the window is
// uncovered; unlike clearing the window it leaves the shown frame in place.
void expose(XClient& x, xcb_window_t window) {
  xcb_expose_event_t event{};
  event.response_type = XCB_EXPOSE;
  event.window = window;
  event.width = 1;
  event.height = 1;
  event.count = 0;
  xcb_send_event(x.connection(), 0, window, XCB_EVENT_MASK_EXPOSURE,
                 reinterpret_cast<const char*>(&event));
  x.sync();
}

// Between two changes of the minute the tile redraws only on Expose: expose
// it and look again until the frame shows what is expected.
std::optional<Image> redrawn_until(XClient& x, xcb_window_t tile,
                                   const std::function<bool(const Image&)>& pred,
                                   std::chrono::milliseconds timeout = kDefaultTimeout) {
  std::optional<Image> seen;
  wait_until(
      [&] {
        expose(x, tile);
        auto image = x.capture(tile);
        if (image && pred(*image)) {
          seen = std::move(*image);
          return true;
        }
        return false;
      },
      timeout, 100ms);
  return seen;
}

// The sun-event line of a 96 tile without a label: rows 76 to 91 inside
// the frame.
Ink event_line(const Image& image) {
  return ink(image, 4, 76, 91, 91);
}
bool shows_no_data(const Image& image) {
  const auto line = event_line(image);
  return line.main == 0 && line.dim > 30;
}
bool shows_a_time(const Image& image) {
  return event_line(image).main > 30;
}

TEST(EarthDock, SitsInTheSlitWithItsWindowProperties) {
  fluxbox_server();
  struct Case {
    std::vector<std::string> args;
    int size;
    std::vector<std::uint32_t> slit;
  };
  const Case cases[] = {{{}, 96, {}}, {{"--size", "64", "--dock", "5"}, 64, {5}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    Home home;
    Program earth("quorEarth", earth_options(home, c.args));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << earth.stderr_text();
    EXPECT_TRUE(x.wait_in_slit(*tile));
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorearth");
    EXPECT_EQ(wm_class->class_name, "quorEarth");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorEarth");
    const auto at = x.geometry(*tile);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->width, c.size);
    EXPECT_EQ(at->height, c.size);
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), c.slit);

    ASSERT_TRUE(earth.wait_for_stderr("quorEarth: running ("));
    const std::string size = std::to_string(c.size);
    EXPECT_EQ(without_hint(earth.stderr_text()),
              "quorEarth: loaded earth texture (512x256)\n"
              "quorEarth: using font " +
                  std::string(kFont) + "\nquorEarth: running (" + size + "x" + size + ")\n");
  }
}

TEST(EarthDock, MapShadingAndTextRowsForAKnownInstant) {
  fluxbox_server();
  auto texture = load_image_file(std::string(std::getenv("QUOR_SOURCE_DIR")) + "/assets/earth.png");
  ASSERT_TRUE(texture) << texture.error().message;
  ASSERT_EQ(texture->channels, 3);
  const auto texel = [&](int q, int r) {
    const auto* p = &texture->pixels[(static_cast<std::size_t>(r) * 512 + q) * 3];
    return std::array<int, 3>{p[0], p[1], p[2]};
  };
  const auto rgb = [](std::array<int, 3> c) {
    return static_cast<std::uint32_t>(c[0] << 16 | c[1] << 8 | c[2]);
  };
  const auto night = [](std::array<int, 3> c) {
    for (auto& v : c) v = static_cast<int>(static_cast<float>(v) * 0.15f);
    return c;
  };

  Home home;
  home.write(".config/quorEarth/config", kColours);
  write_data(home, kSunDocument);
  Program earth("quorEarth", earth_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << earth.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  const auto image = redrawn_until(x, *tile, shows_a_time);
  ASSERT_TRUE(image) << earth.stderr_text();

  // On the equator (map row 35 of 71: texture row 126), noon at Greenwich
  // (map column 46 of 92: texture column 256) is day, longitude -172
  // (column 2: texture column 11) is night at 15 %.
  EXPECT_EQ(image->pixel(48, 37), rgb(texel(256, 126)));
  EXPECT_EQ(image->pixel(4, 37), rgb(night(texel(11, 126))));
  // The north pole has the midnight sun, the south pole the polar night.
  EXPECT_EQ(image->pixel(48, 4), rgb(texel(256, 7)));
  EXPECT_EQ(image->pixel(48, 72), rgb(night(texel(256, 252))));
  // Below the map: one black row, then the separator in the dim colour.
  EXPECT_EQ(image->pixel(48, 73), 0u);
  for (int x_sep = 6; x_sep <= 89; ++x_sep) EXPECT_EQ(image->pixel(x_sep, 74), kDim) << x_sep;
  EXPECT_EQ(image->pixel(5, 74), 0u);
  // At noon local time the next event is the sunset: the letter dim at the
  // left, the time in the main colour at the right.
  const auto letter = ink(*image, 4, 76, 20, 91);
  EXPECT_GT(letter.dim, 10);
  EXPECT_EQ(letter.main, 0);
  const auto time = ink(*image, 40, 76, 91, 91);
  EXPECT_GT(time.main, 30);
  EXPECT_EQ(time.dim, 0);
  EXPECT_GT(image->count(kMain), 5u);  // fully covered glyph pixels
}

TEST(EarthDock, LabelTakesRowsFromTheMap) {
  fluxbox_server();
  Home home;
  home.write(".config/quorEarth/config", std::string(kColours) + "label = Garden\n");
  write_data(home, kSunDocument);
  Program earth("quorEarth", earth_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << earth.stderr_text();
  const auto image =
      redrawn_until(x, *tile, [](const Image& i) { return i.pixel(48, 62) == kDim; });
  ASSERT_TRUE(image) << earth.stderr_text();
  EXPECT_NE(image->pixel(48, 60), 0u);
  EXPECT_EQ(image->pixel(48, 61), 0u);
  EXPECT_GT(ink(*image, 40, 64, 91, 79).main, 30);  // the time
  const auto label = ink(*image, 4, 80, 91, 91);
  EXPECT_GT(label.dim, 20);
  EXPECT_EQ(label.main, 0);
}

TEST(EarthDock, DataFileStatesAtStartUp) {
  fluxbox_server();
  struct Case {
    const char* name;
    std::optional<std::string> data;
    bool time_shown;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false},
      {"without sun", R"({"fetched_at": "x", "moon": {}})", false},
      {"with sun", kSunDocument, true},
      {"sun null: no times, but not NO DATA", R"({"sun": null})", true},
      {"garbage", "{\"sun\": {\"rise\": ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Home home;
    home.write(".config/quorEarth/config", kColours);
    if (c.data) write_data(home, *c.data);
    Program earth("quorEarth", earth_options(home));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << earth.stderr_text();
    // "--:--" is drawn in the main colour like a time.
    const auto image = redrawn_until(x, *tile, c.time_shown ? shows_a_time : shows_no_data);
    ASSERT_TRUE(image) << earth.stderr_text();
    if (!c.time_shown) {
      // "NO DATA" is centred.
      const int left = ink(*image, 4, 76, 47, 91).dim;
      const int right = ink(*image, 48, 76, 91, 91).dim;
      EXPECT_NEAR(left, right, (left + right) / 4);
    }
  }
}

TEST(EarthDock, DataFileRewrittenWhileRunningAndThenBroken) {
  fluxbox_server();
  Home home;
  home.write(".config/quorEarth/config", kColours);
  write_data(home, R"({"moon": {}})");
  Program earth("quorEarth", earth_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << earth.stderr_text();
  ASSERT_TRUE(redrawn_until(x, *tile, shows_no_data)) << earth.stderr_text();

  // The reader looks every 5 seconds and the loop ticks every half second;
  // the rest of the margin is for a loaded test machine.
  const auto written = Clock::now();
  write_data(home, kSunDocument);
  ASSERT_TRUE(redrawn_until(x, *tile, shows_a_time, 15s));
  EXPECT_LT(Clock::now() - written, 8s);

  // A broken rewrite keeps the last good times through the next looks.
  write_data(home, "not json");
  const auto broken = Clock::now();
  while (Clock::now() - broken < 6s) {
    const auto image = redrawn_until(x, *tile, [](const Image&) { return true; });
    ASSERT_TRUE(image);
    ASSERT_TRUE(shows_a_time(*image));
  }
  // So does a deleted file.
  std::filesystem::remove(home.data_dir() / "quorData/data.json");
  const auto deleted = Clock::now();
  while (Clock::now() - deleted < 6s) {
    const auto image = redrawn_until(x, *tile, [](const Image&) { return true; });
    ASSERT_TRUE(image);
    ASSERT_TRUE(shows_a_time(*image));
  }
  EXPECT_TRUE(earth.running());
}

TEST(EarthDock, DataFileSettingIsFixedAtStartUpAndTheOptionWins) {
  fluxbox_server();
  Home home;
  home.write("a.json", kSunDocument);
  home.write("c.json", R"({"moon": {}})");
  home.write(".config/quorEarth/config", std::string(kColours) + "data_file = ~/a.json\n");
  {
    Program earth("quorEarth",
                  earth_options(home, {"--data-file", (home.path() / "c.json").string()}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << earth.stderr_text();
    EXPECT_TRUE(redrawn_until(x, *tile, shows_no_data));
  }

  Program earth("quorEarth", earth_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << earth.stderr_text();
  ASSERT_TRUE(redrawn_until(x, *tile, shows_a_time));
  // A reload with another data_file leaves the reader on the first one.
  home.write(".config/quorEarth/config", std::string(kColours) + "data_file = ~/c.json\n");
  earth.signal(SIGHUP);
  ASSERT_TRUE(earth.wait_for_stderr("quorEarth: config reloaded (SIGHUP)\n"));
  home.write("a.json", R"({"weather": {}})");
  EXPECT_TRUE(redrawn_until(x, *tile, shows_no_data, 15s));
}

// The sun data and the colours in place, the clock started at `now` (before
// noon), no window manager.
ProgramOptions before_noon(Home& home, const XServer& server, const char* now) {
  home.write(".config/quorEarth/config", kColours);
  write_data(home, kSunDocument);
  auto options = earth_options(home);
  options.env["QUOR_EARTH_TEST_NOW"] = now;
  options.display = server.display();
  return options;
}

TEST(EarthPopup, OpenPopupFollowsTheChangeOfTheMinute) {
  XServer server({.fluxbox = false, .width = 1280, .height = 1024});
  XClient x(server.display());
  Home home;
  // Ten seconds before noon.
  const auto options = before_noon(home, server, "1782043190");
  const auto started = Clock::now();
  Program earth("quorEarth", options);
  auto tile = x.find_window("quorearth", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << earth.stderr_text();
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << earth.stderr_text();
  ASSERT_TRUE(x.wait_capture(*popup, [](const Image& i) { return i.count(kMain) > 0; }));

  // New data are read within seconds but shown only at the next redraw,
  // which nothing but the change of the minute brings here.
  write_data(home, R"({"moon": {}})");
  const auto no_data = x.wait_capture(
      *popup, [](const Image& i) { return i.count(kMain) == 0 && i.count(kDim) > 0; }, 30s);
  ASSERT_TRUE(no_data) << earth.stderr_text();
  EXPECT_GE(Clock::now() - started, 9s);
  // The tile changed with it.
  const auto face = x.capture(*tile);
  ASSERT_TRUE(face);
  EXPECT_TRUE(shows_no_data(*face));
}

// The face follows the minute as it turns, not up to a tick later. The
// program's clock starts on a whole second here, so its minute turns on a
// whole second of the real clock: the new face shows a moment after one.
// Data read before the minute show only at that redraw, which tells it.
TEST(EarthDock, TheFaceChangesAsTheMinuteTurns) {
  XServer server({.fluxbox = false, .width = 1280, .height = 1024});
  XClient x(server.display());
  Home home;
  // Eight seconds before noon: a data look (every 5 s) comes before it.
  Program earth("quorEarth", before_noon(home, server, "1782043192"));
  auto tile = x.find_window("quorearth", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << earth.stderr_text();
  ASSERT_TRUE(x.wait_capture(*tile, shows_a_time)) << earth.stderr_text();
  write_data(home, R"({"moon": {}})");

  std::optional<std::chrono::system_clock::time_point> changed;
  const auto deadline = Clock::now() + 30s;
  while (!changed && Clock::now() < deadline) {
    if (auto face = x.capture(*tile); face && shows_no_data(*face))
      changed = std::chrono::system_clock::now();
    else
      std::this_thread::sleep_for(2ms);
  }
  ASSERT_TRUE(changed) << earth.stderr_text();
  // 50 ms is the aim; the margin is for a loaded machine (a loop that woke
  // every 500 ms tick would be late by up to half a second).
  EXPECT_LT(changed->time_since_epoch() % 1s, 300ms);
}

TEST(EarthPopup, SizePlacementAndLines) {
  // No window manager: the popup stays where the program puts it.
  XServer server({.fluxbox = false, .width = 1280, .height = 1024});
  XClient x(server.display());
  Home home;
  home.write(".config/quorEarth/config", kColours);
  write_data(home, kSunDocument);
  auto options = earth_options(home);
  options.display = server.display();
  Program earth("quorEarth", options);
  auto tile = x.find_window("quorearth", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << earth.stderr_text();
  // Somewhere in the middle of the screen, so the popup goes above it.
  const std::uint32_t to[] = {600, 700};
  xcb_configure_window(x.connection(), *tile, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
  x.sync();

  // W = max(240, text width + 32) for the widest expected line at 24 px,
  // H = (W - 4) / 2 + 290.
  auto font = Font::parse(*read_font_file(kFont));
  ASSERT_TRUE(font);
  float widest = 0;
  for (const char* line : {"Twilight:    06:55", "Day Length:  10h 23m"}) {
    for (const auto& g : layout_text(*font, line, 24.0f)) {
      widest = std::max(widest, g.x + static_cast<float>(g.width));
    }
  }
  const int w = std::max(240, static_cast<int>(widest) + 32);
  const int h = (w - 4) / 2 + 290;

  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << earth.stderr_text();
  const auto at = x.geometry(*popup);
  const auto tile_at = x.geometry(*tile);
  ASSERT_TRUE(at && tile_at);
  EXPECT_EQ(at->width, w);
  EXPECT_EQ(at->height, h);
  const auto place = place_popup(
      {0, 0, 1280, 1024},
      {static_cast<std::int16_t>(tile_at->x), static_cast<std::int16_t>(tile_at->y),
       static_cast<std::uint16_t>(tile_at->width), static_cast<std::uint16_t>(tile_at->height)},
      static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));
  // geometry() is the inside corner; the border is 1 pixel.
  EXPECT_EQ(at->x - 1, place.x);
  EXPECT_EQ(at->y - 1, place.y);
  EXPECT_LT(at->y, tile_at->y);

  std::optional<Image> image;
  ASSERT_TRUE(wait_until([&] {
    auto captured = x.capture(*popup);
    if (!captured || captured->count(kMain) == 0) return false;
    image = std::move(*captured);
    return true;
  }));
  const int e = (w - 4) / 2 + 4;
  // The map above, its equator lit at Greenwich.
  EXPECT_NE(image->pixel(w / 2, 4 + (w - 4) / 4), 0u);
  // The two dim separators.
  const float y0 = static_cast<float>(e) + 21.6f;
  EXPECT_EQ(image->pixel(6, e + 7), kDim);
  EXPECT_EQ(image->pixel(w - 7, static_cast<int>(y0 + 118.8f)), kDim);
  // Six lines in the main colour.
  for (float top : {0.0f, 36.0f, 72.0f, 133.2f, 169.2f, 205.2f}) {
    const int y = static_cast<int>(y0 + top);
    EXPECT_GT(ink(*image, 4, y, w - 5, y + 27).main, 100) << top;
  }

  // A second left click closes it.
  x.click(*tile, 1);
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
}

TEST(EarthDock, MiddleClickAndSighupReload) {
  fluxbox_server();
  Home home;
  home.write(".config/quorEarth/config", kColours);
  write_data(home, kSunDocument);
  Program earth("quorEarth", earth_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << earth.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(redrawn_until(x, *tile, shows_a_time));

  // A label added to the file shows after a middle click.
  home.write(".config/quorEarth/config", std::string(kColours) + "label = Home\n");
  x.click(*tile, 2);
  ASSERT_TRUE(earth.wait_for_stderr("quorEarth: config reloaded\n"));
  EXPECT_TRUE(x.wait_capture(*tile, [](const Image& i) { return i.pixel(48, 62) == kDim; }));

  // SIGHUP with the file gone writes the running settings, then reloads.
  std::filesystem::remove(home.config_dir() / "quorEarth/config");
  earth.signal(SIGHUP);
  ASSERT_TRUE(earth.wait_for_stderr("quorEarth: config reloaded (SIGHUP)\n"));
  const std::string written = home.read(".config/quorEarth/config");
  EXPECT_NE(written.find("\nlabel = Home\n"), std::string::npos) << written;
  EXPECT_NE(written.find("\ncolor = 255, 0, 0\n"), std::string::npos) << written;
  EXPECT_NE(earth.stderr_text().find("quorEarth: wrote default config to " +
                                     (home.config_dir() / "quorEarth/config").string() + "\n"),
            std::string::npos);

  // A configured middle click runs its command instead.
  home.write(".config/quorEarth/config", std::string(kColours) + "middle_click = touch " +
                                             (home.path() / "clicked").string() + "\n");
  earth.signal(SIGHUP);
  ASSERT_TRUE(wait_until([&] {
    const auto text = earth.stderr_text();
    return text.find("(SIGHUP)") != text.rfind("(SIGHUP)");
  }));
  x.click(*tile, 2);
  EXPECT_TRUE(wait_until([&] { return home.exists("clicked"); }));
}

TEST(EarthDock, QuietKeepsOnlyTheWrittenConfigAndExitingLines) {
  fluxbox_server();
  Home home;
  home.write(".config/quorEarth/config", kColours);
  Program earth("quorEarth", earth_options(home, {"--quiet"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << earth.stderr_text();
  ASSERT_TRUE(redrawn_until(x, *tile, shows_no_data)) << earth.stderr_text();

  // Unlike the other dockapps, quorEarth tells of a settings file it wrote
  // at a reload even when quiet; the reload line itself stays quiet.
  const auto config = home.config_dir() / "quorEarth/config";
  std::filesystem::remove(config);
  earth.signal(SIGHUP);
  ASSERT_TRUE(earth.wait_for_stderr("quorEarth: wrote default config to " + config.string() + "\n"))
      << earth.stderr_text();
  EXPECT_NE(home.read(".config/quorEarth/config").find("\nquiet = true\n"), std::string::npos);

  x.send_delete(*tile);
  EXPECT_EQ(earth.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  // The goodbye is shown whatever quiet says; nothing else.
  EXPECT_EQ(without_hint(earth.stderr_text()),
            "quorEarth: wrote default config to " + config.string() + "\nquorEarth: exiting\n");
}

TEST(EarthCommandLine, UsageUnknownOptionAndFatalErrors) {
  const auto help = run("quorEarth", {.args = {"--size", "7", "--help"}});
  EXPECT_EQ(help.status, (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(help.out, "");
  EXPECT_EQ(help.err,
            "quorEarth - Day/night world map dockapp for the Fluxbox slit\n"
            "\n"
            "Usage: quorEarth [OPTIONS]\n"
            "\n"
            "Displays a flat world map with day/night terminator and\n"
            "sunrise/sunset times from quorData.\n"
            "\n"
            "Options:\n"
            "  --size SIZE            Window size in pixels, 64-1024 (default 96)\n"
            "  --font PATH            Path to a TTF/OTF font file\n"
            "  --latitude LAT         Latitude for sun data (override quorData)\n"
            "  --longitude LON        Longitude for sun data (override quorData)\n"
            "  --theme THEME          Color theme (e.g. zenburn)\n"
            "  --label TEXT          Custom label drawn dim below the sun-event line\n"
            "                         (e.g. a city name to tell instances apart)\n"
            "  --background           Run in background\n"
            "  --verbose              Show extra informational messages\n"
            "  --quiet                Suppress all non-error output\n"
            "  --write-config [PATH]  Write annotated config file and exit\n"
            "  --configure            Interactive configuration wizard\n"
            "  --config PATH          Load config from PATH (default:\n"
            "                         $XDG_CONFIG_HOME/quorEarth/config)\n"
            "  --data-file PATH       Read quorData's data.json from PATH (default:\n"
            "                         $XDG_DATA_HOME/quorData/data.json)\n"
            "  --dock N               Open in slit N under Ostrel (ignored elsewhere)\n"
            "  --help                 Show this help message\n"
            "\n"
            "The font is a single file with no fallback; characters it lacks are\n"
            "drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,\n"
            "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf\n"
            "  or /usr/share/fonts/droid/DroidSansFallback.ttf\n"
            "\n"
            "Config: ${XDG_CONFIG_HOME:-~/.config}/quorEarth/config\n"
            "Requires: quorData running for sun data\n");

  const auto unknown = run("quorEarth", {.args = {"--latitude", "1", "--colour", "red"}});
  EXPECT_EQ(unknown.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_EQ(unknown.err, unknown_option_text("quorEarth", "--colour"));

  // An explicit font that cannot be read stops start-up before any window.
  const auto no_font =
      run("quorEarth", {.args = {"--quiet", "--font", "/nonexistent.ttf"}, .display = ":9999"});
  EXPECT_EQ(no_font.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_NE(no_font.err.find("Error: \"Cannot read font '/nonexistent.ttf': "), std::string::npos)
      << no_font.err;
  // No X server to talk to.
  const auto no_x = run("quorEarth", {.args = {"--quiet"}, .display = ":9999"});
  EXPECT_EQ(no_x.status, (ExitStatus{.code = 1, .signal = 0}));
  EXPECT_TRUE(no_x.err.ends_with("\n") && no_x.err.find("Error: ") != std::string::npos)
      << no_x.err;
}

TEST(EarthCommandLine, WriteConfigWithOverrides) {
  Home home;
  const auto r = run("quorEarth", {.args = {"--write-config", "--label", "Oslo", "--latitude",
                                            "59.91", "--theme", "zenburn"},
                                   .home = &home});
  EXPECT_EQ(r.status, (ExitStatus{.code = 0, .signal = 0})) << r.err;
  const auto path = home.config_dir() / "quorEarth/config";
  EXPECT_EQ(r.err, "Config written to " + path.string() + "\n");
  // The file itself is checked byte for byte beside the settings table;
  // here, that the options reach it.
  const std::string text = home.read(".config/quorEarth/config");
  for (const char* line :
       {"\ntheme = zenburn\n", "\nlabel = Oslo\n", "\ncolor = 220, 193, 153\n",
        "\ndim_color = 180, 158, 125\n", "\nlatitude = 59.91\n", "\n# longitude = -74.0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
}

// The popup of the lowest of three tiles in the slit's column: above it
// lie the other tiles, so it opens beside the column, off every tile. It
// is asked to stay above ordinary windows, the layer of Fluxbox's slit,
// for when there is no room off the slit.
TEST(EarthPopup, OfTheLowestTileKeepsOffTheOthersAndAboveTheSlit) {
  fluxbox_server();
  std::vector<std::unique_ptr<Home>> homes;
  std::vector<std::unique_ptr<Program>> earths;
  for (int i = 0; i < 3; ++i) {
    auto& home = *homes.emplace_back(std::make_unique<Home>());
    home.write(".config/quorEarth/config", kColours);
    write_data(home, kSunDocument);
    earths.push_back(std::make_unique<Program>("quorEarth", earth_options(home)));
  }
  XClient x;
  std::vector<xcb_window_t> tiles;
  std::vector<Geometry> places;
  // The slit takes each tile in where the first one sits and lays the column
  // out afterwards: a click before that lands on whichever tile is there.
  const auto apart = [](const Geometry& a, const Geometry& b) {
    return a.x + a.width <= b.x || b.x + b.width <= a.x || a.y + a.height <= b.y ||
           b.y + b.height <= a.y;
  };
  ASSERT_TRUE(wait_until([&] {
    tiles = x.find_windows("quorearth");
    places.clear();
    for (xcb_window_t t : tiles) {
      const auto at = x.geometry(t);
      if (!at || !x.in_slit(t) || !x.viewable(t)) return false;
      places.push_back(*at);
    }
    if (places.size() != 3) return false;
    for (std::size_t i = 0; i < places.size(); ++i)
      for (std::size_t j = i + 1; j < places.size(); ++j)
        if (!apart(places[i], places[j])) return false;
    return true;
  })) << earths[0]->stderr_text();
  const auto lowest =
      static_cast<std::size_t>(std::ranges::max_element(places, {}, &Geometry::y) - places.begin());

  x.click(tiles[lowest], 1);
  const auto popup = find_popup(x, tiles[lowest]);
  ASSERT_TRUE(popup) << earths[lowest]->stderr_text();
  ASSERT_TRUE(x.wait_capture(*popup, [](const Image& i) { return i.count(kMain) > 0; }));
  std::optional<Geometry> frame;
  ASSERT_TRUE(wait_until([&] {
    frame = x.frame_rect(*popup);
    return frame && std::ranges::none_of(places, [&](const Geometry& p) { return meet(*frame, p); });
  })) << "frame " << frame->x << "," << frame->y << " " << frame->width << "x" << frame->height;
  const auto state = x.cardinals(*popup, "_NET_WM_STATE");
  EXPECT_NE(std::ranges::find(state, x.atom("_NET_WM_STATE_ABOVE")), state.end());
}

}  // namespace
}  // namespace quor::test
