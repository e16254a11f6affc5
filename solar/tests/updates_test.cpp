// When the positions are computed: every interval after the last
// computation, and the popup's opening starts the interval again.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "solar/updates.hpp"

namespace quor::solar {
namespace {

using namespace std::chrono;

const due::Moment t0 = due::Moment{} + hours(1000);
const due::Wall noon = sys_days{2024y / 6 / 1} + 12h;

TEST(SolarUpdates, EveryIntervalAndAfreshAtTheOpening) {
  PositionUpdates updates(3600, t0, noon);
  EXPECT_EQ(updates.snapshot().jd, julian_day(noon));
  EXPECT_EQ(updates.next_due(), t0 + 3600s);

  // Not before the whole interval.
  EXPECT_FALSE(updates.refresh(t0 + 3599s, noon + 3599s));
  EXPECT_EQ(updates.snapshot().jd, julian_day(noon));

  // The popup opens half-way: the positions of that moment, and the next
  // update an interval after it, not at the old time.
  updates.renew(t0 + 1800s, noon + 1800s);
  EXPECT_EQ(updates.snapshot().jd, julian_day(noon + 1800s));
  EXPECT_EQ(updates.next_due(), t0 + 5400s);
  EXPECT_FALSE(updates.refresh(t0 + 3600s, noon + 3600s));
  EXPECT_TRUE(updates.refresh(t0 + 5400s, noon + 5400s));
  EXPECT_EQ(updates.snapshot().jd, julian_day(noon + 5400s));
  EXPECT_EQ(updates.next_due(), t0 + 9000s);

  // A monotonic clock that went back never updates early.
  EXPECT_FALSE(updates.refresh(t0, noon));
}

TEST(SolarUpdates, OneSecondAndTheLongestInterval) {
  PositionUpdates every_second(1, t0, noon);
  EXPECT_FALSE(every_second.refresh(t0 + 999ms, noon));
  EXPECT_TRUE(every_second.refresh(t0 + 1s, noon + 1s));
  EXPECT_TRUE(every_second.refresh(t0 + 2s, noon + 2s));

  PositionUpdates never(std::numeric_limits<std::uint64_t>::max(), t0, noon);
  EXPECT_EQ(never.next_due(), due::kNever);
  EXPECT_FALSE(never.refresh(t0 + hours(24 * 365 * 100), noon));
}

}  // namespace
}  // namespace quor::solar
