// quorWeather started as a user starts it, under Fluxbox, seen from another
// client: the tile's properties and place in the slit, the face with and
// without data.json and as the file changes, the popup, the two reloads,
// the quorData check, closing, and the command-line paths that end early.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"
#include "weather/popup.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

// The font every instance here draws with, so the popup's width is known.
const std::string kFont = kTestFontPath;
const std::string kDataJson = ".local/share/quorData/data.json";
const std::string kConfig = ".config/quorWeather/config";

XServer& fluxbox_server() {
  return x_server({.fluxbox = true, .width = 1600, .height = 1280});
}

// A pidof that finds quorData, so the hint does not mix into the output,
// unless a test installs its own.
void write_pidof(Home& home, bool found) {
  home.write("bin/pidof",
             std::string("#!/bin/sh\necho \"$@\" >> \"$HOME/pidof.log\"\nexit ") +
                 (found ? "0" : "1") + "\n",
             std::filesystem::perms::owner_all);
}

ProgramOptions weather_options(Home& home, std::vector<std::string> args = {}) {
  if (!home.exists("bin/pidof")) write_pidof(home, true);
  args.insert(args.begin(), {"--font", kFont});
  return {.args = std::move(args), .path_prepend = {home.path() / "bin"}, .home = &home};
}

std::string weather_json(double temperature, double humidity = 55, const char* code = "3") {
  return "{\"fetched_at\": \"2026-12-17T19:00:00Z\", \"sun\": {}, \"moon\": {},\n"
         " \"weather\": {\"temperature_c\": " +
         std::to_string(temperature) +
         ", \"apparent_temperature_c\": 19.2, \"weather_code\": " + code +
         ", \"humidity\": " + std::to_string(humidity) +
         ", \"wind_speed_kmh\": 12.4, \"wind_direction\": 200, \"pressure_hpa\": 1013.25,"
         " \"cloud_cover\": 75}}\n";
}

std::optional<xcb_window_t> find_tile(XClient& x) {
  return x.find_window("quorweather", kDefaultTimeout, true);
}

// Inside the frame, rows [y0, y1): how many pixels pass `hue`.
template <typename Hue>
int ink(const Image& image, int y0, int y1, Hue hue) {
  int count = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = 4; x < image.width - 4; ++x)
      if (hue(image.pixel(x, y))) ++count;
  return count;
}
// The main colour (brighter than the dim one can get), and any other
// non-black pixel.
bool main_green(std::uint32_t p) {
  return (p & 0xff00ff) == 0 && ((p >> 8) & 0xff) > 200;
}
bool any_ink(std::uint32_t p) {
  return p != 0;
}
bool magenta(std::uint32_t p) {
  return (p & 0x00ff00) == 0 && (p & 0xff0000) && (p & 0xff);
}

// The face once it has been sent (the bevel's corner is drawn) and passes
// `pred`.
template <typename Pred>
std::optional<Image> face_where(XClient& x, xcb_window_t tile, Pred pred) {
  return x.wait_capture(tile, [&](const Image& i) { return i.pixel(0, 0) == 0x1e1e1e && pred(i); });
}
// The °F line of a 96 tile in both mode lies in rows 10..32.
bool shows_temperature(const Image& i) {
  return ink(i, 10, 32, main_green) > 20;
}
bool shows_no_data(const Image& i) {
  return ink(i, 4, 92, any_ink) > 20 && ink(i, 4, 92, main_green) == 0;
}

TEST(WeatherDock, PropertiesSlitAndStartMessages) {
  fluxbox_server();
  Home home;
  home.write(kDataJson, weather_json(21.5));
  Program weather("quorWeather", weather_options(home, {"--dock", "3"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  const auto wm_class = x.wm_class(*tile);
  ASSERT_TRUE(wm_class);
  EXPECT_EQ(wm_class->instance, "quorweather");
  EXPECT_EQ(wm_class->class_name, "quorWeather");
  EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorWeather");
  EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
  EXPECT_TRUE(x.wait_in_slit(*tile));
  EXPECT_EQ(x.geometry(*tile)->width, 96);
  EXPECT_TRUE(weather.wait_for_stderr("quorWeather: running (96x96)\n"));
  EXPECT_EQ(weather.stderr_text(),
            "quorWeather: using font " + kFont + "\nquorWeather: running (96x96)\n");

  const auto face = face_where(x, *tile, shows_temperature);
  ASSERT_TRUE(face) << weather.stderr_text();
  EXPECT_EQ(ink(*face, 34, 50, main_green), 0) << "the °C line is dim";
  EXPECT_GT(ink(*face, 34, 50, any_ink), 20);
  EXPECT_EQ(face->pixel(6, 52), 0x00c800u) << "separator";
  EXPECT_EQ(face->pixel(89, 52), 0x00c800u);
  EXPECT_GT(ink(*face, 54, 92, main_green), 10) << "OVERCAST";
}

TEST(WeatherDock, FaceFollowsDataJson) {
  fluxbox_server();
  Home home;
  Program weather("quorWeather", weather_options(home, {"--size", "64"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  // 64 tile: °F line at rows 7..20.
  auto no_data = [](const Image& i) {
    return ink(i, 4, 60, any_ink) > 10 && ink(i, 4, 60, main_green) == 0;
  };
  auto temperature = [](const Image& i) { return ink(i, 7, 20, main_green) > 10; };
  ASSERT_TRUE(face_where(x, *tile, no_data)) << "no data.json yet";

  // Written while running: picked up within the 5-second look.
  home.write(kDataJson, weather_json(4));
  const auto first = face_where(x, *tile, temperature);
  ASSERT_TRUE(first) << weather.stderr_text();

  // A new temperature replaces the first.
  home.write(kDataJson, weather_json(-30));
  const auto second = face_where(
      x, *tile, [&](const Image& i) { return temperature(i) && i.pixels != first->pixels; });
  ASSERT_TRUE(second);

  // All members null (quorData's failed fetch): dashes, the separator stays.
  home.write(kDataJson,
             R"({"weather": {"temperature_c": null, "apparent_temperature_c": null,
                 "weather_code": 3.0}})");
  const auto dashes =
      face_where(x, *tile, [&](const Image& i) { return i.pixels != second->pixels; });
  ASSERT_TRUE(dashes);
  EXPECT_EQ(dashes->pixel(10, 35), 0x00c800u) << "separator of a record, not NO DATA";
  EXPECT_GT(ink(*dashes, 7, 20, main_green), 0) << "--°F";
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == "quorWeather" &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}
std::optional<Image> drawn_popup(XClient& x, xcb_window_t popup) {
  return x.wait_capture(popup, [](const Image& i) { return i.pixel(0, 0) == 0x1e1e1e; });
}

TEST(WeatherPopup, SizeSevenLinesAndClosing) {
  fluxbox_server();
  const std::uint32_t width = weather::weather_popup_width(test_font());
  ASSERT_EQ(width, std::max<std::uint32_t>(180, static_cast<std::uint32_t>(weather::laid_out_width(
                                                    test_font(), "Wind:    100 km/h NW", 24.0f)) +
                                                    32));
  Home home;
  home.write(kDataJson, weather_json(21.5));
  Program weather("quorWeather", weather_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  ASSERT_TRUE(face_where(x, *tile, shows_temperature));

  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << weather.stderr_text();
  const auto geometry = x.geometry(*popup);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, static_cast<int>(width));
  EXPECT_EQ(geometry->height, 320);
  auto shown = drawn_popup(x, *popup);
  ASSERT_TRUE(shown);
  for (const int top : {16, 88, 149, 185, 221, 257}) {
    SCOPED_TRACE(top);
    EXPECT_GT(ink(*shown, top, top + 30, main_green), 30);
  }
  EXPECT_EQ(ink(*shown, 52, 82, main_green), 0) << "the feels-like line is dim";
  EXPECT_GT(ink(*shown, 52, 82, any_ink), 30);
  EXPECT_EQ(shown->pixel(6, 134), 0x00c800u);
  EXPECT_EQ(shown->pixel(static_cast<int>(width) - 7, 134), 0x00c800u);

  // A new temperature redraws the open popup along with the face.
  home.write(kDataJson, weather_json(-12.5));
  const auto followed =
      x.wait_capture(*popup, [&](const Image& i) { return i.pixels != shown->pixels; });
  ASSERT_TRUE(followed) << weather.stderr_text();
  EXPECT_TRUE(x.viewable(*popup));
  EXPECT_EQ(followed->pixel(6, 134), 0x00c800u);

  // A close request to the popup only hides it; a second click on the tile
  // hides it too; the tile's close request ends the program.
  x.send_delete(*popup);
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
  EXPECT_TRUE(weather.running());
  x.click(*tile, 1);
  ASSERT_TRUE(find_popup(x, *tile));
  x.click(*tile, 1);
  EXPECT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
  x.click(*tile, 3);  // nothing configured: nothing happens
  x.send_delete(*tile);
  const auto status = weather.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_NE(weather.stderr_text().find("quorWeather: exiting\n"), std::string::npos);
}

TEST(WeatherPopup, NoDataLine) {
  fluxbox_server();
  Home home;
  Program weather("quorWeather", weather_options(home));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  ASSERT_TRUE(face_where(x, *tile, shows_no_data));
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << weather.stderr_text();
  auto shown = drawn_popup(x, *popup);
  ASSERT_TRUE(shown);
  EXPECT_GT(ink(*shown, 16, 46, any_ink), 20);
  EXPECT_EQ(ink(*shown, 4, 316, main_green), 0);
  EXPECT_EQ(ink(*shown, 50, 316, any_ink), 0);
}

TEST(WeatherReload, SighupWritesNothingTheMiddleClickWritesTheMissingFile) {
  fluxbox_server();
  Home home;
  home.write(kDataJson, weather_json(21.5));
  Program weather("quorWeather", weather_options(home, {"--label", "Home"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  ASSERT_TRUE(face_where(x, *tile, shows_temperature));

  weather.signal(SIGHUP);
  ASSERT_TRUE(weather.wait_for_stderr("quorWeather: config reloaded (SIGHUP)\n"))
      << weather.stderr_text();
  EXPECT_FALSE(home.exists(kConfig));
  EXPECT_EQ(weather.stderr_text().find("wrote default config"), std::string::npos);

  x.click(*tile, 2);
  ASSERT_TRUE(weather.wait_for_stderr("quorWeather: config reloaded\n")) << weather.stderr_text();
  const std::string path = (home.path() / kConfig).string();
  EXPECT_NE(weather.stderr_text().find("quorWeather: wrote default config to " + path + "\n"),
            std::string::npos)
      << weather.stderr_text();
  ASSERT_TRUE(home.exists(kConfig));
  EXPECT_NE(home.read(kConfig).find("\nlabel = Home\n"), std::string::npos)
      << "written from the running settings";

  // The new colour shows at the forced redraw; the command-line label wins
  // over the file's; the size in the file does not resize the tile.
  home.write(kConfig, "color = 255, 0, 255\nlabel = Attic\nsize = 128\nquiet = true\n");
  weather.signal(SIGHUP);
  const auto recoloured =
      face_where(x, *tile, [](const Image& i) { return ink(i, 10, 32, magenta) > 20; });
  ASSERT_TRUE(recoloured) << weather.stderr_text();
  EXPECT_EQ(x.geometry(*tile)->width, 96);
  // Quiet from the file hides the reload line and the exit line.
  x.send_delete(*tile);
  ASSERT_TRUE(weather.wait_exit());
  const std::string err = weather.stderr_text();
  EXPECT_EQ(err.find("config reloaded (SIGHUP)"), err.rfind("config reloaded (SIGHUP)"));
  EXPECT_EQ(err.find("exiting"), std::string::npos) << err;
}

TEST(WeatherReload, QuietHidesTheWrittenLineOfTheMiddleClick) {
  fluxbox_server();
  Home home;
  home.write(kDataJson, weather_json(21.5));
  Program weather("quorWeather", weather_options(home, {"--quiet"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  ASSERT_TRUE(face_where(x, *tile, shows_temperature));
  x.click(*tile, 2);
  ASSERT_TRUE(wait_until([&] { return home.exists(kConfig); })) << weather.stderr_text();
  x.send_delete(*tile);
  const auto status = weather.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  EXPECT_EQ(weather.stderr_text(), "");
}

TEST(WeatherReload, LabelFromTheCommandLineOutlivesTheReload) {
  fluxbox_server();
  // Same tile, label Home from the command line, and then the file's Attic
  // over a SIGHUP: the label rows must not change.
  Home home;
  home.write(kDataJson, weather_json(21.5));
  Program weather("quorWeather", weather_options(home, {"--label", "Home"}));
  XClient x;
  auto tile = find_tile(x);
  ASSERT_TRUE(tile) << weather.stderr_text();
  const auto before = face_where(x, *tile, shows_temperature);
  ASSERT_TRUE(before);
  home.write(kConfig, "label = Attic\ndim_color = 0, 0, 255\n");
  weather.signal(SIGHUP);
  // The dim colour changes (the reload happened); the label text does not.
  const auto after = face_where(x, *tile, [](const Image& i) {
    return ink(i, 79, 92, [](std::uint32_t p) { return (p & 0xff) != 0; }) > 5;
  });
  ASSERT_TRUE(after) << weather.stderr_text();
  // "(Home)" and "(Attic)" differ by a character, half of it on each side.
  auto columns = [](const Image& i) {
    std::pair<int, int> span{1 << 30, -1};
    for (int y = 79; y < 92; ++y)
      for (int x = 4; x < 92; ++x)
        if (i.pixel(x, y) != 0) span = {std::min(span.first, x), std::max(span.second, x)};
    return span;
  };
  const auto home_span = columns(*before);
  const auto after_span = columns(*after);
  EXPECT_NEAR(home_span.first, after_span.first, 1);
  EXPECT_NEAR(home_span.second, after_span.second, 1);
}

TEST(WeatherStart, QuorDataCheckRunsButQuietHidesTheHint) {
  fluxbox_server();
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "quiet" : "not quiet");
    Home home;
    write_pidof(home, false);
    Program weather("quorWeather", weather_options(home, quiet ? std::vector<std::string>{"--quiet"}
                                                               : std::vector<std::string>{}));
    XClient x;
    auto tile = find_tile(x);
    ASSERT_TRUE(tile) << weather.stderr_text();
    ASSERT_TRUE(face_where(x, *tile, shows_no_data));
    // The hint is written after the first frame, once pidof has ended.
    EXPECT_TRUE(wait_until([&] { return home.read("pidof.log") == "quorData\n"; }))
        << home.read("pidof.log");
    const std::string hint =
        "quorWeather: quorData not running -- start quorData for weather data\n";
    if (quiet)
      EXPECT_EQ(weather.stderr_text(), "");
    else
      EXPECT_TRUE(weather.wait_for_stderr(hint)) << weather.stderr_text();
  }
}

TEST(WeatherStart, BackgroundParentReportsTheChild) {
  fluxbox_server();
  Home home;
  Program parent("quorWeather", weather_options(home, {"--background"}));
  const auto status = parent.wait_exit();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);
  const std::string prefix = "quorWeather: backgrounded (pid ";
  const std::string err = parent.stderr_text();
  const auto at = err.find(prefix);
  ASSERT_NE(at, std::string::npos) << err;
  const pid_t child = std::stoi(err.substr(at + prefix.size()));
  ASSERT_GT(child, 0);
  // The child left the parent's process group: end it through its window,
  // or by its pid should that fail.
  XClient x;
  auto tile = find_tile(x);
  if (tile) {
    x.send_delete(*tile);
    EXPECT_TRUE(x.wait_gone(*tile));
  }
  EXPECT_TRUE(tile) << parent.stderr_text();
  EXPECT_TRUE(wait_until([&] { return ::kill(child, 0) != 0; })) << "the child ends on the close";
  ::kill(child, SIGKILL);
}

TEST(WeatherStart, UnreadableFontIsFatal) {
  Home home;
  const RunResult result =
      run("quorWeather", {.args = {"--font", "/nonexistent.ttf"}, .home = &home});
  EXPECT_EQ(result.status.code, 1);
  EXPECT_NE(result.err.find("Error: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("Cannot read font '/nonexistent.ttf'"), std::string::npos)
      << result.err;
}

TEST(WeatherCommandLine, HelpAndUnknownOptions) {
  Home home;
  home.write(kConfig, "quiet = true\n");
  struct Case {
    std::vector<std::string> args;
    int code;
    std::string err;
  };
  const std::string unknown = unknown_option_text("quorWeather", "--bogus");
  const Case cases[] = {
      {{"--bogus", "--help"}, 0, ""},
      {{"--bogus"}, 1, unknown},
      {{"--label", "--bogus", "--write-config", "--bogus", "--bogus"}, 1, unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const RunResult result = run("quorWeather", {.args = c.args, .home = &home});
    EXPECT_EQ(result.status.code, c.code);
    EXPECT_EQ(result.out, "");
    if (c.code == 0) {
      EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 49);
      EXPECT_TRUE(result.err.starts_with("quorWeather - Weather dockapp for the Fluxbox slit\n"));
      // The --label line has one space less before its text.
      EXPECT_NE(
          result.err.find(
              "\n  --label TEXT          Custom label drawn dim at the bottom (e.g. a city\n"),
          std::string::npos);
      EXPECT_NE(result.err.find("\n\nConfig options:\n"), std::string::npos);
      EXPECT_TRUE(result.err.ends_with("  background = true                  Run in background\n"));
    } else {
      EXPECT_EQ(result.err, c.err);
    }
  }
}

TEST(WeatherCommandLine, WriteConfigAndWizard) {
  Home home;
  // Defaults through --write-config with a flag after it: to the settings
  // path, with the flag applied.
  RunResult result = run("quorWeather", {.args = {"--write-config", "--quiet"}, .home = &home});
  const std::string path = (home.path() / kConfig).string();
  EXPECT_EQ(result.status.code, 0);
  EXPECT_EQ(result.err, "Config written to " + path + "\n");
  const std::string written = home.read(kConfig);
  EXPECT_TRUE(written.starts_with("# quorWeather configuration\n# See: quorWeather --help\n"));
  EXPECT_NE(written.find("\nquiet = true\n"), std::string::npos);
  EXPECT_TRUE(written.ends_with("\n# Run in the background\n# background = true\n"));

  // The wizard with piped answers, then yes to the overwrite; a relative
  // --write-config target lands in the working directory (HOME).
  result = run("quorWeather",
               {.args = {"--configure", "--write-config", "mine.conf", "--temp-display", "actual"},
                .home = &home,
                .stdin_text = "128\n/x.ttf\n300,1,1\n1, 2, 3\n\n\n\ny\n"});
  EXPECT_EQ(result.status.code, 0) << result.err;
  EXPECT_TRUE(
      result.err.starts_with("quorWeather: interactive configuration\n\n"
                             "Window size (64-1024) [96]: "
                             "Font path (Enter for auto-detect)"))
      << result.err;
  EXPECT_NE(result.err.find("Main color R,G,B [0, 255, 0]:   Invalid color, keeping current\n"),
            std::string::npos)
      << result.err;
  EXPECT_TRUE(result.err.ends_with("Run in the background? [y/N]: Config written to mine.conf\n"))
      << result.err;
  const std::string mine = home.read("mine.conf");
  for (const char* line : {"\nsize = 128\n", "\nfont = /x.ttf\n", "\ndim_color = 1, 2, 3\n",
                           "\ntemp_display = actual\n", "\nbackground = true\n"})
    EXPECT_NE(mine.find(line), std::string::npos) << line << mine;
  EXPECT_NE(mine.find("\n# color = 0, 255, 0\n"), std::string::npos);

  // Without HOME and XDG_CONFIG_HOME there is nowhere to write.
  result =
      run("quorWeather",
          {.args = {"--write-config"}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}, .home = &home});
  EXPECT_EQ(result.status.code, 101);
  EXPECT_EQ(result.err, "Cannot determine config path (HOME not set)\n");
}

}  // namespace
}  // namespace quor::test
