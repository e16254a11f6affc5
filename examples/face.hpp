#pragma once
#include <cstdint>

#include "examples/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::example {

struct Counters {
  std::uint64_t right_clicks = 0;
  std::uint64_t reloads = 0;
};

// The tile: a title, the two counters, the bevel frame.
void draw_face(PixelBuffer& face, const Font& font, const ExampleConfig& config,
               const Counters& counters);

inline constexpr std::uint32_t kPopupWidth = 300;
inline constexpr std::uint32_t kPopupHeight = 120;
void draw_popup(PixelBuffer& popup, const Font& font, const ExampleConfig& config,
                const Counters& counters);

}  // namespace quor::example
