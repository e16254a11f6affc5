#pragma once
// quorMoon's tile: the textured disc shaded for the phase, a separator, the
// phase name and the illuminated percentage, inside the bevel frame.
//
// Layout and drawing are pure: they take the tile buffer, the geometry
// computed once from the start-up size, the texture made once from the
// embedded picture, and the phase; sending the buffer is the loop's job.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "moon/settings.hpp"
#include "runtime/error.hpp"
#include "runtime/font.hpp"
#include "runtime/image.hpp"
#include "runtime/pixel_buffer.hpp"

namespace quor::moon {

// Where things go on a tile of a given size; all in tile pixels.
struct MoonFaceGeometry {
  std::uint32_t disc_size = 0;  // D: the disc's diameter and the texture's side
  std::uint32_t center_x = 0;
  std::uint32_t center_y = 0;
  std::uint32_t separator_y = 0;
  std::uint32_t text_top = 0;     // top of the name band
  std::uint32_t line_height = 0;  // height of each of the two text bands
  float text_px = 0;              // text size before the name is fitted

  friend bool operator==(const MoonFaceGeometry&, const MoonFaceGeometry&) = default;
};

// For tile sizes 64 to 1024.
MoonFaceGeometry moon_face_geometry(std::uint32_t size);

// The disc picture at its drawn size: D x D texels, rows from the top, each
// R, G, B, A.
struct MoonTexture {
  std::uint32_t size = 0;
  std::vector<std::uint8_t> texels;
};

// Resizes a picture of the full moon (Lanczos3) to D x D with alpha 255.
MoonTexture make_moon_texture(const Image& picture, std::uint32_t disc_size);

// Decodes the embedded PNG and makes the texture; fails with "Failed to
// decode embedded moon image".
Result<MoonTexture> load_moon_texture(std::span<const std::uint8_t> png, std::uint32_t disc_size);

// Shades the disc into the tile for a phase: limb darkening, the lit side by
// the fraction (mirrored for the southern hemisphere), a soft terminator
// 5 pixels wide, and 6 % of the texture left on the dark side. The disc's
// outermost half pixel fades into what lies under it.
void draw_moon_disc(PixelBuffer& tile, const MoonFaceGeometry& geometry,
                    std::span<const std::uint8_t> texels, double fraction, bool southern);

// The whole tile: cleared, disc, separator in dim_color, `name` fitted into
// the first band and the rounded percentage in the second, both in color,
// then the frame of the theme.
void draw_moon_face(PixelBuffer& tile, const Font& font, const MoonFaceGeometry& geometry,
                    std::span<const std::uint8_t> texels, double fraction, double illumination,
                    std::string_view name, const MoonConfig& config);

// The right edge of the text's ink boxes laid out at px from x 0 (the
// largest glyph x plus glyph width); 0 for a text without glyphs.
float laid_out_width(const Font& font, std::string_view text, float px);

}  // namespace quor::moon
