#pragma once
// The top-down view of the solar system: the Sun in the centre, one faint
// ring per orbit on a logarithmic radius scale, each planet a coloured dot
// on its ring at its heliocentric ecliptic longitude (the equinox to the
// right, counter-clockwise motion). The view shows direction only: a ring's
// radius follows the semi-major axis, not the present distance.
//
// Pure drawing into PixelBuffers; the dock loop sends the tile.
#include <cstdint>

#include "runtime/palette.hpp"
#include "runtime/pixel_buffer.hpp"
#include "solar/ephemeris.hpp"

namespace quor::solar {

inline constexpr Rgb kSunColor{255, 220, 80};

// The ring radius in pixels of an orbit of semi-major axis `a` (AU) in a
// view of scale `size`: an orbit of 30.07 AU reaches 0.5 size - 6.
float ring_radius(double a, float size);
// The Sun's radius and a planet's dot radius at a scale.
float sun_radius(float size);
float dot_radius(std::size_t planet, float size);

// Where a planet's dot goes in a view centred on (cx, cy).
struct Point {
  float x = 0;
  float y = 0;
};
Point dot_centre(const PlanetPosition& planet, float cx, float cy, float size);

// A filled disc: full colour where the pixel centre is within the radius,
// then a one-pixel rim whose coverage is written scaled (over black it
// reads as blending). Pixels outside the buffer are dropped.
void draw_disc(PixelBuffer& buffer, std::uint32_t colour, float cx, float cy, float radius);

// Rings in `ring_colour`, the Sun and the planets over what the buffer
// holds, centred on (cx, cy) at scale `size`.
void draw_orbit_view(PixelBuffer& buffer, const SolarSnapshot& snapshot, std::uint32_t ring_colour,
                     float cx, float cy, float size);

// The whole tile (the buffer is square): cleared, the view with rings in the
// palette's dim colour, the bevel in the palette's frame colours.
void draw_solar_tile(PixelBuffer& buffer, const SolarSnapshot& snapshot, const Palette& palette);

}  // namespace quor::solar
