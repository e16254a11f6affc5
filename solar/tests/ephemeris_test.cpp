// The ephemeris: the element table against the published one, the Kepler
// solver's stopping rules, the Julian Day of the clock, positions against a
// second computation written here, and against known events (an equinox, a
// perihelion, a transit of Venus, the close approach of Mars in 2003).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>

#include "solar/ephemeris.hpp"

namespace quor::solar {
namespace {

using namespace std::chrono;
constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180;

// The published table as the document prints it: a, e, I, L, long. peri.,
// long. node, then the rates in the same order.
struct Published {
  const char* name;
  double a, e, I, L, peri, node;
  double a_rate, e_rate, I_rate, L_rate, peri_rate, node_rate;
};
constexpr Published kPublished[] = {
    {"Mercury", 0.38709927, 0.20563593, 7.00497902, 252.25032350, 77.45779628, 48.33076593,
     0.00000037, 0.00001906, -0.00594749, 149472.67411175, 0.16047689, -0.12534081},
    {"Venus", 0.72333566, 0.00677672, 3.39467605, 181.97909950, 131.60246718, 76.67984255,
     0.00000390, -0.00004107, -0.00078890, 58517.81538729, 0.00268329, -0.27769418},
    {"Earth", 1.00000261, 0.01671123, -0.00001531, 100.46457166, 102.93768193, 0.0, 0.00000562,
     -0.00004392, -0.01294668, 35999.37244981, 0.32327364, 0.0},
    {"Mars", 1.52371034, 0.09339410, 1.84969142, -4.55343205, -23.94362959, 49.55953891, 0.00001847,
     0.00007882, -0.00813131, 19140.30268499, 0.44441088, -0.29257343},
    {"Jupiter", 5.20288700, 0.04838624, 1.30439695, 34.39644051, 14.72847983, 100.47390909,
     -0.00011607, -0.00013253, -0.00183714, 3034.74612775, 0.21252668, 0.20469106},
    {"Saturn", 9.53667594, 0.05386179, 2.48599187, 49.95424423, 92.59887831, 113.66242448,
     -0.00125060, -0.00050991, 0.00193609, 1222.49362201, -0.41897216, -0.28867794},
    {"Uranus", 19.18916464, 0.04725744, 0.77263783, 313.23810451, 170.95427630, 74.01692503,
     -0.00196176, -0.00004397, -0.00242939, 428.48202785, 0.40805281, 0.04240589},
    {"Neptune", 30.06992276, 0.00859048, 1.77004347, -55.12002969, 44.96476227, 131.78422574,
     0.00026291, 0.00005105, 0.00035372, 218.45945325, -0.32241464, -0.00508664},
};

// A second way to the same position: Kepler's equation by bisection, the
// true anomaly, and the orbit turned by node, inclination and argument of
// latitude.
struct Vec {
  double x, y, z;
};
Vec reference_position(const Published& p, double T) {
  const double a = p.a + p.a_rate * T;
  const double e = p.e + p.e_rate * T;
  const double I = (p.I + p.I_rate * T) * kDeg;
  const double L = (p.L + p.L_rate * T) * kDeg;
  const double peri = (p.peri + p.peri_rate * T) * kDeg;
  const double node = (p.node + p.node_rate * T) * kDeg;
  const double M = std::remainder(L - peri, 2 * kPi);
  double lo = -kPi, hi = kPi;
  for (int i = 0; i < 200; ++i) {
    const double mid = (lo + hi) / 2;
    (mid - e * std::sin(mid) < M ? lo : hi) = mid;
  }
  const double E = (lo + hi) / 2;
  const double nu =
      2 * std::atan2(std::sqrt(1 + e) * std::sin(E / 2), std::sqrt(1 - e) * std::cos(E / 2));
  const double r = a * (1 - e * std::cos(E));
  const double u = peri - node + nu;
  return {r * (std::cos(node) * std::cos(u) - std::sin(node) * std::sin(u) * std::cos(I)),
          r * (std::sin(node) * std::cos(u) + std::cos(node) * std::sin(u) * std::cos(I)),
          r * std::sin(u) * std::sin(I)};
}

// The Julian Day of a UTC date and time.
double jd_of(int y, unsigned m, unsigned d, int hh, int mm) {
  const auto t = sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm};
  return julian_day(t);
}

double longitude_deg(const PlanetPosition& p) {
  double l = std::atan2(p.y, p.x) / kDeg;
  return l < 0 ? l + 360 : l;
}

TEST(SolarTable, EveryElementAtJ2000IsThePublishedOne) {
  for (std::size_t i = 0; i < kPlanetCount; ++i) {
    const PlanetElements& t = planet_table[i];
    const Published& p = kPublished[i];
    SCOPED_TRACE(p.name);
    EXPECT_EQ(t.name, p.name);
    const double ours[] = {t.a,      t.e,      t.I,      t.node,      t.peri,      t.L,
                           t.a_rate, t.e_rate, t.I_rate, t.node_rate, t.peri_rate, t.L_rate};
    const double theirs[] = {p.a,      p.e,      p.I,      p.node,      p.peri,      p.L,
                             p.a_rate, p.e_rate, p.I_rate, p.node_rate, p.peri_rate, p.L_rate};
    for (std::size_t k = 0; k < 12; ++k) EXPECT_EQ(ours[k], theirs[k]) << "field " << k;
    // At T = 0 the semi-major axis is the table's.
    EXPECT_EQ(planet_position(t, 0).a, p.a);
  }
  const SolarSnapshot j2000 = snapshot_at(kJ2000);
  EXPECT_EQ(j2000.planets[kEarth].name, "Earth");
  EXPECT_NEAR(j2000.planets[kEarth].r, 1.0, 0.0168);
}

TEST(SolarTable, ColoursInTableOrder) {
  const Rgb colours[] = {{180, 180, 180}, {255, 220, 150}, {100, 180, 255}, {255, 100, 60},
                         {230, 180, 130}, {240, 220, 140}, {150, 220, 230}, {100, 130, 255}};
  for (std::size_t i = 0; i < kPlanetCount; ++i) EXPECT_EQ(planet_table[i].color, colours[i]);
}

TEST(SolarEphemeris, MeanAnomalyIsBroughtIntoMinusPiToPi) {
  EXPECT_EQ(wrap_mean_anomaly(kPi), kPi);
  EXPECT_EQ(wrap_mean_anomaly(-kPi), -kPi);
  EXPECT_EQ(wrap_mean_anomaly(0.25), 0.25);
  EXPECT_DOUBLE_EQ(wrap_mean_anomaly(7.0), 7.0 - 2 * kPi);
  EXPECT_DOUBLE_EQ(wrap_mean_anomaly(-7.0), -7.0 + 2 * kPi);
  // Many turns: Mercury's mean longitude after a century.
  const double M = wrap_mean_anomaly(149472.67 * kDeg);
  EXPECT_GE(M, -kPi);
  EXPECT_LE(M, kPi);
  EXPECT_NEAR(std::cos(M), std::cos(149472.67 * kDeg), 1e-9);
}

TEST(SolarEphemeris, KeplerStartsStopsAndIsCapped) {
  // Mercury's eccentricity converges in a handful of steps to a root.
  for (const double M : {-3.0, -1.0, 0.3, 2.9}) {
    const KeplerSolution s = solve_kepler(M, 0.20563593);
    EXPECT_LE(s.steps, 6) << M;
    EXPECT_NEAR(s.E - 0.20563593 * std::sin(s.E), M, 1e-12) << M;
  }
  // e < 0.8 starts at M: M = 0 is the root at once. e >= 0.8 starts at pi
  // and has to walk to it.
  EXPECT_EQ(solve_kepler(0, 0.5).steps, 1);
  const KeplerSolution high = solve_kepler(0, 0.9);
  EXPECT_GT(high.steps, 1);
  EXPECT_NEAR(high.E, 0, 1e-9);
  EXPECT_EQ(solve_kepler(kPi, 0.9).E, kPi);
  // e = 1 at M = 0 is a triple root: Newton crawls and the 30th step ends
  // it, with the last E and no error.
  const KeplerSolution capped = solve_kepler(0, 1.0);
  EXPECT_EQ(capped.steps, 30);
  EXPECT_GT(std::abs(capped.E), 1e-10);
  EXPECT_LT(std::abs(capped.E), 1e-3);
}

TEST(SolarEphemeris, JulianDayOfTheClock) {
  EXPECT_EQ(julian_day(sys_days{2000y / 1 / 1} + 12h), kJ2000);
  EXPECT_EQ(julian_day(system_clock::time_point{}), kUnixEpochJd);
  EXPECT_NEAR(julian_day(system_clock::time_point{} + 1s + 500ms), kUnixEpochJd + 1.5 / 86400,
              1e-9);
  // A clock set before 1970 gives the epoch's positions, not an error.
  const SolarSnapshot before = compute_snapshot(system_clock::time_point{} - hours(24 * 400));
  const SolarSnapshot epoch = snapshot_at(kUnixEpochJd);
  EXPECT_EQ(before.jd, kUnixEpochJd);
  for (std::size_t i = 0; i < kPlanetCount; ++i) EXPECT_EQ(before.planets[i].x, epoch.planets[i].x);
}

TEST(SolarEphemeris, PositionsMatchASecondComputation) {
  for (const double jd :
       {kJ2000, jd_of(1850, 3, 1, 0, 0), jd_of(2003, 8, 27, 9, 51), jd_of(2049, 12, 31, 23, 59)}) {
    const SolarSnapshot s = snapshot_at(jd);
    EXPECT_EQ(s.jd, jd);
    for (std::size_t i = 0; i < kPlanetCount; ++i) {
      SCOPED_TRACE(::testing::Message() << kPublished[i].name << " at " << jd);
      const Vec want = reference_position(kPublished[i], centuries_since_j2000(jd));
      const PlanetPosition& got = s.planets[i];
      EXPECT_NEAR(got.x, want.x, 1e-6);
      EXPECT_NEAR(got.y, want.y, 1e-6);
      EXPECT_NEAR(got.z, want.z, 1e-6);
      EXPECT_NEAR(got.r, std::hypot(want.x, want.y, want.z), 1e-6);
      EXPECT_EQ(got.color, planet_table[i].color);
    }
  }
}

TEST(SolarEphemeris, KnownEvents) {
  // J2000: the Earth-Moon barycentre two days before perihelion.
  const PlanetPosition j2000 = snapshot_at(kJ2000).planets[kEarth];
  EXPECT_NEAR(j2000.x, -0.1771, 0.001);
  EXPECT_NEAR(j2000.y, 0.9672, 0.001);
  EXPECT_NEAR(j2000.z, 0.0, 1e-5);

  // Perihelion 2024-01-03 00:39 UTC at 0.98331 AU, aphelion 2024-07-05
  // 05:06 UTC at 1.01673 AU.
  EXPECT_NEAR(snapshot_at(jd_of(2024, 1, 3, 0, 39)).planets[kEarth].r, 0.98331, 0.0001);
  EXPECT_NEAR(snapshot_at(jd_of(2024, 7, 5, 5, 6)).planets[kEarth].r, 1.01673, 0.0001);

  // March equinox 2024-03-20 03:06 UTC: the Sun at longitude 0 of date, so
  // Earth at 180 degrees less 24 years of precession in the J2000 frame.
  EXPECT_NEAR(longitude_deg(snapshot_at(jd_of(2024, 3, 20, 3, 6)).planets[kEarth]), 179.665, 0.01);

  // Transit of Venus, 2012-06-06 about 01:30 UTC: Venus in line between the
  // Sun and Earth, 0.2884 AU away.
  const SolarSnapshot transit = snapshot_at(jd_of(2012, 6, 6, 1, 30));
  EXPECT_NEAR(longitude_deg(transit.planets[1]), longitude_deg(transit.planets[kEarth]), 0.02);
  EXPECT_NEAR(distance(transit.planets[1], transit.planets[kEarth]), 0.2884, 0.001);

  // Mars closest to Earth on 2003-08-27 09:51 UTC: 0.37272 AU.
  const SolarSnapshot mars = snapshot_at(jd_of(2003, 8, 27, 9, 51));
  EXPECT_NEAR(distance(mars.planets[3], mars.planets[kEarth]), 0.37272, 0.001);
}

}  // namespace
}  // namespace quor::solar
