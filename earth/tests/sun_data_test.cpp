#include "earth/sun_data.hpp"
#include "runtime/tests/data_file_fixture.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

namespace quor::earth {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::string_view kDocument = R"({
  "fetched_at": "2026-12-17T06:00:00Z",
  "location": {
    "latitude": 52.5,
    "longitude": 13.4
  },
  "moon": {
    "phase_name": "Waxing Crescent",
    "illumination": 12.0,
    "rise": "10:02",
    "set": null,
    "transit": "14:10",
    "next_new": "2026 Dec 09 00:52",
    "next_full": "2026 Dec 24 01:28"
  },
  "sun": {
    "rise": "08:11",
    "set": "15:53",
    "transit": "12:02",
    "civil_twilight_begin": "07:28",
    "civil_twilight_end": "16:36"
  },
  "weather": {
    "temperature_c": 4.2,
    "weather_code": 3
  }
})";

SunRecord full_sun() {
  return {"08:11", "15:53", "12:02", "07:28", "16:36"};
}

// What the sun record gives is tested beside the shared reader; quorEarth's
// own rule: a document without a sun record is a read of "no sun data",
// a text that is no document is no read.
TEST(SunDocument, ADocumentWithoutSunIsARead) {
  struct Case {
    std::string_view name;
    std::string text;
    std::optional<SunContents> contents;
  };
  const Case cases[] = {
      {"quorData's document", std::string(kDocument), full_sun()},
      {"sun null", R"({"sun": null})", SunRecord{}},
      {"no sun member", R"({"moon": {}})", NoSunData{}},
      {"not an object", R"([{"sun": {"rise": "08:11"}}])", NoSunData{}},
      {"a number", "42", NoSunData{}},
      {"cut short", std::string(kDocument.substr(0, 200)), std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(take_document(take_sun, c.text), c.contents) << c.name;
  }
}

class SunReader : public test::DataFileDir {
 protected:
  // One look, 5 seconds after the last one.
  void look(DataFileWatch<SunContents>& state) {
    now_ += DataFileReader::kLookEvery;
    state.refresh(path_, now_);
  }

  Clock::time_point now_ = Clock::time_point{} + 10s;
};

// What stays when a look takes nothing is the shared watcher's rule, tested
// beside it.
TEST_F(SunReader, ADocumentWithoutSunReplacesTheValues) {
  auto state = DataFileWatch<SunContents>(take_sun, now_);
  look(state);  // no file yet
  EXPECT_EQ(shown_sun_data(state), std::nullopt);
  EXPECT_FALSE(state.contents.has_value());

  write(kDocument, 1000);
  look(state);
  ASSERT_EQ(shown_sun_data(state), full_sun());

  // A document without sun replaces them with no sun data.
  write(R"({"moon": {}})", 4000);
  look(state);
  EXPECT_EQ(shown_sun_data(state), std::nullopt);
  EXPECT_EQ(state.contents, SunContents{NoSunData{}});
}

}  // namespace
}  // namespace quor::earth
