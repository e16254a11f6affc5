// The cell table through its users: which button a tile pixel hits for one
// to four buttons at 64, 96 and 128 pixels (margins and gutters hit nothing),
// the list with gaps, and the icon sizes the cells give.
#include "launcher/layout.hpp"

#include <gtest/gtest.h>

#include "launcher/icons.hpp"

namespace quor::launcher {
namespace {

LauncherConfig with_commands(std::initializer_list<int> numbers) {
  LauncherConfig c;
  for (int n : numbers)
    c.buttons[static_cast<std::size_t>(n - 1)].command = "cmd" + std::to_string(n);
  return c;
}

TEST(LauncherLayout, ListedButtonsSkipThoseWithoutACommand) {
  LauncherConfig c = with_commands({1, 2, 4});
  c.buttons[2].icon = "/x.png";
  c.buttons[2].middle = "m";
  EXPECT_EQ(listed_buttons(c), (std::vector<int>{1, 2, 4}));
  EXPECT_EQ(listed_buttons(LauncherConfig{}), std::vector<int>{});
}

TEST(LauncherLayout, HitTestAtEachSize) {
  struct Case {
    std::initializer_list<int> buttons;
    std::uint32_t size;
    std::int32_t x, y;
    std::optional<int> hit;
  };
  const Case cases[] = {
      // One button fills the tile: every pixel the input child sees hits.
      {{3}, 96, 4, 4, 3},
      {{3}, 96, 91, 91, 3},
      {{1}, 128, 1, 64, std::nullopt},  // margin
      {{1}, 128, 2, 2, 1},
      {{1}, 128, 126, 126, 1},
      {{1}, 128, 127, 64, std::nullopt},
      // Two: left and right halves with the gutter 63 to 65 between.
      {{1, 2}, 96, 47, 40, 1},             // unit 62.67
      {{1, 2}, 96, 48, 40, std::nullopt},  // unit 64
      {{1, 2}, 96, 49, 40, 2},             // unit 65.33
      {{1, 2}, 64, 31, 10, 1},             // unit 62
      {{1, 2}, 64, 32, 10, std::nullopt},
      {{1, 2}, 64, 33, 10, 2},
      {{1, 2}, 128, 63, 100, 1},
      {{1, 2}, 128, 64, 100, std::nullopt},
      {{1, 2}, 128, 65, 100, 2},
      // Three: two small cells over one wide; the fourth button takes it.
      {{1, 2, 4}, 96, 20, 20, 1},
      {{1, 2, 4}, 96, 70, 20, 2},
      {{1, 2, 4}, 96, 20, 70, 4},
      {{1, 2, 4}, 96, 70, 70, 4},
      {{1, 2, 4}, 96, 70, 48, std::nullopt},  // unit 64: the row gutter
      {{1, 2, 3}, 128, 64, 100, 3},           // no gutter inside the wide cell
      // Four: a 2 x 2 grid.
      {{1, 2, 3, 4}, 64, 10, 10, 1},
      {{1, 2, 3, 4}, 64, 50, 10, 2},
      {{1, 2, 3, 4}, 64, 10, 50, 3},
      {{1, 2, 3, 4}, 64, 50, 50, 4},
      {{1, 2, 3, 4}, 64, 32, 32, std::nullopt},
      {{1, 2, 3, 4}, 128, 126, 126, 4},
      {{1, 2, 3, 4}, 128, 64, 126, std::nullopt},
      {{}, 96, 48, 48, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto list = listed_buttons(with_commands(c.buttons));
    SCOPED_TRACE(::testing::Message()
                 << list.size() << " buttons at " << c.size << ": " << c.x << ", " << c.y);
    EXPECT_EQ(hit_button(c.x, c.y, list, tile_scale(c.size)), c.hit);
  }
}

TEST(LauncherLayout, IconSizesFollowTheCells) {
  struct Case {
    std::size_t count, position;
    std::uint32_t tile, cell_px, target;
  };
  const Case cases[] = {
      {1, 0, 96, 93, 74},   {2, 1, 96, 45, 36},  {3, 2, 96, 45, 36},
      {4, 3, 96, 45, 36},   {1, 0, 64, 62, 49},  {4, 0, 64, 30, 24},
      {1, 0, 128, 124, 99}, {3, 2, 128, 61, 48}, {1, 0, 1024, 992, 793},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.count << "/" << c.position << " at " << c.tile);
    const IconSize got = icon_size(c.count, c.position, c.tile);
    EXPECT_EQ(got.cell_px, c.cell_px);
    EXPECT_EQ(got.target, c.target);
  }
}

}  // namespace
}  // namespace quor::launcher
