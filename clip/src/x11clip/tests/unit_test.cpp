// The engine's rules that need no X server: the excluded target names and
// the capture byte cap.
#include <gtest/gtest.h>

#include <string>

#include "clip/src/x11clip/engine.hpp"
#include "clip/src/x11clip/xcb_util.hpp"

namespace quor::clip {
namespace {

// SAVE_TARGETS and _SAVE_TARGETS have separate rows because names are compared whole; a prefix or
// suffix match would fail on INC or TARGETSX.
TEST(ExcludedTargets, WholeNamesOnlyAndCaseSensitive) {
  struct Case {
    const char* name;
    bool excluded;
  };
  const Case cases[] = {
      {"INCR", true},
      {"SAVE", true},
      {"NULL", true},
      {"PIXMAP", true},
      {"BITMAP", true},
      {"DELETE", true},
      {"TARGETS", true},
      {"MULTIPLE", true},
      {"TIMESTAMP", true},
      {"ATOM_PAIR", true},
      {"SAVE_TARGETS", true},
      {"TARGET_SIZES", true},
      {"_SAVE_TARGETS", true},
      {"INSERT_PROPERTY", true},
      {"_EMACS_INTERNAL", true},
      {"INSERT_SELECTION", true},
      // Captured: other names, a different letter case, a longer name that
      // begins with an excluded one, a prefix of one.
      {"UTF8_STRING", false},
      {"STRING", false},
      {"text/html", false},
      {"targets", false},
      {"TARGETSX", false},
      {"INC", false},
      {"", false},
      {"x-special/gnome-copied-files", false},
  };
  // EXPECT rather than ASSERT, so one wrong row does not hide the rows after it.
  for (const auto& c : cases) {
    EXPECT_EQ(is_excluded_target(c.name), c.excluded) << c.name;
  }
}

// Puts the engine by hand into the middle of a capture, so that the tests can feed
// store_target_data directly and read the totals it keeps.
class CaptureCap : public ::testing::Test {
 protected:
  void SetUp() override {
    engine.capture.emplace();
    engine.capture->phase = CapturePhase::ConvertingTargets;
  }
  // Makes `name` the only pending target, the one the next data is stored under. Storing does not
  // remove it: a test may call this once and store twice.
  void front(const std::string& name) {
    engine.capture->pending_targets.clear();
    engine.capture->pending_targets.emplace_back(1, name);
  }
  ClipboardEngine engine;  // no connection: store_target_data touches state only
};

// a and b make 60 MiB. c would bring the total to 90 MiB and is left out without being counted, so
// d still fits and the total is 61 MiB.
TEST_F(CaptureCap, TargetsThatWouldPassTheCapAreLeftOutAndLaterOnesStillFit) {
  constexpr std::size_t kMiB = 1024 * 1024;
  front("a");
  store_target_data(engine, Bytes(30 * kMiB, 'a'));
  front("b");
  store_target_data(engine, Bytes(30 * kMiB, 'b'));
  front("c");
  store_target_data(engine, Bytes(30 * kMiB, 'c'));
  front("d");
  store_target_data(engine, Bytes(1 * kMiB, 'd'));
  const auto& c = *engine.capture;
  EXPECT_EQ(c.received.size(), 3u);
  EXPECT_EQ(c.received.count("c"), 0u);
  EXPECT_EQ(c.received_total, 61 * kMiB);

  // Exactly at the cap still fits.
  front("e");
  // The size is whatever remains after the 61 MiB already counted, so the test follows
  // kCaptureLimit if that changes.
  store_target_data(engine, Bytes(kCaptureLimit - 61 * kMiB, 'e'));
  EXPECT_EQ(engine.capture->received_total, kCaptureLimit);
  // With the total equal to the cap, even a single byte is refused.
  front("f");
  store_target_data(engine, Bytes(1, 'f'));
  EXPECT_EQ(engine.capture->received.count("f"), 0u);
}

// The total counts bytes taken in, not bytes held: "first" is 5 and "second!" is 7, which makes 12
// although only the second value is kept.
TEST_F(CaptureCap, ASecondValueForOneNameReplacesItAndBothCount) {
  front("UTF8_STRING");
  store_target_data(engine, "first");
  store_target_data(engine, "second!");
  EXPECT_EQ(engine.capture->received.at("UTF8_STRING"), "second!");
  EXPECT_EQ(engine.capture->received_total, 12u);
}

// Two separate guards: first a capture with nothing pending, then no capture at all. In the second
// case the call must not create one.
TEST_F(CaptureCap, DataWithoutCaptureOrFrontTargetIsDropped) {
  engine.capture->pending_targets.clear();
  store_target_data(engine, "orphan");
  EXPECT_TRUE(engine.capture->received.empty());
  EXPECT_EQ(engine.capture->received_total, 0u);
  engine.capture.reset();
  store_target_data(engine, "orphan");
  EXPECT_FALSE(engine.capture.has_value());
}

}  // namespace
}  // namespace quor::clip
