// Every popup whole on the screen and next to its tile, as a person sees it
// under Fluxbox: screens from 800x600 to 1920x1080 with the slit in the
// middle of the right edge, in the top right and bottom left corners and in
// the middle of the top edge. Each screen and slit is one CTest entry (one
// Xvfb and Fluxbox); in each, the popups of quorEarth, quorCPU with 32 and
// with 64 cores, quorSystemInfo with 30 processes and six mounts, and
// quorSolarSystem open in turn. Their frame, title bar included, lies on
// the screen, off the tile and within 16 pixels of it, and their first and
// last rows of text are drawn on the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/tests/test_font.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"

namespace quor::test {
namespace {

struct Screen {
  int width;
  int height;
  const char* slit;  // session.screen0.slit.placement
};

std::string name_of(const testing::TestParamInfo<Screen>& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height) + "_" +
         info.param.slit;
}

// What a popup of each program must show at its top and bottom.
struct Popup {
  const char* program;
  const char* instance;
  std::vector<std::string> args;
  std::string config;
  int cores = 0;           // quorCPU: the cores of the /proc fixture
  int bottom_margin = -1;  // rows below the last line of text (-1: not checked)
};

// proc/stat and proc/loadavg of a machine with `cores` cores.
void write_proc_fixture(Home& home, int cores) {
  std::string stat = "cpu  100 0 100 800 0 0 0 0 0 0\n";
  for (int i = 0; i < cores; ++i) stat += "cpu" + std::to_string(i) + " 10 0 10 80 0 0 0 0 0 0\n";
  home.write("proc/stat", stat);
  home.write("proc/loadavg", "0.52 0.58 0.59 1/100 1000\n");
}

int ink_rows(const Image& image, int y0, int y1) {
  int rows = 0;
  for (int y = std::max(0, y0); y < std::min(y1, image.height); ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.pixel(x, y) != 0 && image.pixel(x, y) != kOffScreen) {
        ++rows;
        break;
      }
    }
  }
  return rows;
}

// A left click on the tile, then the program's popup: named as the
// program, transient for the tile, viewable.
std::optional<xcb_window_t> open_popup(XClient& x, xcb_window_t tile, std::string_view program) {
  x.click(tile, 1);
  return x.find_window_if([&](xcb_window_t w) {
    return w != tile && x.string_property(w, "WM_NAME") == program &&
           x.cardinals(w, "WM_TRANSIENT_FOR") == std::vector<std::uint32_t>{tile} && x.viewable(w);
  });
}

class ScreensAndSlits : public testing::TestWithParam<Screen> {};

TEST_P(ScreensAndSlits, PopupsWholeAndNextToTheirTiles) {
  const Screen s = GetParam();
  x_server({.fluxbox = true, .width = s.width, .height = s.height, .slit_placement = s.slit});
  const Geometry screen{0, 0, s.width, s.height};
  const std::vector<Popup> popups = {
      {"quorEarth", "quorearth", {}, "", 0, -1},
      // The last core's line ends 36 rows above the bottom edge, as in one
      // column.
      {"quorCPU", "quorcpu", {"--interval", "3600"}, "", 32, 30},
      {"quorCPU", "quorcpu", {"--interval", "3600"}, "", 64, 30},
      {"quorSystemInfo",
       "quorsysteminfo",
       {"--interval", "3600"},
       "process_count = 30\npopup_disks = /, /, /, /, /, /\n",
       0,
       30},
      {"quorSolarSystem", "quorsolarsystem", {}, "", 0, 30},
  };
  for (const Popup& p : popups) {
    SCOPED_TRACE(testing::Message() << p.program << " " << p.cores);
    Home home;
    if (!p.config.empty()) home.write(std::string(".config/") + p.program + "/config", p.config);
    ProgramOptions options{.args = p.args, .home = &home};
    options.args.insert(options.args.begin(), {"--font", kTestFontPath});
    if (p.cores > 0) {
      write_proc_fixture(home, p.cores);
      options.env["QUOR_CPU_TEST_ROOT"] = home.path().string();
    }
    Program program(p.program, options);
    XClient x;
    auto tile = x.find_window(p.instance, kDefaultTimeout, true);
    ASSERT_TRUE(tile) << program.stderr_text();
    ASSERT_TRUE(x.wait_in_slit(*tile));

    auto popup = open_popup(x, *tile, p.program);
    ASSERT_TRUE(popup) << program.stderr_text();
    const auto frame = expect_popup_next_to_tile(x, *popup, *tile, screen);
    ASSERT_TRUE(frame);

    // Drawn on the screen from its first line to its last: no part of it
    // lies off the screen, the first line and the last carry ink.
    const auto image = x.wait_capture(*popup, [&](const Image& i) {
      return ink_rows(i, 12, 36) > 8 &&
             (p.bottom_margin < 0 ||
              ink_rows(i, i.height - p.bottom_margin - 24, i.height - p.bottom_margin) > 8);
    });
    ASSERT_TRUE(image) << program.stderr_text();
    EXPECT_EQ(image->count(kOffScreen), 0u);
  }
}

// Three tiles of one program in the slit: each one's popup keeps off the
// other two as it keeps off its own. In the right edge's column quorEarth's
// popup (above or below its tile by rule) goes beside the column when a
// tile is in the way; along the top edge quorCPU's (beside its tile by
// rule) takes a free side, and the middle tile's goes below.
struct SlitOfThree {
  const char* slit;
  const char* program;
  const char* instance;
};

class SlitTiles : public testing::TestWithParam<SlitOfThree> {};

TEST_P(SlitTiles, PopupsKeepOffTheOtherTiles) {
  const SlitOfThree c = GetParam();
  x_server({.fluxbox = true, .width = 1280, .height = 1024, .slit_placement = c.slit});
  const Geometry screen{0, 0, 1280, 1024};
  std::vector<std::unique_ptr<Home>> homes;
  std::vector<std::unique_ptr<Program>> programs;
  for (int i = 0; i < 3; ++i) {
    Home& home = *homes.emplace_back(std::make_unique<Home>());
    ProgramOptions options{.args = {"--font", kTestFontPath}, .home = &home};
    if (std::string_view(c.program) == "quorCPU") {
      write_proc_fixture(home, 4);
      options.args.insert(options.args.end(), {"--interval", "3600"});
      options.env["QUOR_CPU_TEST_ROOT"] = home.path().string();
    }
    programs.push_back(std::make_unique<Program>(c.program, options));
  }
  XClient x;
  std::vector<xcb_window_t> tiles;
  ASSERT_TRUE(wait_until([&] {
    tiles = x.find_windows(c.instance);
    return tiles.size() == 3 &&
           std::all_of(tiles.begin(), tiles.end(), [&](xcb_window_t t) { return x.in_slit(t); });
  }));
  // Laid out in one row or column: wait until no two tiles meet.
  std::vector<Geometry> at(3);
  ASSERT_TRUE(wait_until([&] {
    for (int i = 0; i < 3; ++i) {
      auto g = x.geometry(tiles[static_cast<size_t>(i)]);
      if (!g) return false;
      at[static_cast<size_t>(i)] = *g;
    }
    for (int i = 0; i < 3; ++i)
      for (int j = i + 1; j < 3; ++j)
        if (meet(at[static_cast<size_t>(i)], at[static_cast<size_t>(j)])) return false;
    return true;
  }));
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(testing::Message() << "tile at " << at[i].x << "," << at[i].y);
    auto popup = open_popup(x, tiles[i], c.program);
    ASSERT_TRUE(popup) << programs[i]->stderr_text();
    const auto frame = expect_popup_next_to_tile(x, *popup, tiles[i], screen);
    ASSERT_TRUE(frame);
    for (size_t j = 0; j < 3; ++j) {
      if (j == i) continue;
      EXPECT_FALSE(meet(*frame, at[j])) << "over the tile at " << at[j].x << "," << at[j].y;
    }
    x.send_delete(*popup);
    ASSERT_TRUE(wait_until([&] { return !x.viewable(*popup); }));
  }
}

INSTANTIATE_TEST_SUITE_P(Fluxbox, SlitTiles,
                         testing::Values(SlitOfThree{"RightCenter", "quorEarth", "quorearth"},
                                         SlitOfThree{"TopCenter", "quorCPU", "quorcpu"}),
                         [](const testing::TestParamInfo<SlitOfThree>& info) {
                           return std::string(info.param.slit);
                         });

INSTANTIATE_TEST_SUITE_P(
    Fluxbox, ScreensAndSlits,
    testing::Values(Screen{800, 600, "RightCenter"}, Screen{800, 600, "TopRight"},
                    Screen{800, 600, "BottomLeft"}, Screen{800, 600, "TopCenter"},
                    Screen{1024, 768, "RightCenter"}, Screen{1024, 768, "TopRight"},
                    Screen{1024, 768, "BottomLeft"}, Screen{1024, 768, "TopCenter"},
                    Screen{1280, 1024, "RightCenter"}, Screen{1280, 1024, "TopRight"},
                    Screen{1280, 1024, "BottomLeft"}, Screen{1280, 1024, "TopCenter"},
                    Screen{1920, 1080, "RightCenter"}, Screen{1920, 1080, "TopRight"},
                    Screen{1920, 1080, "BottomLeft"}, Screen{1920, 1080, "TopCenter"}),
    name_of);

}  // namespace
}  // namespace quor::test
