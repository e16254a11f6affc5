#pragma once
// quorMatrix's settings: the shared dockapp keys (a tile of 96 to 1024
// pixels, the head colour, no dim colour) plus the frame interval, the
// column density and the trail colour, in one table that drives the loader,
// the overrides, the option check, the annotated file, the usage text and
// the wizard.
#include <cstdint>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::matrix {

inline constexpr Rgb kHeadColor{180, 255, 180};
inline constexpr std::uint64_t kMinMatrixSize = 96;
inline constexpr std::uint64_t kMinSpeed = 10;
inline constexpr std::uint64_t kMaxSpeed = 1000;

// The trail colour is DockConfig's dim colour under the key `trail_color`:
// the same default (0, 200, 0), the same zenburn colour, and the palette's
// `dim` is what the trails are drawn in.
struct MatrixConfig : DockConfig {
  std::uint64_t speed = 80;    // milliseconds a frame, 10 to 1000
  std::uint64_t density = 75;  // percent of the columns falling, 1 to 100

  MatrixConfig() {
    color = kHeadColor;
    palette = resolve_palette(*this);
  }
};

const settings::Table<MatrixConfig>& matrix_settings();

}  // namespace quor::matrix
