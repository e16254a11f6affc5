/*
 * Sizes, places and paints a popup that shows an orbit diagram above a table of planet distances
 * and magnitudes. The layout step settles the diagram's edge first, derives the window size from
 * it and then asks for a place. Drawing takes that same edge again, because the text's vertical
 * positions are counted from it. Each row is computed from the snapshot passed in, and nothing is
 * kept between calls.
 */
#include "solar/distances.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "runtime/text.hpp"
#include "solar/orbit_view.hpp"

namespace quor::solar {

namespace {

constexpr float kMargin = 12.0f;
// kTextHeight holds the sum of these pitches as a plain number, so a change to either pitch or to
// the number of lines must be carried over there.
constexpr float kLinePitch = 28.0f;
constexpr float kSeparatorPitch = 8.0f;
// Besides the diagram: 12 above it, 4 to the rule, 4 to the first line, ten
// text lines of 28 and two separators of 8, and 8 below.
constexpr std::uint32_t kTextHeight = 324;

// V0 and the phase term's coefficients of i, i^2, i^3, i^4 by table index.
struct MagnitudeLaw {
  // The magnitude when r * delta is 1 and the phase angle is 0. The coefficients below expect the
  // angle in degrees.
  double v0;
  double c1, c2, c3, c4;
};
constexpr MagnitudeLaw kMagnitude[kPlanetCount] = {
    {-0.6, 0.038, -0.000273, 0.000002, 0},
    {-4.47, -0.001044, 0.0003687, -0.000002814, 0.000000008938},
    {0, 0, 0, 0, 0},  // Earth: no row magnitude
    {-1.52, 0.016, 0, 0, 0},
    {-9.4, 0.005, 0, 0, 0},
    {-8.88, 0.044, 0, 0, 0},
    {-7.19, 0.0028, 0, 0, 0},
    {-6.87, 0.00006, 0, 0, 0},
};

// Both ends are inclusive and leave 12 pixels free at each side. Callers check for a width of at
// least 25, which gives a single pixel at x = 12.
void rule(PixelBuffer& b, std::int32_t y, std::uint32_t colour) {
  fill_rect(b, 12, y, static_cast<std::int32_t>(b.width) - 13, y, colour);
}

}  // namespace

DistancesLayout distances_popup_layout(std::uint32_t sample_width, const MonitorRect& monitor,
                                       const RootGeometry& tile, const FrameExtents& frame) {
  const auto h9 = static_cast<std::uint32_t>(0.9f * static_cast<float>(monitor.height));
  const std::uint64_t chrome = std::uint64_t{kTextHeight} + frame.top + frame.bottom;
  // With no frame, a monitor 768 high gives 691 - 324 = 367, and one 1080 high gives 648, cut to
  // 600. The comparison comes before the subtraction because the values are unsigned and would
  // wrap.
  std::uint64_t diagram = std::clamp<std::uint64_t>(h9 > chrome ? h9 - chrome : 0, 200, 600);
  // On a short monitor the diagram gives way: the whole popup stays on it.
  if (diagram + chrome > monitor.height) {
    diagram = monitor.height > chrome ? monitor.height - chrome : 1;
  }
  std::uint64_t wide = std::max<std::uint64_t>(sample_width, diagram);
  if (room_beside_tile(monitor, tile, frame).width < wide + 24) {
    // Too wide for either side (a tile in the middle of a top or bottom
    // slit): above or below the tile, the diagram giving up the height.
    const std::int64_t above = std::int64_t{tile.y} - 4 - monitor.y;
    const std::int64_t below =
        std::int64_t{monitor.y} + monitor.height - (std::int64_t{tile.y} + tile.height + 4);
    // Signed, since the text alone can be taller than the space; the clamp then leaves a diagram
    // of 1 pixel.
    const std::int64_t room = std::max(above, below) - static_cast<std::int64_t>(chrome);
    diagram = std::clamp<std::int64_t>(room, 1, static_cast<std::int64_t>(diagram));
    wide = std::max<std::uint64_t>(sample_width, diagram);
  }
  DistancesLayout out;
  out.diagram = static_cast<std::uint16_t>(diagram);
  out.width = clamp_window_size(wide + 24);
  out.height = clamp_window_size(diagram + kTextHeight);
  out.place = distances_popup_place(monitor, tile, out.width, out.height, frame);
  return out;
}

PopupPlace distances_popup_place(const MonitorRect& monitor, const RootGeometry& tile,
                                 std::uint32_t width, std::uint32_t height,
                                 const FrameExtents& frame,
                                 std::span<const ScreenRect> avoid) {
  // Tests the final width again, so a popup narrowed by giving up diagram height can still end up
  // beside the tile.
  if (room_beside_tile(monitor, tile, frame).width < width) {
    return place_popup(monitor, tile, width, height, frame, avoid);
  }
  const auto h9 = static_cast<std::uint32_t>(0.9f * static_cast<float>(monitor.height));
  const MonitorRect upper{monitor.x, monitor.y, monitor.width, h9};
  return place_beside_tile(upper, tile, width, height, frame, avoid);
}

// Julian days begin at noon, so half a day is added to make the whole part change at midnight. For
// 2451545.0, F is 0.5 and minutes 720; alpha is 15, A 2451558, C 6715 and E 14, which gives
// 2000-01-01 12:00 UTC.
std::string date_line(double jd) {
  auto Z = static_cast<std::int64_t>(std::floor(jd + 0.5));
  const double F = jd + 0.5 - static_cast<double>(Z);
  // Rounded on the whole instant: 1440 minutes is the next day's midnight.
  auto minutes = static_cast<std::int64_t>(std::round(F * 1440.0));
  if (minutes >= 1440) {
    minutes -= 1440;
    ++Z;
  }
  std::int64_t A = Z;
  // Later days are Gregorian and need the century leap days corrected; earlier ones stay Julian.
  if (Z > 2299160) {
    const auto alpha =
        static_cast<std::int64_t>(std::floor((static_cast<double>(Z) - 1867216.25) / 36524.25));
    A = Z + 1 + alpha - alpha / 4;
  }
  const double B = static_cast<double>(A + 1524);
  const double C = std::floor((B - 122.1) / 365.25);
  const double D = std::floor(365.25 * C);
  const double E = std::floor((B - D) / 30.6001);
  const auto day = static_cast<std::int64_t>(B - D - std::floor(30.6001 * E));
  // The count starts the year in March, so E of 14 and 15 are January and February of the
  // following year.
  const auto month = static_cast<std::int64_t>(E < 14 ? E - 1 : E - 13);
  const auto year = static_cast<std::int64_t>(month > 2 ? C - 4716 : C - 4715);
  return fmt::format("{:04}-{:02}-{:02} {:02}:{:02} UTC", year, month, day, minutes / 60,
                     minutes % 60);
}

std::string header_line() {
  return fmt::format("{:<9}{:<10}{:<12}Mag", "Planet", "From Sun", "From Earth");
}

double phase_angle(double r, double delta, double earth_r) {
  // Law of cosines for the angle at the planet between Sun and Earth. Rounding can push the
  // quotient just past 1 when the three are in line, and acos would then return NaN. Both r and
  // delta must be above zero.
  const double c =
      std::clamp((r * r + delta * delta - earth_r * earth_r) / (2 * r * delta), -1.0, 1.0);
  return std::acos(c) * 57.29577951308232;
}

double apparent_magnitude(std::size_t planet, double r, double delta, double earth_r) {
  const MagnitudeLaw& m = kMagnitude[planet];
  const double i = phase_angle(r, delta, earth_r);
  const double phase = m.c1 * i + m.c2 * i * i + m.c3 * i * i * i + m.c4 * i * i * i * i;
  return 5 * std::log10(r * delta) + m.v0 + phase;
}

std::string planet_row(const SolarSnapshot& snapshot, std::size_t planet) {
  const PlanetPosition& p = snapshot.planets[planet];
  // Earth's distance to itself is zero, which the magnitude formula cannot take, so its row is
  // finished here with dashes in the same column widths.
  if (planet == kEarth) {
    return fmt::format("{:<7}  {:>5.2f} AU  {:>5} AU{}  {:>4}", p.name, p.r, "---", " ", "---");
  }
  const PlanetPosition& earth = snapshot.planets[kEarth];
  const double delta = distance(p, earth);
  // Both planets are moved on by one day, so the arrow includes Earth's own motion: down when the
  // gap shrinks, up when it grows or stays equal.
  const double T1 = centuries_since_j2000(snapshot.jd + 1);
  const double delta1 = distance(planet_position(planet_table[planet], T1),
                                 planet_position(planet_table[kEarth], T1));
  const std::string_view arrow = delta1 < delta ? "\u25bc" : "\u25b2";
  const double magnitude = apparent_magnitude(planet, p.r, delta, earth.r);
  return fmt::format("{:<7}  {:>5.2f} AU  {:>5.2f} AU{}  {:>+4.1f}", p.name, p.r, delta, arrow,
                     magnitude);
}

void draw_distances_popup(PixelBuffer& b, const Font& font, const SolarSnapshot& snapshot,
                          std::uint32_t colour, std::uint16_t diagram) {
  b.clear();
  const float S = diagram;
  draw_orbit_view(b, snapshot, colour, 0.5f * static_cast<float>(b.width),
                  static_cast<float>(diagram / 2 + 12), S);
  if (b.width >= 25) rule(b, diagram + 16, colour);

  // For a diagram of 600 the text starts at 620 and the last row ends at 916, 8 above the bottom
  // of a window 924 high.
  float y = static_cast<float>(diagram + 20);
  const auto text = [&](std::string_view line, std::uint32_t c) {
    draw_text_at(b, font, line, c, kPopupTextPx, kMargin, y);
    y += kLinePitch;
  };
  const auto separator = [&] {
    const auto row = static_cast<std::int32_t>(y) + 4;
    if (b.width > 24 && static_cast<std::uint32_t>(row) < b.height) rule(b, row, colour);
    y += kSeparatorPitch;
  };
  text(date_line(snapshot.jd), colour);
  separator();
  text(header_line(), colour);
  separator();
  for (std::size_t i = 0; i < kPlanetCount; ++i)
    text(planet_row(snapshot, i), snapshot.planets[i].color.packed());
}

}  // namespace quor::solar
