// quorSun's data.json reader: when the file is looked at and read (real
// files, a clock passed in) and the rise/set change test that decides the
// tile's redraws. What the sun record gives is tested beside the shared
// reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/tests/data_file_fixture.hpp"
#include "sun/sun_data.hpp"

namespace quor::sun {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kGood = R"({"fetched_at": "x", "sun": {"rise": "06:55", "set": "17:18",
  "transit": "12:07", "civil_twilight_begin": "06:20", "civil_twilight_end": "17:53"}})";

SunRecord good_data() {
  return {"06:55", "17:18", "12:07", "06:20", "17:53"};
}

class SunReader : public test::DataFileDir {
 protected:
  Clock::time_point t0_ = Clock::now();
};

TEST_F(SunReader, KeepsTheLastGoodTimes) {
  write(kGood, 1000);
  DataFileWatch<SunRecord> state = DataFileWatch<SunRecord>(sun_member, t0_);
  state.refresh(path_, t0_);
  auto t = t0_;
  const auto look = [&] { state.refresh(path_, t += 5s); };

  // A document without `sun` is no read: the times stay, and the file is
  // read again at every look until it has one.
  write("{\"moon\": {}}", 2000);
  look();
  EXPECT_EQ(state.contents, good_data());
  EXPECT_EQ(state.last_mtime, (FileTime{1000, 0}));
  write("{\"sun\": {\"rise\": \"07:00\"}}", 2000);
  look();
  EXPECT_EQ(rise_of(state.contents), "07:00");

  write("{\"sun\": ", 3000);
  look();
  EXPECT_EQ(rise_of(state.contents), "07:00");
  fs::remove(path_);
  look();
  EXPECT_EQ(rise_of(state.contents), "07:00");

  // `sun` null is a read: all five times absent, the time recorded.
  write("{\"sun\": null}", 4000);
  look();
  EXPECT_EQ(state.contents, SunRecord{});
  EXPECT_EQ(state.last_mtime, (FileTime{4000, 0}));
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
