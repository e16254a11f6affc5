#pragma once
// Window sizes and places as the X server keeps them, without the X headers:
// what the pure layout of a popup works with (runtime/x11 and runtime/popup
// fill them in from the server).
#include <algorithm>
#include <cstdint>

namespace quor {

// X keeps window sizes and coordinates in 16 bits; sizes above this (or
// below 1) are clamped before they reach a request.
inline constexpr std::uint32_t kMaxWindowSize = 32767;
inline std::uint16_t clamp_window_size(std::uint64_t size) {
  return static_cast<std::uint16_t>(std::clamp<std::uint64_t>(size, 1, kMaxWindowSize));
}

// A window's size and its position on the root window.
struct RootGeometry {
  std::int16_t x = 0;
  std::int16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// One monitor's area on the root window.
struct MonitorRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where a popup's top-left corner goes on the root window.
struct PopupPlace {
  std::int16_t x = 0;
  std::int16_t y = 0;
  friend bool operator==(const PopupPlace&, const PopupPlace&) = default;
};

}  // namespace quor
