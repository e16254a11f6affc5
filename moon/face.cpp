#include "moon/face.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "moon/phase.hpp"
#include "runtime/draw.hpp"
#include "runtime/text.hpp"

namespace quor::moon {

namespace {

// Half the width of the terminator band, in pixels.
constexpr double kTerminatorHalfWidth = 2.5;
// What the dark side keeps of the texture: enough to see the maria by
// earthshine, little enough to read as dark.
constexpr double kDarkSide = 0.06;
// Limb darkening: the rim is 20 % darker than the centre.
constexpr double kLimbDarkening = 0.2;
// The photograph is a little dim for a small tile; brighten it, capped.
constexpr double kBrightness = 1.4;
// Text smaller than this is not shrunk any further.
constexpr float kMinTextPx = 6.0f;

double lighting(double b, double band) {
  if (b > band) return 1.0;
  if (b < -band) return kDarkSide;
  const double s = (b / band + 1.0) * 0.5;
  return kDarkSide + (1.0 - kDarkSide) * (3.0 - 2.0 * s) * s * s;
}

std::uint8_t mix(double value, double alpha, std::uint8_t old) {
  const double v = value * alpha + old * (1.0 - alpha);
  return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

MoonFaceGeometry moon_face_geometry(std::uint32_t size) {
  const double f = static_cast<double>(size) - 4.0;
  const auto m1 = static_cast<std::uint32_t>(std::max(f * 0.025, 1.0));
  const auto d = static_cast<std::uint32_t>(f * 0.62);
  const auto m2 = static_cast<std::uint32_t>(std::max(f * 0.02, 1.0));

  MoonFaceGeometry g;
  g.disc_size = d;
  g.center_x = size / 2;
  g.center_y = m1 + d / 2 + 2;
  g.separator_y = m1 + d + m2 + 2;
  g.text_top = g.separator_y + m2 + 1;
  g.line_height = size - 2 < g.text_top ? 0 : (size - 2 - g.text_top) / 2;
  // Large tiles have room to spare; small ones need every pixel of the band.
  const float k = size <= 127 ? 0.95f : 0.82f;
  g.text_px = std::max(static_cast<float>(g.line_height) * k, kMinTextPx);
  return g;
}

MoonTexture make_moon_texture(const Image& picture, std::uint32_t disc_size) {
  const int side = static_cast<int>(disc_size);
  // Resampling three channels is cheaper than four; alpha is added after.
  const Image rgba = to_rgba(resize_lanczos3(to_rgb(picture), side, side));
  return MoonTexture{disc_size, rgba.pixels};
}

Result<MoonTexture> load_moon_texture(std::span<const std::uint8_t> png, std::uint32_t disc_size) {
  auto picture = decode_png(png);
  if (!picture) return fail("Failed to decode embedded moon image");
  return make_moon_texture(*picture, disc_size);
}

void draw_moon_disc(PixelBuffer& tile, const MoonFaceGeometry& geometry,
                    std::span<const std::uint8_t> texels, double fraction, bool southern) {
  const std::uint32_t d = geometry.disc_size;
  if (d == 0) return;
  const double radius = d * 0.5;
  const double edge = radius + 0.5;
  const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{geometry.center_x} - d / 2, 0);
  const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{geometry.center_y} - d / 2, 0);
  const double q = std::cos(2.0 * std::numbers::pi * fraction);
  const bool waxing = fraction <= 0.5;
  // Byte offsets of red, green, blue and the unused byte within a pixel.
  const int red = tile.lsb_first ? 2 : 1;
  const int green = tile.lsb_first ? 1 : 2;
  const int blue = tile.lsb_first ? 0 : 3;
  const int pad = tile.lsb_first ? 3 : 0;

  for (std::uint32_t l = 0; l < d; ++l) {
    const std::int64_t y = y0 + l;
    if (y >= tile.height) break;
    const double m = l - radius + 0.5;
    // Half the chord of this row; at least 0.5 on every row of the disc, so
    // the divisions below are safe.
    const double half_chord = std::sqrt(std::max(radius * radius - m * m, 0.0));
    const double band = kTerminatorHalfWidth / half_chord;
    for (std::uint32_t i = 0; i < d; ++i) {
      const double t = i - radius + 0.5;
      const double r = std::sqrt(t * t + m * m);
      if (r > edge) continue;
      const std::size_t texel = (static_cast<std::size_t>(l) * d + i) * 4;
      if (texel + 3 >= texels.size()) continue;
      const double e = std::min(edge - r, 1.0);
      const auto coverage =
          static_cast<int>(std::clamp(e * (texels[texel + 3] / 255.0) * 255.0, 0.0, 255.0));
      if (coverage == 0) continue;
      const std::int64_t x = x0 + i;
      if (x >= tile.width) continue;

      const double limb = 1.0 - kLimbDarkening * (r / radius) * (r / radius);
      // -1 at the row's left end, +1 at its right end; the lit side starts
      // from the right while waxing in the north.
      double across = t / half_chord;
      if (southern) across = -across;
      const double b = waxing ? across - q : -q - across;
      const double light = limb * lighting(b, band);
      const double alpha = coverage / 255.0;

      std::uint8_t* p = tile.pixels.data() +
                        tile.offset(static_cast<std::int32_t>(x), static_cast<std::int32_t>(y));
      const auto shade = [&](std::uint8_t c) {
        return static_cast<double>(static_cast<int>(std::min(c * light * kBrightness, 255.0)));
      };
      p[red] = mix(shade(texels[texel]), alpha, p[red]);
      p[green] = mix(shade(texels[texel + 1]), alpha, p[green]);
      p[blue] = mix(shade(texels[texel + 2]), alpha, p[blue]);
      p[pad] = 0;
    }
  }
}

float laid_out_width(const Font& font, std::string_view text, float px) {
  thread_local std::vector<GlyphPosition> glyphs;
  layout_text(font, text, px, LayoutSettings{}, glyphs);
  float right = 0;
  for (const auto& g : glyphs) right = std::max(right, g.x + static_cast<float>(g.width));
  return right;
}

void draw_moon_face(PixelBuffer& tile, const Font& font, const MoonFaceGeometry& geometry,
                    std::span<const std::uint8_t> texels, double fraction, double illumination,
                    std::string_view name, const MoonConfig& config) {
  tile.clear();
  draw_moon_disc(tile, geometry, texels, fraction, config.southern);

  const std::uint32_t size = tile.width;
  const auto pad = static_cast<std::int32_t>(8.0f * static_cast<float>(size) / 128.0f);
  for (std::int32_t x = pad; x <= static_cast<std::int32_t>(size) - 1 - pad; ++x)
    put_pixel_scaled(tile, x, static_cast<std::int32_t>(geometry.separator_y), config.palette.dim,
                     1.0f);

  // Long names are shrunk in half-pixel steps until they fit between the
  // paddings, but never below the smallest readable size.
  float px = geometry.text_px;
  const float room = static_cast<float>(size) - 2.0f * static_cast<float>(pad);
  while (px > kMinTextPx && laid_out_width(font, name, px) > room) px -= 0.5f;

  const auto top = static_cast<float>(geometry.text_top);
  const auto band = static_cast<float>(geometry.line_height);
  const std::uint32_t colour = config.palette.color;
  blend_text_centered(tile, font, name, colour, px,
                      centered_text_y(font, name, px, top, top + band, top));

  const std::string percent = fmt::format("{}%", round_percent(illumination));
  blend_text_centered(
      tile, font, percent, colour, geometry.text_px,
      centered_text_y(font, percent, geometry.text_px, top + band, top + 2 * band, top + band));

  draw_bevel(tile, config.palette.bevel);
}

}  // namespace quor::moon
