// quorCPU started as a user starts it, under Fluxbox, seen from another
// client: the tile's properties, its place in the slit and its pixels, the
// popup beside the tile (size, place, type, content, a redraw after a
// sample, every way of closing it), the two reloads writing a missing
// settings file, the quiet rules and the two ways the program ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cpu/face.hpp"
#include "cpu/sampler.hpp"
#include "runtime/tests/test_font.hpp"
#include "runtime/text.hpp"
#include "runtime/x11.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"

namespace quor::test {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kDim = 0x00c800;
constexpr std::uint32_t kFrameCorner = 0x1e1e1e;

XServer& fluxbox_server() {
  return x_server({.fluxbox = true});
}

// A long interval: no sample is taken while the test looks.
ProgramOptions cpu_options(Home& home, std::vector<std::string> args = {}) {
  args.insert(args.begin(), {"--font", kTestFontPath});
  return {.args = std::move(args), .home = &home};
}

std::optional<xcb_window_t> find_popup(XClient& x, xcb_window_t tile) {
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == "quorCPU" &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}

// proc/stat and proc/loadavg of a machine with `cores` cores under HOME.
void write_proc_fixture(Home& home, std::size_t cores) {
  std::string stat = "cpu  100 0 100 800 0 0 0 0 0 0\n";
  for (std::size_t i = 0; i < cores; ++i)
    stat += "cpu" + std::to_string(i) + " 10 0 10 80 0 0 0 0 0 0\n";
  stat += "intr 0\nctxt 0\n";
  home.write("proc/stat", stat);
  home.write("proc/loadavg", "0.52 0.58 0.59 1/100 1000\n");
}

std::uint32_t rgb_of(std::uint32_t packed) {
  return std::uint32_t{red_of(packed)} << 16 | std::uint32_t{green_of(packed)} << 8 |
         blue_of(packed);
}

int rows_with_ink(const Image& image, int y0, int y1) {
  int rows = 0;
  for (int y = y0; y < std::min(y1, image.height); ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.pixel(x, y) != 0) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

TEST(CpuDock, PropertiesSlitAndPixelsBeforeTheFirstSample) {
  fluxbox_server();
  for (const std::uint32_t size : {64u, 96u, 128u}) {
    SCOPED_TRACE(size);
    Home home;
    Program cpu("quorCPU", cpu_options(home, {"--size", std::to_string(size), "--dock", "3",
                                              "--interval", "3600"}));
    XClient x;
    auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << cpu.stderr_text();
    const auto wm_class = x.wm_class(*tile);
    ASSERT_TRUE(wm_class);
    EXPECT_EQ(wm_class->instance, "quorcpu");
    EXPECT_EQ(wm_class->class_name, "quorCPU");
    EXPECT_EQ(x.string_property(*tile, "WM_NAME"), "quorCPU");
    EXPECT_EQ(x.cardinals(*tile, "_OSTREL_SLIT"), std::vector<std::uint32_t>{3});
    EXPECT_TRUE(x.wait_in_slit(*tile));
    EXPECT_EQ(x.geometry(*tile)->width, static_cast<int>(size));

    // Down to the bar the tile is exactly what the face draws for a usage
    // of 0: "CPU", "0%", the separator and an empty bar in its frame.
    PixelBuffer expected(size, size, true);
    cpu::draw_cpu_face(expected, test_font(), cpu::CpuMonitor{}, cpu::CpuConfig{});
    const int bar_bottom = static_cast<int>(58.0f * static_cast<float>(size) / 128.0f);
    auto face = x.wait_capture(*tile, [](const Image& i) { return i.pixel(0, 0) == kFrameCorner; });
    ASSERT_TRUE(face) << cpu.stderr_text();
    int wrong = 0;
    for (int y = 0; y <= bar_bottom; ++y)
      for (int xx = 0; xx < static_cast<int>(size); ++xx)
        wrong += face->pixel(xx, y) != rgb_of(expected.pixel_at(xx, y));
    EXPECT_EQ(wrong, 0);
    // The load lines below carry ink.
    EXPECT_GT(rows_with_ink(*face, bar_bottom + 2, static_cast<int>(size) - 4), 10);
  }
}

TEST(CpuDock, PopupBesideTheTileAndItsClosingPaths) {
  fluxbox_server();
  Home home;
  // Four cores: one column, as tall as its lines.
  const std::size_t cores = 4;
  write_proc_fixture(home, cores);
  ProgramOptions options = cpu_options(home, {"--interval", "3600"});
  options.env["QUOR_CPU_TEST_ROOT"] = home.path().string();
  Program cpu("quorCPU", options);
  XClient x;
  auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << cpu.stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*tile));
  const auto tile_at = x.geometry(*tile);
  ASSERT_TRUE(tile_at);

  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << cpu.stderr_text();
  EXPECT_EQ(x.cardinals(*popup, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{x.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
  const auto at = x.geometry(*popup);
  ASSERT_TRUE(at);
  // One line per core; the width of the sample load line.
  EXPECT_EQ(at->height, static_cast<int>(28 * cores + 112));
  const float sample = text_width(test_font(), "Load Avg:    99.99 99.99 99.99", 24);
  EXPECT_GE(at->width, std::max(220, static_cast<int>(sample) + 24));
  // The slit is at the right edge: the popup opens left of the tile, and no
  // lower than the screen's bottom.
  EXPECT_LE(at->x + at->width, tile_at->x - 3);
  EXPECT_LE(at->y + at->height, 1024);

  auto shown = x.wait_capture(*popup, [&](const Image& i) {
    return i.pixel(12, 72) == kDim && i.pixel(at->width - 13, 72) == kDim;
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->pixel(11, 72), 0u);
  EXPECT_GT(rows_with_ink(*shown, 12, 68), 30);  // usage and load lines
  const int last_core = 76 + 28 * static_cast<int>(cores - 1);
  EXPECT_GT(rows_with_ink(*shown, last_core, last_core + 28), 10);
  EXPECT_EQ(rows_with_ink(*shown, last_core + 30, at->height), 0);

  x.click(*popup, 1);
  EXPECT_TRUE(x.wait_gone(*popup));
  expect_popup_closing_paths(x, *tile, [&] { return find_popup(x, *tile); });
  EXPECT_TRUE(cpu.running());
}

TEST(CpuDock, OpenPopupFollowsTheSamples) {
  fluxbox_server();
  Home home;
  Program cpu("quorCPU", cpu_options(home, {"--interval", "1"}));
  XClient x;
  auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << cpu.stderr_text();
  x.click(*tile, 1);
  auto popup = find_popup(x, *tile);
  ASSERT_TRUE(popup) << cpu.stderr_text();
  auto first = x.wait_capture(*popup, [](const Image& i) { return i.pixel(12, 72) == kDim; });
  ASSERT_TRUE(first);
  // Some core's figure moves within a few samples on any machine running
  // these tests; the popup keeps its size and shows it.
  auto later = x.wait_capture(
      *popup, [&](const Image& i) { return i.pixels != first->pixels; }, 30s);
  EXPECT_TRUE(later);
  EXPECT_EQ(x.geometry(*popup)->height, first->height);
}

TEST(CpuDock, ReloadsWriteAMissingFileAndQuietRules) {
  fluxbox_server();
  Home home;
  const std::string path = (home.path() / ".config/quorCPU/config").string();
  {
    Program cpu("quorCPU", cpu_options(home, {"--interval", "3600"}));
    XClient x;
    auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << cpu.stderr_text();
    ASSERT_TRUE(cpu.wait_for_stderr("quorCPU: running (96x96)\n"));
    EXPECT_NE(cpu.stderr_text().find(std::string("quorCPU: using font ") + kTestFontPath + "\n"),
              std::string::npos);

    x.click(*tile, 2);
    ASSERT_TRUE(cpu.wait_for_stderr("quorCPU: config reloaded\n")) << cpu.stderr_text();
    EXPECT_NE(cpu.stderr_text().find("quorCPU: wrote default config to " + path + "\n"),
              std::string::npos);
    EXPECT_NE(home.read(".config/quorCPU/config").find("\nfont = "), std::string::npos);

    // The file now sets dim_color: a SIGHUP takes it (the separator turns).
    home.write(".config/quorCPU/config", "dim_color = 0, 0, 255\n");
    cpu.signal(SIGHUP);
    ASSERT_TRUE(cpu.wait_for_stderr("quorCPU: config reloaded (SIGHUP)\n")) << cpu.stderr_text();
    EXPECT_TRUE(x.wait_capture(*tile, [](const Image& i) { return i.pixel(40, 19) == 0x0000ff; }));

    x.send_delete(*tile);
    EXPECT_EQ(cpu.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
    EXPECT_TRUE(cpu.stderr_text().ends_with("quorCPU: exiting\n"));
  }

  // Quiet: only "wrote default config" and "exiting" show; SIGHUP writes a
  // missing file too.
  std::filesystem::remove(path);
  Program cpu("quorCPU", cpu_options(home, {"--interval", "3600", "--quiet"}));
  XClient x;
  auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << cpu.stderr_text();
  cpu.signal(SIGHUP);
  ASSERT_TRUE(cpu.wait_for_stderr("quorCPU: wrote default config to " + path + "\n"));
  ASSERT_TRUE(wait_until([&] { return home.exists(".config/quorCPU/config"); }));
  x.click(*tile, 2);
  x.send_delete(*tile);
  EXPECT_EQ(cpu.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_EQ(cpu.stderr_text(), "quorCPU: wrote default config to " + path + "\nquorCPU: exiting\n");
}

TEST(CpuDock, BackgroundParentAndQuiet) {
  fluxbox_server();
  for (const bool quiet : {false, true}) {
    SCOPED_TRACE(quiet);
    Home home;
    std::vector<std::string> args = {"--background", "--interval", "3600"};
    if (quiet) args.push_back("--quiet");
    Program parent("quorCPU", cpu_options(home, args));
    EXPECT_EQ(parent.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
    XClient x;
    auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
    ASSERT_TRUE(tile) << parent.stderr_text();
    // The child left the parent's process group: end it as a window
    // manager would. Its output goes where the parent's went.
    x.send_delete(*tile);
    EXPECT_TRUE(x.wait_gone(*tile));
    ASSERT_TRUE(wait_until([&] { return parent.stderr_text().ends_with("quorCPU: exiting\n"); }));
    if (quiet) {
      EXPECT_EQ(parent.stderr_text(), "quorCPU: exiting\n");
    } else {
      // The parent's line and the child's may come in either order.
      EXPECT_NE(parent.stderr_text().find("quorCPU: backgrounded (pid "), std::string::npos)
          << parent.stderr_text();
      EXPECT_NE(parent.stderr_text().find("\nquorCPU: running (96x96)\n"), std::string::npos);
    }
  }
}

TEST(CpuDock, DestroyedTileEndsSilently) {
  fluxbox_server();
  Home home;
  // The longest interval there is: the tile still comes up and ends as usual.
  Program cpu("quorCPU", cpu_options(home, {"--interval", "18446744073709551615", "--size", "64"}));
  XClient x;
  auto tile = x.find_window("quorcpu", kDefaultTimeout, true);
  ASSERT_TRUE(tile) << cpu.stderr_text();
  ASSERT_TRUE(cpu.wait_for_stderr("quorCPU: running (64x64)\n"));
  xcb_destroy_window(x.connection(), *tile);
  x.sync();
  EXPECT_EQ(cpu.wait_exit(), (ExitStatus{.code = 0, .signal = 0}));
  EXPECT_FALSE(cpu.stderr_text().find("exiting") != std::string::npos);
}

}  // namespace
}  // namespace quor::test
