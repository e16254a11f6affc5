#pragma once
// The distances popup: a large copy of the orbit view, the UTC date and time
// of the positions, and one row per planet with its distance from the Sun
// and from Earth, an arrow telling whether Earth and the planet draw
// together or apart over the next day, and its apparent visual magnitude.
//
// Pure: its size and place from the monitor and the tile, its texts and its
// drawing into a PixelBuffer; main.cpp opens the window.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/font.hpp"
#include "runtime/geometry.hpp"
#include "runtime/pixel_buffer.hpp"
#include "solar/ephemeris.hpp"

namespace quor::solar {

// The widest row there is; the popup is at least as wide.
inline constexpr std::string_view kMeasuringSample = "Neptune   30.07 AU  30.85 AU\u25b2  +7.8";
inline constexpr float kPopupTextPx = 24.0f;

struct DistancesLayout {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t diagram = 0;  // side of the square orbit diagram at the top
  PopupPlace place;
  friend bool operator==(const DistancesLayout&, const DistancesLayout&) = default;
};

// `sample_width` is the measuring sample's width at 24 px. The diagram takes
// 90 % of the monitor's height less the 324 pixels of text and the frame,
// 200 to 600, and less when even 200 would pass the monitor's bottom; the
// popup opens as distances_popup_place says.
DistancesLayout distances_popup_layout(std::uint32_t sample_width, const MonitorRect& monitor,
                                       const RootGeometry& tile, const FrameExtents& frame);

// Right of the tile 4 pixels away when the frame fits the monitor, else left
// of it, its top level with the tile's unless its bottom would pass 90 % of
// the monitor's height (and never above the monitor). A popup too wide for
// either side goes above or below the tile (place_popup), the diagram
// shrunk to the height there.
PopupPlace distances_popup_place(const MonitorRect& monitor, const RootGeometry& tile,
                                 std::uint32_t width, std::uint32_t height,
                                 const FrameExtents& frame,
                                 std::span<const ScreenRect> avoid = {});

// "YYYY-MM-DD HH:MM UTC" of a Julian Day, minutes rounded to the nearest
// (the last half minute of a day shows 00:00 of the next day).
std::string date_line(double jd);

// "Planet   From Sun  From Earth  Mag".
std::string header_line();

// Phase angle in degrees at a planet `r` AU from the Sun and `delta` from
// Earth, Earth being `earth_r` from the Sun.
double phase_angle(double r, double delta, double earth_r);
// Apparent visual magnitude of planet index i (not Earth).
double apparent_magnitude(std::size_t planet, double r, double delta, double earth_r);

// Planet i's row: name, distance from the Sun, from Earth with the approach
// arrow ("▼" closing in over the next day, "▲" otherwise) and magnitude;
// Earth's row shows "---" for the last two.
std::string planet_row(const SolarSnapshot& snapshot, std::size_t planet);

// The whole popup into `buffer` (width x height of the layout): cleared,
// the diagram in `colour` rings, a rule, the date, the header and the eight
// rows in the planets' colours.
void draw_distances_popup(PixelBuffer& buffer, const Font& font, const SolarSnapshot& snapshot,
                          std::uint32_t colour, std::uint16_t diagram);

}  // namespace quor::solar
