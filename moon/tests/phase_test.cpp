// The phase from the clock: known instants, the name bands at their exact
// edges, and the percentage rounding the tile and the popup share.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "moon/phase.hpp"

namespace quor::moon {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using std::chrono::system_clock;

// The second argument shifts the instant by milliseconds and may be negative: at(kNewMoonEpoch,
// -500) lies half a second before the epoch.
system_clock::time_point at(std::int64_t unix_seconds, std::int64_t extra_ms = 0) {
  return system_clock::time_point(seconds(unix_seconds)) + milliseconds(extra_ms);
}

struct InstantCase {
  const char* what;
  system_clock::time_point time;
  double fraction;
  double illumination;
  const char* name;
  const char* short_name;
};

TEST(MoonPhase, KnownInstants) {
  // One second before the epoch is 1/2551443 of a month short of a full turn, hence 0.9999996. The
  // illumination column fits 50 * (1 - cos(2 * pi * fraction)): 0.7711 gives 43.39.
  const InstantCase cases[] = {
      {"the epoch", at(kNewMoonEpoch), 0.0, 0.0, "New Moon", "New"},
      {"one second before", at(kNewMoonEpoch - 1), 0.9999996, 0.0, "New Moon", "New"},
      // Part of a second is dropped toward zero, so this is still second 0.
      {"half a second before", at(kNewMoonEpoch, -500), 0.0, 0.0, "New Moon", "New"},
      {"one synodic month later", at(kNewMoonEpoch + 2551443), 0.0, 0.0, "New Moon", "New"},
      {"2026-01-01 00:00 UTC", at(1767225600), 0.4037, 91.12, "Waxing Gibbous", "Wax Gib"},
      {"2025-03-14 06:55 UTC", at(1741935300), 0.4915, 99.93, "Full Moon", "Full"},
      {"before the epoch", at(946598400), 0.7711, 43.39, "Third Quarter", "3rd Qtr"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MoonPhase phase = moon_phase(c.time);
    EXPECT_NEAR(phase.fraction, c.fraction, 1e-4);
    EXPECT_GE(phase.fraction, 0.0);
    // The 1e-4 tolerance above would accept exactly 1.0 for the 0.9999996 row, so the half-open
    // range 0 to 1 is checked on its own.
    EXPECT_LT(phase.fraction, 1.0);
    EXPECT_NEAR(phase.illumination, c.illumination, 0.01);
    EXPECT_EQ(phase.name, c.name);
    EXPECT_EQ(phase.short_name, c.short_name);
  }
}

TEST(MoonPhase, NamesAtBandEdges) {
  struct Case {
    double fraction;
    const char* name;
    const char* short_name;
  };
  // A band includes its lower edge: 0.0329 is still New Moon, 0.033 already Waxing Crescent. New
  // Moon wraps round the end of the cycle, from 0.967 up and below 0.033.
  const Case cases[] = {
      {0.0, "New Moon", "New"},
      {0.0329, "New Moon", "New"},
      {0.033, "Waxing Crescent", "Wax Cres"},
      {0.217, "First Quarter", "1st Qtr"},
      {0.283, "Waxing Gibbous", "Wax Gib"},
      {0.467, "Full Moon", "Full"},
      {0.5, "Full Moon", "Full"},
      {0.533, "Waning Gibbous", "Wan Gib"},
      {0.717, "Third Quarter", "3rd Qtr"},
      {0.783, "Waning Crescent", "Wan Cres"},
      {0.9669, "Waning Crescent", "Wan Cres"},
      {0.967, "New Moon", "New"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fraction);
    const PhaseNames names = phase_names(c.fraction);
    EXPECT_EQ(names.name, c.name);
    EXPECT_EQ(names.short_name, c.short_name);
  }
}

TEST(MoonPhase, PercentRounding) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  struct Case {
    double percent;
    std::int32_t shown;
  };
  // Halves go away from zero on both sides (49.5 to 50, -0.5 to -1). Values beyond 32 bits stop at
  // the nearest limit, and NaN becomes 0.
  const Case cases[] = {
      {49.4, 49},
      {49.5, 50},
      {49.6, 50},
      {50.4, 50},
      {99.5, 100},
      {0.4, 0},
      {-0.5, -1},
      {-0.4, 0},
      {1e12, kMax},
      {-1e12, kMin},
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {std::numeric_limits<double>::infinity(), kMax},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.percent);
    EXPECT_EQ(round_percent(c.percent), c.shown);
  }
}

TEST(PhaseWatch, NewFaceOnlyWhenTheWholePercentMoves) {
  using std::chrono::steady_clock;
  const steady_clock::time_point start = steady_clock::now();
  PhaseWatch watch(start);
  int asked = 0;
  // The callable runs only when the watch wants the phase, so asked counts real looks, not calls
  // of due().
  const auto look = [&](int at_seconds, double percent) {
    return watch.due(start + seconds(at_seconds), [&] {
      ++asked;
      return percent;
    });
  };

  EXPECT_LE(watch.next_look(), start) << "due at once";
  EXPECT_TRUE(look(0, 49.4)) << "the first look, nothing drawn yet";
  watch.drawn(49.4);
  EXPECT_EQ(watch.next_look(), start + seconds(60)) << "what the loop sleeps until";
  EXPECT_FALSE(look(30, 60.0)) << "within the minute the phase is not looked at";
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(look(59, 60.0));
  EXPECT_TRUE(look(60, 49.6));  // 49 -> 50
  watch.drawn(49.6);
  // This look is taken but reports no new face, so drawn() is not called. due() alone moves the
  // next look to 180.
  EXPECT_FALSE(look(120, 50.4));  // still 50
  EXPECT_FALSE(look(150, 50.5)) << "looked at 120, next look at 180";
  EXPECT_EQ(watch.next_look(), start + seconds(180));
  EXPECT_TRUE(look(180, 50.5));  // 51
  // Looks were taken at 0, 60, 120 and 180; the calls at 30, 59 and 150 never asked for the phase.
  EXPECT_EQ(asked, 4);
}

}  // namespace
}  // namespace quor::moon
