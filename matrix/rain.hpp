#pragma once
// The rain: a grid of glyph indices, one falling column per grid column and
// one xorshift64 generator. Pure: the wall clock only seeds it, and the same
// seed gives the same animation frame by frame. Every random choice is the
// generator's next value modulo a bound, drawn in a fixed order.
#include <chrono>
#include <cstdint>
#include <vector>

namespace quor::matrix {

struct RainColumn {
  // Row of the leading character: negative while it is still above the grid,
  // past the last row while the trail leaves at the bottom.
  std::int32_t head = 0;
  std::int32_t length = 0;    // trail cells behind the head
  std::int32_t cooldown = 0;  // frames an idle column still waits
  bool active = false;        // falling and drawn
};

struct RainField {
  std::uint32_t rows = 0;
  std::uint32_t cols = 0;
  std::uint32_t glyph_count = 0;
  // rows * cols glyph indices, row-major (row r, column c at r * cols + c),
  // each below glyph_count.
  std::vector<std::uint32_t> cells;
  std::vector<RainColumn> columns;  // one per grid column
  std::uint64_t rng_state = 0;
};

// xorshift64 (13, 7, 17): advances the state and returns it.
std::uint64_t next_random(std::uint64_t& state);

// The start-up seed from the wall clock: nanoseconds since the epoch
// (wrapping), 12345 before the epoch, 0xdeadbeef instead of 0.
std::uint64_t seed_rain(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Every cell a random glyph, every column started and placed anywhere from
// a whole trail above the grid to its last row. A grid of fewer than two
// rows starts no column: the tile then shows its frame only.
RainField init_rain(std::uint32_t rows, std::uint32_t cols, std::uint32_t glyph_count,
                    std::uint64_t seed);

// Restarts a column 1 to rows / 2 rows above the grid with a trail of four
// fifths to six fifths of the grid height. Needs rows >= 2.
void reset_column(RainColumn& column, std::uint32_t rows, std::uint64_t& state);

// The number of columns kept falling: density percent of them, rounded to
// the nearest, at least one.
std::uint32_t active_target(std::uint32_t density, std::uint32_t cols);

// One frame: active columns fall a row (new head glyph, now and then a
// flickering cell, deactivated once the trail has left); idle columns wait
// out their cooldown and restart while fewer than the target fall.
// `density` (1 to 100) is read every frame, so a reload applies at once.
void step_rain(RainField& field, std::uint32_t density);

}  // namespace quor::matrix
