// quorSun's rise/set change test that decides the tile's redraws. When the
// file is read and what the sun record gives are tested beside the shared
// reader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sun/sun_data.hpp"

namespace quor::sun {
namespace {

SunRecord good_data() {
  return {"06:55", "17:18", "12:07", "06:20", "17:53"};
}

TEST(SunShownTimes, ChangeDetection) {
  struct Step {
    const char* what;
    std::optional<SunRecord> contents;
    bool changed;
  };
  const Step steps[] = {
      {"not read yet, as at start-up", std::nullopt, false},
      {"first data", good_data(), true},
      {"the same again", good_data(), false},
      {"only twilight and transit", SunRecord{"06:55", "17:18", "11:00", "05:00", "19:00"}, false},
      {"set differs", SunRecord{"06:55", "17:19", {}, {}, {}}, true},
      {"rise gone", SunRecord{{}, "17:19", {}, {}, {}}, true},
      {"rise back", SunRecord{"06:55", "17:19", {}, {}, {}}, true},
      {"one more byte", SunRecord{"06:55 ", "17:19", {}, {}, {}}, true},
      {"no times at all", SunRecord{}, true},
  };
  ShownTimes shown;
  DataFileWatch<SunRecord> state;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    state.contents = step.contents;
    EXPECT_EQ(shown.take_change(state.contents), step.changed);
    EXPECT_FALSE(shown.take_change(state.contents)) << "taken once";
  }
}

TEST(SunShownTimes, DataWithoutTimesReplacesNoData) {
  // The tile shows "NO DATA" before the first read; a `sun` without any
  // times must still bring the sun and the "--:--" lines.
  ShownTimes shown;
  DataFileWatch<SunRecord> state;
  state.contents = SunRecord{};
  EXPECT_TRUE(shown.take_change(state.contents));
}

}  // namespace
}  // namespace quor::sun
