/*
 * Paints the tile and the popup from the palette and the two counters, keeping no drawing state
 * beyond a reused text buffer. Both painters clear their pixels first and draw the bevel last,
 * over whatever lies at the edges. The tile scales with its width, while the popup uses fixed
 * offsets.
 */
#include "examples/face.hpp"

#include <fmt/format.h>

#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::example {

void draw_face(PixelBuffer& face, const Font& font, const ExampleConfig& config,
               const Counters& counters) {
  face.clear();
  // Faces scale their layout with the tile: s = size / 128.
  const float s = static_cast<float>(face.width) / 128.0f;
  const std::uint32_t colour = config.palette.color;
  const std::uint32_t dim = config.palette.dim;
  blend_text_centered(face, font, "Quor", colour, 28 * s, 12 * s);
  // Mirrored ends: at width 96, s is 0.75, so the line runs from x 9 to 86 at y 40 (40.5
  // truncated).
  fill_rect(face, static_cast<std::int32_t>(12 * s), static_cast<std::int32_t>(54 * s),
            static_cast<std::int32_t>(face.width) - 1 - static_cast<std::int32_t>(12 * s),
            static_cast<std::int32_t>(54 * s), dim);
  // Formatted into a reused buffer: a steady redraw allocates nothing.
  thread_local fmt::memory_buffer line;
  // The buffer keeps the previous call's text, so without this clear the new line would be
  // appended to it.
  line.clear();
  fmt::format_to(std::back_inserter(line), "clicks {}", counters.right_clicks);
  blend_text_centered(face, font, std::string_view(line.data(), line.size()), dim, 16 * s, 64 * s);
  line.clear();
  fmt::format_to(std::back_inserter(line), "reloads {}", counters.reloads);
  blend_text_centered(face, font, std::string_view(line.data(), line.size()), dim, 16 * s, 88 * s);
  draw_bevel(face, config.palette.bevel);
}

void draw_popup(PixelBuffer& popup, const Font& font, const ExampleConfig& config,
                const Counters& counters) {
  popup.clear();
  const std::uint32_t colour = config.palette.color;
  draw_popup_line(popup, font, "quorExample", 12, colour);
  // Rows sit 32 apart, at 12, 44 and 76, within kPopupHeight.
  draw_popup_line(popup, font, fmt::format("clicks {}", counters.right_clicks), 44,
                  config.palette.dim);
  draw_popup_line(popup, font, fmt::format("reloads {}", counters.reloads), 76, config.palette.dim);
  draw_bevel(popup, config.palette.bevel);
}

}  // namespace quor::example
