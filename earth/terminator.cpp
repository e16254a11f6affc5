/*
 * Shades a decoded RGB map into a pixel buffer by the cosine of the sun's zenith angle at each
 * pixel. decode_earth_texture supplies the texels and subsolar_point the sun's angles in degrees.
 * draw_terminator_map turns those into one cosine per pixel and calls light_factor only outside
 * full daylight. The one state that outlives a call is a pair of per-thread column tables,
 * refilled by each draw that passes its guards.
 */
#include "earth/terminator.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "runtime/image.hpp"

namespace quor::earth {

namespace {

constexpr double kTwoPiOverYear = 0.01721420632103996;  // 2 pi / 365 days
constexpr double kDegrees = std::numbers::pi / 180.0;

// The band round the horizon where the light fades, in cosine of the zenith
// angle.
constexpr double kTwilightBand = 0.05;
constexpr double kNightLight = 0.15;

}  // namespace

Result<EarthTexture> decode_earth_texture(std::span<const std::uint8_t> bytes) {
  auto image = decode_image(bytes);
  if (!image) {
    return fail("Failed to load embedded earth texture: {}", image.error().message);
  }
  // The drawing loop steps three bytes per texel, so any other channel count has to be converted
  // first; three-channel pixels are moved, not copied.
  Image rgb = image->channels == 3 ? std::move(*image) : to_rgb(*image);
  EarthTexture texture;
  texture.texture_width = static_cast<std::uint32_t>(rgb.width);
  texture.texture_height = static_cast<std::uint32_t>(rgb.height);
  texture.texels = std::move(rgb.pixels);
  return texture;
}

SubsolarPoint subsolar_point(std::chrono::sys_seconds utc) {
  using namespace std::chrono;
  const sys_days day = floor<days>(utc);
  const year_month_day date{day};
  // Day of the year counted from 1. 21 June of a common year is n = 172, so the angle below is 182
  // days of 365, nearly pi, and the declination comes out near +23.44.
  const double n = static_cast<double>((day - sys_days{date.year() / January / 1}).count() + 1);
  const hh_mm_ss<seconds> clock{utc - day};
  const double hours = static_cast<double>(clock.hours().count()) +
                       static_cast<double>(clock.minutes().count()) / 60.0 +
                       static_cast<double>(clock.seconds().count()) / 3600.0;

  SubsolarPoint point;
  point.declination = -23.44 * std::cos((n + 10.0) * kTwoPiOverYear);
  const double b = (n - 81.0) * kTwoPiOverYear;
  const double equation_of_time =
      9.87 * std::sin(2.0 * b) - 7.53 * std::cos(b) - 1.5 * std::sin(b);  // minutes
  point.longitude = 15.0 * (12.0 - hours) + equation_of_time / 4.0;
  return point;
}

double light_factor(double c) {
  if (c > kTwilightBand) {
    return 1.0;
  }
  if (c < -kTwilightBand) {
    return kNightLight;
  }
  // s runs from 0 to 1 across the band, and the curve meets both constants at its ends, so no edge
  // shows. On the horizon c = 0 gives s = 0.5 and a factor of 0.15 + 0.85 * 0.5 = 0.575.
  const double s = (c + kTwilightBand) / (2 * kTwilightBand);
  return kNightLight + (1.0 - kNightLight) * s * s * (3.0 - 2.0 * s);
}

void draw_terminator_map(PixelBuffer& buffer, const EarthTexture& texture, SubsolarPoint sun,
                         std::uint32_t top, std::uint32_t rows) {
  // These guards protect the unsigned arithmetic below: width - 4, th - 1 and height - top would
  // wrap, and a zero texture width would make the modulo divide by zero.
  if (rows == 0 || buffer.width <= 4 || texture.texture_width == 0 || texture.texture_height == 0 ||
      top >= buffer.height) {
    return;
  }
  const std::uint32_t cols = buffer.width - 4;
  const std::uint32_t tw = texture.texture_width;
  const std::uint32_t th = texture.texture_height;
  const double sin_decl = std::sin(sun.declination * kDegrees);
  const double cos_decl = std::cos(sun.declination * kDegrees);
  const double sun_lon = sun.longitude * kDegrees;

  // Everything that depends on the column alone: the texture column and the
  // cosine of the hour angle. Kept per thread so a steady redraw allocates
  // nothing.
  thread_local std::vector<std::uint32_t> tex_col;
  thread_local std::vector<double> cos_hour;
  tex_col.resize(cols);
  cos_hour.resize(cols);
  for (std::uint32_t i = 0; i < cols; ++i) {
    // Longitude of the column's left edge: with 92 columns, column 0 is -180 and column 46 is 0,
    // which a texture 512 wide samples at texel 256.
    const double lon = static_cast<double>(i) / cols * 360.0 - 180.0;
    double q = std::fmod((lon + 180.0) / 360.0 * tw, static_cast<double>(tw));
    if (q < 0) {
      q += tw;
    }
    tex_col[i] = static_cast<std::uint32_t>(q) % tw;
    cos_hour[i] = std::cos(lon * kDegrees - sun_lon);
  }

  // Plain pointers: stores through the byte pointer below could otherwise
  // make the compiler reload the vectors' data pointers for every pixel.
  const std::uint32_t* const column_texel = tex_col.data();
  const double* const column_cos = cos_hour.data();
  // Clipping shortens only the loop. Latitude still divides by the full rows, so a map that runs
  // off the buffer is cut off, not squeezed.
  const std::uint32_t last_row = std::min(rows, buffer.height - top);
  const bool lsb = buffer.lsb_first;
  for (std::uint32_t m = 0; m < last_row; ++m) {
    const double lat = 90.0 - static_cast<double>(m) / rows * 180.0;
    const double r = std::clamp((90.0 - lat) / 180.0 * th, 0.0, static_cast<double>(th - 1));
    const std::uint8_t* texel_row = texture.texels.data() + static_cast<std::size_t>(r) * tw * 3;
    // The cosine of the zenith angle is sin(lat) sin(decl) + cos(lat) cos(decl) cos(hour angle).
    // Both latitude products are fixed for a row, which leaves one multiplication and one addition
    // per pixel.
    const double a = std::sin(lat * kDegrees) * sin_decl;
    const double b = std::cos(lat * kDegrees) * cos_decl;
    std::uint8_t* out = buffer.pixels.data() + buffer.offset(2, static_cast<std::int32_t>(top + m));
    for (std::uint32_t i = 0; i < cols; ++i, out += 4) {
      const std::uint8_t* texel = texel_row + static_cast<std::size_t>(column_texel[i]) * 3;
      const double c = a + b * column_cos[i];
      std::uint8_t red = texel[0];
      std::uint8_t green = texel[1];
      std::uint8_t blue = texel[2];
      // Full daylight leaves the texel as it is (x 1.0 is exact).
      if (c <= kTwilightBand) {
        // The cast back to a byte truncates: a channel of 200 at night becomes 30.
        const auto f = static_cast<float>(light_factor(c));
        red = static_cast<std::uint8_t>(std::min(255.0f, red * f));
        green = static_cast<std::uint8_t>(std::min(255.0f, green * f));
        blue = static_cast<std::uint8_t>(std::min(255.0f, blue * f));
      }
      // Both branches store the same 32-bit value, 0x00RRGGBB, in the buffer's byte order, with
      // the unused top byte zero.
      if (lsb) {
        out[0] = blue;
        out[1] = green;
        out[2] = red;
        out[3] = 0;
      } else {
        out[0] = 0;
        out[1] = red;
        out[2] = green;
        out[3] = blue;
      }
    }
  }
}

}  // namespace quor::earth
