#pragma once
// Where the eight major planets are: heliocentric ecliptic positions from a
// fixed table of Keplerian elements, for an instant given as a Julian Day.
// Pure: the clock is read only by compute_snapshot's default argument.
#include <array>
#include <chrono>
#include <string_view>

#include "runtime/palette.hpp"

namespace quor::solar {

// One planet's elements at J2000 and their rates per Julian century. Angles
// in degrees, a in AU.
struct PlanetElements {
  std::string_view name;
  double a, e, I, node, peri, L;
  double a_rate, e_rate, I_rate, node_rate, peri_rate, L_rate;
  Rgb color;
};

inline constexpr std::size_t kPlanetCount = 8;
// The table order is relied upon: the four inner planets first, Earth at
// index 2.
inline constexpr std::size_t kEarth = 2;
inline constexpr std::size_t kInnerPlanets = 4;

extern const std::array<PlanetElements, kPlanetCount> planet_table;

struct PlanetPosition {
  std::string_view name;
  double a = 0;  // semi-major axis at the instant, AU
  // J2000 ecliptic frame, AU: x toward the equinox, z toward the north
  // ecliptic pole.
  double x = 0, y = 0, z = 0;
  double r = 0;  // distance from the Sun, AU
  Rgb color;
};

struct SolarSnapshot {
  std::array<PlanetPosition, kPlanetCount> planets{};
  double jd = 0;  // the Julian Day the positions are for (UTC)
};

inline constexpr double kJ2000 = 2451545.0;
inline constexpr double kUnixEpochJd = 2440587.5;

// Julian centuries from J2000.
constexpr double centuries_since_j2000(double jd) {
  return (jd - kJ2000) / 36525.0;
}

// The Julian Day of a clock reading taken as UTC; readings before 1970 give
// the epoch's day, 2440587.5.
double julian_day(std::chrono::system_clock::time_point now);

// Kepler's equation M = E - e sin E by Newton's method from E = M (e < 0.8)
// or E = pi, until a step is below 1e-10 rad or after 30 steps.
struct KeplerSolution {
  double E = 0;
  int steps = 0;
};
KeplerSolution solve_kepler(double M, double e);

// The mean anomaly L - peri (radians) brought into [-pi, pi]; exactly +-pi
// stays as it is.
double wrap_mean_anomaly(double M);

// One planet at T Julian centuries after J2000.
PlanetPosition planet_position(const PlanetElements& elements, double T);

// The eight planets at a Julian Day.
SolarSnapshot snapshot_at(double jd);

// The eight planets now.
SolarSnapshot compute_snapshot(
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// Straight-line distance between two positions, AU.
double distance(const PlanetPosition& a, const PlanetPosition& b);

}  // namespace quor::solar
