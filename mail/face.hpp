#pragma once
// quorMail's tile: an envelope at the top right (main colour while anything
// is unread, else dim), a separator, and a row per directory (up to three)
// with its label at the left and its unread count at the right, inside the
// bevel.
#include <cstdint>

#include "mail/maildirs.hpp"
#include "mail/settings.hpp"
#include "runtime/font.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::mail {

// Everything in pixels of a tile of side `size`, u = size / 128.
struct TileGeometry {
  float u = 0;
  std::int32_t margin = 0;
  float left = 0, right = 0, top = 0, bottom = 0;  // envelope box
  float centre_x = 0, stroke = 0;
  float apex_y = 0;  // the flap's point, at centre_x
  std::int32_t separator_row = 0;
  float row_top[3] = {};
  float text_px = 0;
  float label_x = 0;
  float count_right = 0;
};
TileGeometry tile_geometry(std::uint32_t size);

// An anti-aliased segment of thickness `thickness`, written with
// put_pixel_scaled (not blended).
void draw_aa_line(PixelBuffer& buffer, float x0, float y0, float x1, float y1, float thickness,
                  std::uint32_t colour);

// The whole tile (the buffer is square).
void draw_mail_tile(PixelBuffer& buffer, const Font& font, const MailConfig& config,
                    const UnreadCounts& counts);

}  // namespace quor::mail
