#pragma once
// The font the benchmarks draw with: what a dockapp finds at start-up
// (fc-match's monospace, else the fixed list), loaded once.
#include <cstdlib>
#include <optional>
#include <utility>

#include "runtime/font.hpp"

namespace quor::bench {

inline const Font& bench_font() {
  static Font font = [] {
    auto found = find_font(std::nullopt);
    if (!found) std::abort();
    auto parsed = Font::load(std::move(*found));
    if (!parsed) std::abort();
    return std::move(*parsed);
  }();
  return font;
}

}  // namespace quor::bench
