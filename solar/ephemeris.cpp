/*
 * Turns a clock reading into the planets' heliocentric positions. compute_snapshot makes it a
 * Julian Day, snapshot_at makes that centuries from J2000, and planet_position moves one table
 * record to the instant, solves Kepler's equation and turns the result into ecliptic coordinates.
 * Angles are degrees in the table and radians from planet_position on. The constant table is the
 * sole shared data, so calls need no particular order.
 */
#include "solar/ephemeris.hpp"

#include <cmath>
#include <numbers>

namespace quor::solar {

// Table 1 (1800 AD to 2050 AD, mean ecliptic and equinox of J2000) of
// E. M. Standish, "Keplerian Elements for Approximate Positions of the Major
// Planets" (JPL Solar System Dynamics). Earth is the table's Earth-Moon
// barycentre. The document lists L before the longitudes of perihelion and
// node; these records keep a, e, I, node, peri, L, then the six rates per
// century in the same order.
const std::array<PlanetElements, kPlanetCount> planet_table = {{
    {"Mercury", 0.38709927, 0.20563593, 7.00497902, 48.33076593, 77.45779628, 252.25032350,
     0.00000037, 0.00001906, -0.00594749, -0.12534081, 0.16047689, 149472.67411175,
     Rgb{180, 180, 180}},
    {"Venus", 0.72333566, 0.00677672, 3.39467605, 76.67984255, 131.60246718, 181.97909950,
     0.00000390, -0.00004107, -0.00078890, -0.27769418, 0.00268329, 58517.81538729,
     Rgb{255, 220, 150}},
    {"Earth", 1.00000261, 0.01671123, -0.00001531, 0.0, 102.93768193, 100.46457166, 0.00000562,
     -0.00004392, -0.01294668, 0.0, 0.32327364, 35999.37244981, Rgb{100, 180, 255}},
    {"Mars", 1.52371034, 0.09339410, 1.84969142, 49.55953891, -23.94362959, -4.55343205, 0.00001847,
     0.00007882, -0.00813131, -0.29257343, 0.44441088, 19140.30268499, Rgb{255, 100, 60}},
    {"Jupiter", 5.20288700, 0.04838624, 1.30439695, 100.47390909, 14.72847983, 34.39644051,
     -0.00011607, -0.00013253, -0.00183714, 0.20469106, 0.21252668, 3034.74612775,
     Rgb{230, 180, 130}},
    {"Saturn", 9.53667594, 0.05386179, 2.48599187, 113.66242448, 92.59887831, 49.95424423,
     -0.00125060, -0.00050991, 0.00193609, -0.28867794, -0.41897216, 1222.49362201,
     Rgb{240, 220, 140}},
    {"Uranus", 19.18916464, 0.04725744, 0.77263783, 74.01692503, 170.95427630, 313.23810451,
     -0.00196176, -0.00004397, -0.00242939, 0.04240589, 0.40805281, 428.48202785,
     Rgb{150, 220, 230}},
    {"Neptune", 30.06992276, 0.00859048, 1.77004347, 131.78422574, 44.96476227, -55.12002969,
     0.00026291, 0.00005105, 0.00035372, -0.00508664, -0.32241464, 218.45945325,
     Rgb{100, 130, 255}},
}};

namespace {

constexpr double kRadPerDeg = 0.017453292519943295;
constexpr double kPi = std::numbers::pi;

}  // namespace

double julian_day(std::chrono::system_clock::time_point now) {
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now.time_since_epoch());
  // With negative counts gone, the quotient and remainder below are both non-negative.
  if (ns.count() < 0) return kUnixEpochJd;
  const std::int64_t whole = ns.count() / 1'000'000'000;
  const std::int64_t rest = ns.count() % 1'000'000'000;
  // Whole seconds convert exactly, whereas a present-day nanosecond count is beyond the 2^53 up to
  // which a double holds every integer. 43200 s after the epoch gives 2440587.5 + 0.5 = 2440588.0.
  const double seconds = static_cast<double>(whole) + static_cast<double>(rest) / 1e9;
  return kUnixEpochJd + seconds / 86400.0;
}

// Takes off one turn per pass, so 4 rad becomes 4 - 6.283 = -2.283. Mercury a century from J2000
// needs some 415 passes.
double wrap_mean_anomaly(double M) {
  while (M > kPi) M -= 2 * kPi;
  while (M < -kPi) M += 2 * kPi;
  return M;
}

KeplerSolution solve_kepler(double M, double e) {
  KeplerSolution s{.E = e < 0.8 ? M : kPi, .steps = 0};
  // A step that is not a number never ends the loop early: the cap does.
  while (s.steps < 30) {
    // The divisor is at least 1 - e, hence positive for an ellipse. With M = 1 and e = 0.1 the
    // first delta is -0.0841 / 0.9460 = -0.0890, moving E to 1.0890.
    const double delta = (s.E - e * std::sin(s.E) - M) / (1 - e * std::cos(s.E));
    s.E -= delta;
    ++s.steps;
    // Tested after the step is applied, so the returned E includes the last correction and `steps`
    // counts it.
    if (std::abs(delta) < 1e-10) break;
  }
  return s;
}

PlanetPosition planet_position(const PlanetElements& p, double T) {
  const double a = p.a + p.a_rate * T;
  const double e = p.e + p.e_rate * T;
  const double I = (p.I + p.I_rate * T) * kRadPerDeg;
  const double node = (p.node + p.node_rate * T) * kRadPerDeg;
  const double peri = (p.peri + p.peri_rate * T) * kRadPerDeg;
  const double L = (p.L + p.L_rate * T) * kRadPerDeg;

  // Earth at T = 0 has 100.4646 - 102.9377 = -2.4731 degrees, already in range.
  const double M = wrap_mean_anomaly(L - peri);
  const double w = peri - node;  // argument of perihelion
  const double E = solve_kepler(M, e).E;

  // Orbit-plane coordinates with the Sun at the origin and xp toward perihelion. At E = 0
  // Mercury's xp is 0.3871 * (1 - 0.2056) = 0.3075 AU, its nearest approach.
  const double xp = a * (std::cos(E) - e);
  const double yp = a * std::sqrt(1 - e * e) * std::sin(E);

  const double cw = std::cos(w), sw = std::sin(w);
  const double cn = std::cos(node), sn = std::sin(node);
  const double ci = std::cos(I), si = std::sin(I);
  PlanetPosition out;
  out.name = p.name;
  out.a = a;
  out.x = (cw * cn - sw * sn * ci) * xp + (-sw * cn - cw * sn * ci) * yp;
  out.y = (cw * sn + sw * cn * ci) * xp + (-sw * sn + cw * cn * ci) * yp;
  out.z = (sw * si) * xp + (cw * si) * yp;
  out.r = std::sqrt(out.x * out.x + out.y * out.y + out.z * out.z);
  out.color = p.color;
  return out;
}

SolarSnapshot snapshot_at(double jd) {
  SolarSnapshot s;
  s.jd = jd;
  const double T = centuries_since_j2000(jd);
  // Snapshot index i is table index i, which lets kEarth and kInnerPlanets serve for both.
  for (std::size_t i = 0; i < kPlanetCount; ++i) s.planets[i] = planet_position(planet_table[i], T);
  return s;
}

SolarSnapshot compute_snapshot(std::chrono::system_clock::time_point now) {
  return snapshot_at(julian_day(now));
}

// Both positions must belong to the same instant, or the result mixes in the planets' motion
// between the two.
double distance(const PlanetPosition& a, const PlanetPosition& b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace quor::solar
