// Any bytes as quorMatrix's settings file give a size, speed and density in
// range, and the file written from the record loads back to the same values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "matrix/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::matrix;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = matrix_settings();
  const MatrixConfig config = quor::settings::parse(table, text);
  if (config.size < kMinMatrixSize || config.size > quor::kMaxSize) __builtin_trap();
  if (config.speed < kMinSpeed || config.speed > kMaxSpeed) __builtin_trap();
  if (config.density < 1 || config.density > 100) __builtin_trap();
  const MatrixConfig again = quor::settings::parse(table, quor::settings::render(table, config));
  if (again.size != config.size || again.speed != config.speed || again.density != config.density ||
      again.color != config.color || again.dim_color != config.dim_color ||
      again.theme != config.theme || again.font != config.font ||
      again.clicks.middle_click != config.clicks.middle_click || again.quiet != config.quiet ||
      again.background != config.background)
    __builtin_trap();
  return 0;
}
