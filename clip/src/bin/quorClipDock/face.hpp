#pragma once
// The tile: a sunken two-ring frame, a clipboard icon, the active context's
// name and item count, and one square per context. Offline (the last refresh
// could not reach the daemon) the icon and the first line turn red and the
// second line shows why. Pure drawing into a PixelBuffer.
#include <cstdint>
#include <string>
#include <string_view>

#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "runtime/font.hpp"
#include "runtime/palette.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::clipdock {

inline constexpr std::uint32_t kFrameDark = pack_rgb(40, 40, 40);
inline constexpr std::uint32_t kFrameLight = pack_rgb(140, 140, 140);
inline constexpr std::uint32_t kOfflineRed = pack_rgb(220, 70, 70);

// One-pixel outline of the inclusive rectangle: rows y0 and y1 from x0 to x1
// (when x0 <= x1), then columns x0 and x1 from y0 to y1 (when y0 <= y1).
void stroke_rect(PixelBuffer& buffer, std::int32_t x0, std::int32_t y0, std::int32_t x1,
                 std::int32_t y1, std::uint32_t colour);

// Where the face's parts go for a tile of w x h pixels.
struct FaceGeometry {
  float scale = 0;           // w / 128
  std::int32_t icon_cx = 0;  // icon centre
  std::int32_t icon_cy = 0;
  std::int32_t icon_half = 0;  // the board's half size
  std::int32_t clip_half = 0;  // the clip's half width
  std::int32_t separator_y = 0;
  float name_px = 0;  // first line
  float name_y = 0;
  float count_px = 0;  // second line
  float count_y = 0;
  float error_fit_px = 0;  // the offline text is fitted at this size
  std::int32_t square_half = 0;
  std::int32_t squares_y = 0;
};
FaceGeometry face_geometry(std::uint32_t width, std::uint32_t height);

// Centre x of context square i of n.
std::int32_t square_centre_x(std::uint32_t width, std::size_t count, std::size_t index);

// The whole face, over a cleared buffer (the tile's size is the buffer's).
void draw_face(PixelBuffer& buffer, const Font& font, const DockState& state,
               const Palette& palette);

}  // namespace quor::clipdock
