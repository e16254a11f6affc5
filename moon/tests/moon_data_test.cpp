// quorMoon's data.json reading: when the reader looks again (throttle,
// modification time, last good record). What the moon record gives is
// tested beside the shared reader.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/data_file.hpp"
#include "runtime/tests/data_file_fixture.hpp"

namespace quor::moon {
namespace {

namespace fs = std::filesystem;
using std::chrono::seconds;

const char* const kGood = R"({
  "fetched_at": "2026-12-17T19:00:00Z",
  "location": {"latitude": 52.5, "longitude": 13.4},
  "moon": {
    "phase_name": "Waxing Gibbous",
    "illumination": 91.4,
    "rise": "13:02",
    "set": "03:41",
    "transit": null,
    "next_new": "2027 Jan 07 20:24",
    "next_full": "2026 Dec 24 10:28"
  },
  "sun": {"rise": "08:14"},
  "weather": {"temperature_c": 4.2}
})";

MoonRecord good_record() {
  MoonRecord r;
  r.phase_name = "Waxing Gibbous";
  r.illumination = 91.4;
  r.rise = "13:02";
  r.set = "03:41";
  r.next_new = "2027 Jan 07 20:24";
  r.next_full = "2026 Dec 24 10:28";
  return r;
}

class MoonDataRefresh : public test::DataFileDir {
 protected:
  // A look far enough after the previous one.
  void look() {
    now_ += seconds(5);
    state_.refresh(path_, now_);
  }

  std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
  DataFileWatch<MoonRecord> state_ = DataFileWatch<MoonRecord>(moon_member, now_);
};

TEST_F(MoonDataRefresh, KeepsTheLastGoodRecord) {
  write(kGood, 1000);
  look();
  for (const char* bad : {"{\"moon\": ", "{\"sun\": {}}", "[]"}) {
    SCOPED_TRACE(bad);
    write(bad, 1001);
    look();
    EXPECT_EQ(state_.contents, good_record());
  }
  fs::remove(path_);
  look();
  EXPECT_EQ(state_.contents, good_record());
}

TEST_F(MoonDataRefresh, UnusableDocumentIsTriedAgainAtTheSameTime) {
  // Its modification time was not recorded, so the next look parses the
  // file again even though the time has not moved.
  write(kGood, 1000);
  look();
  write(R"({"sun": {}})", 1001);
  look();
  write(R"({"moon": {"phase_name": "Full Moon"}})", 1001);
  look();
  EXPECT_EQ(state_.contents->phase_name, "Full Moon");
}

}  // namespace
}  // namespace quor::moon
