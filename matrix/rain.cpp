/*
 * Moves the falling columns one row per step_rain call and takes all randomness from the single
 * state kept in the field. init_rain must fill the cells and columns before the first step; both
 * use reset_column to start a column. Adding, removing or reordering a draw changes the animation
 * a given seed produces, even where the drawn value is later replaced.
 */
#include "matrix/rain.hpp"

#include <algorithm>

namespace quor::matrix {

// Zero maps to zero, so a zero state would stay stuck; seed_rain avoids handing one out.
std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t x = state;
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  state = x;
  return x;
}

std::uint64_t seed_rain(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return 12345;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds);
  const std::uint64_t seed = static_cast<std::uint64_t>(seconds.count()) * 1000000000u +
                             static_cast<std::uint64_t>(nanos.count());
  return seed == 0 ? 0xdeadbeef : seed;
}

namespace {

std::uint32_t draw_below(std::uint64_t& state, std::uint64_t bound) {
  return static_cast<std::uint32_t>(next_random(state) % bound);
}

}  // namespace

void reset_column(RainColumn& column, std::uint32_t rows, std::uint64_t& state) {
  // With 10 rows the head lands on -1 to -5 and the length is 0 to 4 plus 8, so 8 to 12. Fewer
  // than 2 rows would make this bound zero, a division by zero.
  column.head = -static_cast<std::int32_t>(draw_below(state, rows / 2)) - 1;
  column.length =
      static_cast<std::int32_t>(draw_below(state, std::uint64_t{2} * rows / 5 + 1) + 4 * rows / 5);
  column.cooldown = 0;
  column.active = true;
}

RainField init_rain(std::uint32_t rows, std::uint32_t cols, std::uint32_t glyph_count,
                    std::uint64_t seed) {
  RainField field;
  field.rows = rows;
  field.cols = cols;
  field.glyph_count = glyph_count;
  field.rng_state = seed;
  field.cells.resize(std::size_t{rows} * cols);
  for (auto& cell : field.cells) cell = draw_below(field.rng_state, glyph_count);
  field.columns.resize(cols);
  if (rows < 2) return field;
  for (auto& column : field.columns) {
    reset_column(column, rows, field.rng_state);
    const auto span = static_cast<std::uint64_t>(rows) + static_cast<std::uint64_t>(column.length);
    // Replaces the head just drawn by reset_column: with 10 rows and length 8, a value from 0 to
    // 17 less 8 gives -8 to 9.
    column.head = static_cast<std::int32_t>(draw_below(field.rng_state, span)) - column.length;
  }
  return field;
}

std::uint32_t active_target(std::uint32_t density, std::uint32_t cols) {
  // Adding 50 rounds to the nearest: 50 percent of 9 columns is (450 + 50) / 100 = 5.
  return std::max<std::uint32_t>(1, (density * cols + 50) / 100);
}

void step_rain(RainField& field, std::uint32_t density) {
  const std::uint32_t rows = field.rows;
  const std::uint32_t cols = field.cols;
  const std::uint32_t target = active_target(density, cols);
  const auto active_now = static_cast<std::uint32_t>(
      std::ranges::count_if(field.columns, [](const RainColumn& c) { return c.active; }));
  auto& state = field.rng_state;
  for (std::uint32_t c = 0; c < cols; ++c) {
    RainColumn& column = field.columns[c];
    if (column.active) {
      column.head += 1;
      if (column.head >= 0 && static_cast<std::uint32_t>(column.head) < rows)
        field.cells[std::size_t(column.head) * cols + c] = draw_below(state, field.glyph_count);
      const std::uint64_t r = next_random(state);
      if (static_cast<float>(r % 10000) / 10000.0f < 0.1f) {
        const std::uint32_t row = draw_below(state, rows);
        field.cells[std::size_t{row} * cols + c] = draw_below(state, field.glyph_count);
      }
      // The last trail cell is at head - length: with 10 rows and length 8 it is on row 9 at head
      // 17 and gone at head 18.
      if (std::int64_t{column.head} - column.length >= std::int64_t{rows}) {
        column.active = false;
        column.cooldown = static_cast<std::int32_t>(draw_below(state, 5));
      }
    } else if (column.cooldown > 0) {
      column.cooldown -= 1;
    } else if (active_now < target && rows >= 2) {
      reset_column(column, rows, state);
    }
  }
}

}  // namespace quor::matrix
