// quorBattery started as a user starts it, under Fluxbox, over a fixture
// battery bind-mounted on /sys/class/power_supply in a private mount
// namespace (or a stand-in upsc on PATH), seen from another client: the
// tile's properties, its place in the slit and its exact pixels, a changed
// reading redrawn, the popup beside the tile and every way of closing it, a
// hanging upsc leaving the tile answering, and the reloads.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "battery/face.hpp"
#include "battery/popup.hpp"
#include "battery/sysfs.hpp"
#include "battery/tests/power_supply_mount.hpp"
#include "battery/tests/stand_in_upsc.hpp"
#include "battery/ups.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/x11.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;
using battery::test::over_power_supply;
using battery::test::StandInUpsc;

constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;
constexpr ExitStatus kOk{.code = 0, .signal = 0};

XServer& fluxbox_server() {
  return x_server({.fluxbox = true});
}

// A battery at 87 %, discharging, in the layout of the kernel's class.
class FixtureBattery {
 public:
  FixtureBattery() {
    const std::pair<const char*, const char*> files[] = {
        {"type", "Battery\n"},         {"capacity", "87\n"},          {"status", "Discharging\n"},
        {"energy_now", "43500000\n"},  {"energy_full", "50000000\n"}, {"power_now", "9100000\n"},
        {"voltage_now", "12100000\n"}, {"model_name", "Fixture 1\n"}, {"manufacturer", "Quor\n"}};
    for (const auto& [file, text] : files) dir_.write(std::string("BAT0/") + file, text);
  }
  const std::filesystem::path& dir() const { return dir_.path(); }
  void set(const char* file, std::string_view text) {
    dir_.write(std::string("BAT0/") + file, text);
  }
  battery::PowerStatus reading() const { return battery::read_sysfs_status(std::nullopt, dir()); }

 private:
  TempDir dir_{"quor-power"};
};

ProgramOptions options(Home& home, const battery::test::MountedStart& start) {
  return {.args = start.args, .home = &home};
}

std::vector<std::string> with_font(std::vector<std::string> args) {
  args.insert(args.begin(), {"--font", kTestFontPath});
  return args;
}

std::uint32_t rgb_of(std::uint32_t packed) {
  return std::uint32_t{red_of(packed)} << 16 | std::uint32_t{green_of(packed)} << 8 |
         blue_of(packed);
}

// Whether the captured rows above `rows` are exactly the buffer's.
bool same_pixels(const Image& image, const PixelBuffer& expected, int rows) {
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.pixel(x, y) != rgb_of(expected.pixel_at(x, y))) return false;
  return true;
}

// Whether the captured tile is exactly the face drawn for this reading.
bool shows(const Image& image, const battery::PowerStatus& status,
           const battery::BatteryConfig& config = {}) {
  const auto size = static_cast<std::uint32_t>(image.width);
  PixelBuffer expected(size, size, true);
  battery::draw_battery_face(expected, test_font(), config, status);
  return same_pixels(image, expected, image.height);
}

// Whether the captured popup is exactly the one drawn for this reading,
// down to its last row of text: a popup that ends at the monitor's bottom
// has its border and its last row just below it.
bool shows_popup(const Image& image, const battery::PowerStatus& status) {
  const battery::BatteryConfig config;
  PixelBuffer expected(static_cast<std::uint32_t>(image.width),
                       static_cast<std::uint32_t>(image.height), true);
  battery::draw_battery_popup(expected, test_font(), status, config.palette.color,
                              config.palette.dim);
  return same_pixels(image, expected, image.height - 1);
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile,
                                       std::chrono::milliseconds timeout = kDefaultTimeout) {
  return x.find_window_if(
      [&](xcb_window_t w) {
        return w != tile && x.string_property(w, "WM_NAME") == "quorBattery" &&
               x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} &&
               x.viewable(w);
      },
      timeout);
}

TEST(BatteryDock, PropertiesSlitAndExactPixels) {
  fluxbox_server();
  FixtureBattery battery;
  for (const std::uint32_t size : {64u, 128u}) {
    SCOPED_TRACE(size);
    Home home;
    std::vector<std::string> args{"--size", std::to_string(size), "--dock", "3", "--verbose"};
    // The second start names the battery as a shell completes it.
    if (size == 128) args.insert(args.end(), {"--battery", "BAT0/"});
    Program program("/usr/bin/unshare",
                    options(home, over_power_supply(battery.dir(), with_font(std::move(args)))));
    XClient x;
    auto tile = x.find_window("quorbattery", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << program.stderr_text();
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorbattery");
    EXPECT_EQ(wm_class->class_name, "quorBattery");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorBattery");
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
    EXPECT_TRUE(x.wait_in_slit(*tile));
    EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return shows(i, battery.reading()); }))
        << program.stderr_text();
    EXPECT_NE(program.stderr_text().find("quorBattery: using sysfs battery 'BAT0'\n"
                                         "quorBattery: running (" +
                                         std::to_string(size) + "x" + std::to_string(size) + ")\n"),
              std::string::npos)
        << program.stderr_text();
  }
}

TEST(BatteryDock, AChangedReadingIsDrawnAndAnUnchangedOneIsNot) {
  fluxbox_server();
  FixtureBattery battery;
  Home home;
  Program program("/usr/bin/unshare",
                  options(home, over_power_supply(battery.dir(), with_font({"--interval", "1"}))));
  XClient x;
  auto tile = x.find_window("quorbattery", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << program.stderr_text();
  ASSERT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return shows(i, battery.reading()); }));

  battery.set("capacity", "42\n");
  battery.set("status", "Charging\n");
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return shows(i, battery.reading()); }))
      << program.stderr_text();
  battery.set("capacity", "\xff\xfe");  // unreadable: no charge, NO DATA
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return shows(i, battery.reading()); }));

  // The open popup follows a change of a row alone (the tile shows none).
  battery.set("capacity", "87\n");
  x.click(*tile, 1);
  const auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << program.stderr_text();
  EXPECT_TRUE(
      x.wait_capture(*popup, [&](const Image& i) { return shows_popup(i, battery.reading()); }));
  battery.set("voltage_now", "11900000\n");
  EXPECT_TRUE(x.wait_capture(*popup, [&](const Image& i) {
    return shows_popup(i, battery.reading());
  })) << program.stderr_text();
  EXPECT_TRUE(program.running());
}

TEST(BatteryDock, PopupBesideTheTileAndItsClosingPaths) {
  fluxbox_server();
  FixtureBattery battery;
  Home home;
  Program program(
      "/usr/bin/unshare",
      options(home, over_power_supply(battery.dir(), with_font({"--interval", "3600"}))));
  XClient x;
  auto tile = x.find_window("quorbattery", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << program.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  const auto tile_at = x.geometry(*tile);
  ASSERT_TRUE(tile_at);

  // The popup reads anew: the tile follows the fresh reading.
  battery.set("capacity", "55\n");
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << program.stderr_text();
  EXPECT_EQ(x.cardinals(*popup, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
  const auto size = battery::battery_popup_size(test_font(), battery.reading());
  const auto at = x.geometry(*popup);
  ASSERT_TRUE(at);
  EXPECT_EQ(at->width, static_cast<int>(size.width));
  EXPECT_EQ(at->height, static_cast<int>(size.height));
  // The slit is at the right edge: the popup opens left of the tile.
  EXPECT_LE(at->x + at->width, tile_at->x - 3);
  EXPECT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return shows(i, battery.reading()); }));

  auto shown = x.wait_capture(*popup, [&](const Image& i) {
    return i.pixel(12, 44) == kDim && i.pixel(at->width - 13, 44) == kDim;
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->pixel(11, 44), 0u);

  x.click(*popup, 1);
  EXPECT_TRUE(x.wait_gone(*popup));
  x.click(*tile, 1);
  popup = find_popup(x, *tile);
  ASSERT_TRUE(popup);
  x.click(*tile, 1);
  EXPECT_TRUE(x.wait_gone(*popup));

  x.click(*tile, 1);
  popup = find_popup(x, *tile);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(x.wait_focused(*popup));
  ASSERT_TRUE(x.key(*popup, kKeyEscape));
  EXPECT_TRUE(x.wait_gone(*popup));

  x.click(*tile, 1);
  popup = find_popup(x, *tile);
  ASSERT_TRUE(popup);
  ASSERT_TRUE(x.wait_focused(*popup));
  x.focus(x.root());
  EXPECT_TRUE(x.wait_gone(*popup));

  x.click(*tile, 1);
  popup = find_popup(x, *tile);
  ASSERT_TRUE(popup);
  x.send_delete(*popup);
  EXPECT_TRUE(x.wait_gone(*popup));
  EXPECT_TRUE(program.running());

  // Each opening is a new window.
  x.click(*tile, 1);
  auto fresh = find_popup(x, *tile);
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *popup);

  x.send_delete(*tile);
  EXPECT_EQ(program.wait_exit(), kOk);
  EXPECT_TRUE(program.stderr_text().ends_with("quorBattery: exiting\n")) << program.stderr_text();
}

TEST(BatteryDock, UpsReadingsAndAHangingUpsc) {
  fluxbox_server();
  StandInUpsc upsc;
  const char* listing = "battery.charge: 64\nups.status: OL CHRG\nups.model: Fixture\n";
  upsc.set_listing(listing);
  Home home;
  TempDir empty("quor-power");
  auto start = over_power_supply(empty.path(), with_font({"--ups", "rack", "--interval", "1"}));
  ProgramOptions opts = options(home, start);
  opts.path_prepend = {upsc.dir()};
  Program program("/usr/bin/unshare", opts);
  XClient x;
  auto tile = x.find_window("quorbattery", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << program.stderr_text();
  const auto ups = battery::parse_upsc_output("rack", listing);
  ASSERT_TRUE(x.wait_capture(*tile, [&](const Image& i) { return shows(i, ups); }))
      << program.stderr_text();

  // upsc hangs from now on: every reading takes its full deadline, and the
  // tile still answers (NO DATA, a popup with the error, the close request).
  upsc.set_mode("hang");
  EXPECT_TRUE(x.wait_capture(
      *tile, [&](const Image& i) { return shows(i, battery::error_status("upsc: timed out")); },
      30s));
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile, 30s);
  ASSERT_TRUE(popup) << program.stderr_text();
  EXPECT_EQ(x.geometry(*popup)->height, 88);  // one row: the error
  x.send_delete(*tile);
  EXPECT_EQ(program.wait_exit(30s), kOk);
}

TEST(BatteryDock, ReloadsWriteAMissingFile) {
  fluxbox_server();
  FixtureBattery battery;
  Home home;
  const std::string path = (home.path() / ".config/quorBattery/config").string();
  Program program("/usr/bin/unshare",
                  options(home, over_power_supply(battery.dir(),
                                                  with_font({"--interval", "3600", "--quiet"}))));
  XClient x;
  auto tile = x.find_window("quorbattery", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << program.stderr_text();
  program.signal(SIGHUP);
  ASSERT_TRUE(program.wait_for_stderr("quorBattery: wrote default config to " + path + "\n"));
  ASSERT_TRUE(wait_until([&] { return home.exists(".config/quorBattery/config"); }));

  // The file now sets the theme and dim colour: the middle click takes them.
  home.write(".config/quorBattery/config", "theme = zenburn\ndim_color = 0, 0, 255\n");
  x.click(*tile, 2);
  battery::BatteryConfig config;
  config.theme = "zenburn";
  config.color = kZenburnColor;
  config.dim_color = {0, 0, 255};
  config.palette = resolve_palette(config);
  EXPECT_TRUE(
      x.wait_capture(*tile, [&](const Image& i) { return shows(i, battery.reading(), config); }));
  x.send_delete(*tile);
  EXPECT_EQ(program.wait_exit(), kOk);
  EXPECT_EQ(program.stderr_text(),
            "quorBattery: wrote default config to " + path + "\nquorBattery: exiting\n");
}

}  // namespace
}  // namespace quor::test
