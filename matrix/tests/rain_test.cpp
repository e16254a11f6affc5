// The rain: the generator, the seed, the column rules and the frame step,
// checked against worked examples and against the draws each step makes.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "matrix/rain.hpp"

namespace quor::matrix {
namespace {

using std::chrono::system_clock;

std::uint64_t after(std::uint64_t state, int draws) {
  for (int i = 0; i < draws; ++i) next_random(state);
  return state;
}

TEST(RainGenerator, XorshiftAndSeeds) {
  std::uint64_t state = 1;
  EXPECT_EQ(next_random(state), 1082269761u);
  EXPECT_EQ(state, 1082269761u);
  EXPECT_EQ(next_random(state), 1152992998833853505u);

  EXPECT_EQ(seed_rain(system_clock::time_point(std::chrono::seconds(-1))), 12345u);
  EXPECT_EQ(seed_rain(system_clock::time_point(std::chrono::nanoseconds(-1))), 12345u);
  EXPECT_EQ(seed_rain(system_clock::time_point{}), 0xdeadbeefu);
  EXPECT_EQ(seed_rain(system_clock::time_point(std::chrono::milliseconds(1500))), 1500000000u);
  EXPECT_EQ(seed_rain(system_clock::time_point(std::chrono::nanoseconds(7))), 7u);
}

TEST(RainGenerator, ActiveTargets) {
  struct Case {
    std::uint32_t density, cols, target;
  };
  const Case cases[] = {{75, 9, 7}, {100, 9, 9}, {1, 9, 1},  {75, 10, 8},
                        {50, 9, 5}, {1, 1, 1},   {100, 0, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(active_target(c.density, c.cols), c.target) << c.density << "% of " << c.cols;
}

// Heads 1 to rows / 2 above the grid, trails of 4/5 to 6/5 of the rows: over
// many draws every value of the range comes up and none outside it.
TEST(RainColumns, RestartRanges) {
  struct Case {
    std::uint32_t rows;
    std::int32_t head_min, head_max, length_min, length_max;
  };
  const Case cases[] = {
      {8, -4, -1, 6, 9}, {10, -5, -1, 8, 12}, {2, -1, -1, 1, 1}, {3, -1, -1, 2, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    std::set<std::int32_t> heads, lengths;
    std::uint64_t state = 99;
    for (int i = 0; i < 2000; ++i) {
      RainColumn column{.head = 5, .length = 0, .cooldown = 3, .active = false};
      const std::uint64_t before = state;
      reset_column(column, c.rows, state);
      EXPECT_EQ(state, after(before, 2));
      EXPECT_TRUE(column.active);
      EXPECT_EQ(column.cooldown, 0);
      heads.insert(column.head);
      lengths.insert(column.length);
    }
    EXPECT_EQ(*heads.begin(), c.head_min);
    EXPECT_EQ(*heads.rbegin(), c.head_max);
    EXPECT_EQ(heads.size(), std::size_t(c.head_max - c.head_min + 1));
    EXPECT_EQ(*lengths.begin(), c.length_min);
    EXPECT_EQ(*lengths.rbegin(), c.length_max);
  }
}

TEST(RainField, StartStateFillsTheTile) {
  const RainField field = init_rain(7, 9, 172, 424242);
  ASSERT_EQ(field.cells.size(), 63u);
  ASSERT_EQ(field.columns.size(), 9u);
  // The cells take the first 63 draws, in order.
  std::uint64_t state = 424242;
  for (std::size_t i = 0; i < field.cells.size(); ++i)
    EXPECT_EQ(field.cells[i], next_random(state) % 172) << i;
  for (const auto& column : field.columns) {
    EXPECT_TRUE(column.active);
    EXPECT_EQ(column.cooldown, 0);
    EXPECT_GE(column.head, -column.length);
    EXPECT_LE(column.head, 6);
  }
  // Three draws per column after the cells.
  EXPECT_EQ(field.rng_state, after(424242, 63 + 9 * 3));

  const RainField again = init_rain(7, 9, 172, 424242);
  EXPECT_EQ(again.cells, field.cells);
  EXPECT_EQ(init_rain(7, 9, 172, 424243).cells == field.cells, false);
}

RainField one_column(std::uint32_t rows, RainColumn column, std::uint64_t seed) {
  RainField field;
  field.rows = rows;
  field.cols = 1;
  field.glyph_count = 172;
  field.cells.assign(rows, 171);
  field.columns = {column};
  field.rng_state = seed;
  return field;
}

// The draws of one active column in one frame: the head's glyph while the
// head is in the grid, the flicker test (and its row and glyph one frame in
// ten), the cooldown when the trail has left.
TEST(RainStep, DrawsOfAnActiveColumn) {
  struct Case {
    const char* name;
    std::int32_t head, length;
    bool head_drawn, leaves;
  };
  const Case cases[] = {
      {"head still above the grid", -3, 4, false, false},
      {"head enters the first row", -1, 4, true, false},
      {"head on the last row", 4, 4, true, false},
      {"head below, trail still in", 6, 4, false, false},
      {"trail leaves in this frame", 9, 4, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeds with and without a flicker in the frame.
    int flickers = 0;
    for (std::uint64_t seed = 1; seed < 60; ++seed) {
      RainField field =
          one_column(6, {.head = c.head, .length = c.length, .cooldown = 0, .active = true}, seed);
      step_rain(field, 100);
      std::uint64_t state = seed;
      std::vector<std::uint32_t> cells(6, 171);
      const std::int32_t head = c.head + 1;
      if (c.head_drawn) cells[static_cast<std::size_t>(head)] = next_random(state) % 172;
      const bool flicker = next_random(state) % 10000 < 1000;
      if (flicker) {
        const auto row = next_random(state) % 6;
        cells[row] = next_random(state) % 172;
        ++flickers;
      }
      std::int32_t cooldown = 0;
      if (c.leaves) cooldown = static_cast<std::int32_t>(next_random(state) % 5);
      EXPECT_EQ(field.columns[0].head, head);
      EXPECT_EQ(field.columns[0].active, !c.leaves);
      EXPECT_EQ(field.columns[0].cooldown, cooldown);
      EXPECT_EQ(field.cells, cells);
      EXPECT_EQ(field.rng_state, state);
    }
    EXPECT_GT(flickers, 0);
    EXPECT_LT(flickers, 59);
  }
}

TEST(RainStep, IdleColumnsWaitAndRestart) {
  // Below the target at the start of the frame, every idle column without
  // a cooldown restarts, past the target; one with a cooldown counts down.
  RainField field = init_rain(8, 4, 172, 5);
  for (auto& column : field.columns)
    column = RainColumn{.head = 0, .length = 0, .cooldown = 0, .active = false};
  field.columns[2].cooldown = 2;
  step_rain(field, 25);  // target 1
  EXPECT_TRUE(field.columns[0].active);
  EXPECT_TRUE(field.columns[1].active);
  EXPECT_FALSE(field.columns[2].active);
  EXPECT_EQ(field.columns[2].cooldown, 1);
  EXPECT_TRUE(field.columns[3].active);
  for (int i : {0, 1, 3}) {
    EXPECT_LE(field.columns[i].head, -1);  // restarted, not yet advanced
    EXPECT_GE(field.columns[i].head, -4);
  }
  // At the target nothing more starts: the last cooldown runs out and the
  // column then stays idle.
  step_rain(field, 25);
  EXPECT_EQ(field.columns[2].cooldown, 0);
  step_rain(field, 25);
  EXPECT_FALSE(field.columns[2].active);
  // With room under the target it starts in the next frame.
  step_rain(field, 100);
  EXPECT_TRUE(field.columns[2].active);
}

TEST(RainStep, OneSeedOneFieldAfterManySteps) {
  RainField a = init_rain(9, 10, 172, 777);
  RainField b = init_rain(9, 10, 172, 777);
  std::uint32_t most_active = 0;
  for (int frame = 0; frame < 5000; ++frame) {
    const std::uint32_t density = frame < 2500 ? 75 : 20;
    step_rain(a, density);
    step_rain(b, density);
    std::uint32_t active = 0;
    for (const auto& column : a.columns) {
      if (!column.active) {
        EXPECT_GE(column.cooldown, 0);
        EXPECT_LE(column.cooldown, 4);
        continue;
      }
      ++active;
      EXPECT_GE(column.head, -column.length);
      EXPECT_LE(column.head - column.length, 8);
    }
    most_active = std::max(most_active, active);
  }
  EXPECT_EQ(a.cells, b.cells);
  EXPECT_EQ(a.rng_state, b.rng_state);
  for (auto cell : a.cells) EXPECT_LT(cell, 172u);
  EXPECT_GE(most_active, 8u);
}

// With fewer than two rows no column can start: nothing falls, nothing
// divides by rows / 2.
TEST(RainStep, FewerThanTwoRows) {
  for (std::uint32_t rows : {0u, 1u}) {
    RainField field = init_rain(rows, 5, 172, 3);
    EXPECT_EQ(field.cells.size(), rows * 5u);
    for (int frame = 0; frame < 50; ++frame) step_rain(field, 100);
    for (const auto& column : field.columns) EXPECT_FALSE(column.active);
  }
  RainField empty = init_rain(0, 0, 172, 3);
  step_rain(empty, 100);
  EXPECT_TRUE(empty.columns.empty());
}

}  // namespace
}  // namespace quor::matrix
