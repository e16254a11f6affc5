// quorData's settings file: keys, cameras from webcamN lines, and the
// annotated file that --write-config writes.
#include "data/settings.hpp"
#include "runtime/tests/scoped_env.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace quor::data {
namespace {

// Starts from the defaults on every call, so the value a bad line falls back to is either the
// default or one set by an earlier line of the same text. Bad lines are not reported through the
// result.
DataConfig parse(const std::string& text) {
  return settings::parse(data_table(), text);
}

// The number only orders the cameras and pairs them with their intervals; it is not part of the
// resulting Camera. An interval is the camera's own, else webcam_interval, else 10, and this is
// settled after the whole text is read: webcam_interval = 4 comes last and still reaches webcam1.
// Numbers compare by value, so 01, 1 and +1 would name one camera, while -1 names none.
TEST(DataSettings, CamerasComeFromNumberedLinesInNumberOrder) {
  const struct {
    const char* what;
    std::string text;
    std::vector<Camera> cameras;
  } cases[] = {
      {"gaps and order",
       "webcam3 = porch u3\nwebcam1 = yard u1\n",
       {{"yard", "u1", 10}, {"porch", "u3", 10}}},
      {"an interval alone is no camera", "webcam2_interval = 5\n", {}},
      {"one word drops the camera", "webcam2 = solo\nwebcam1 = a b\n", {{"a", "b", 10}}},
      {"further words are ignored", "webcam1 = a b c\n", {{"a", "b", 10}}},
      {"01 and 1 are the same camera; the later line wins",
       "webcam01 = a b\nwebcam1 = c d\n",
       {{"c", "d", 10}}},
      {"a plus sign in the number", "webcam+2 = a b\n", {{"a", "b", 10}}},
      {"not a number", "webcamx = a b\nwebcam = c d\nwebcam-1 = e f\n", {}},
      {"own and default intervals",
       "webcam1 = a b\nwebcam2 = c d\nwebcam2_interval = 7\nwebcam_interval = 4\n",
       {{"a", "b", 4}, {"c", "d", 7}}},
      {"an own interval of 0 is ignored",
       "webcam1_interval = 0\nwebcam1 = a b\n",
       {{"a", "b", 10}}},
      {"Unicode white space splits", "webcam1 = a\u00a0\u2003b\n", {{"a", "b", 10}}},
      {"an empty description is ignored", "webcam1 = a b\nwebcam1 =\n", {{"a", "b", 10}}},
      {"webcam_script is no camera", "webcam_script = /x/y z\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.text).cameras, c.cameras) << c.what;
}

// An interval must be at least 1 and fit in 64 bits: 18446744073709551615 is the largest accepted
// value, and one more leaves the default 30 in place.
TEST(DataSettings, ValuesThatDoNotReadKeepThePreviousOne) {
  const struct {
    std::string text;
    std::uint64_t interval;
  } intervals[] = {{"interval = 0", 30},
                   {"interval = -3", 30},
                   {"interval = soon", 30},
                   {"interval = +45", 45},
                   {"interval = 45\ninterval = 0", 45},
                   {"interval = 18446744073709551616", 30},
                   {"interval = 18446744073709551615", 18446744073709551615u}};
  for (const auto& c : intervals) EXPECT_EQ(parse(c.text).interval, c.interval) << c.text;

  // Latitude has no default, so it stays absent until a line reads well; after 10, the bad x
  // leaves 10. Being a number is not enough: nan, inf and 95 are refused for their range.
  const struct {
    std::string text;
    std::optional<double> latitude;
  } latitudes[] = {{"latitude = abc", std::nullopt},     {"latitude = 48.5", 48.5},
                   {"latitude = -0.5e1", -5.0},          {"latitude = 95", std::nullopt},
                   {"latitude = nan", std::nullopt},     {"latitude = inf", std::nullopt},
                   {"latitude = 10\nlatitude = x", 10.0}};
  for (const auto& c : latitudes) EXPECT_EQ(parse(c.text).latitude, c.latitude) << c.text;
  // The limits themselves are allowed, so -180 is kept.
  EXPECT_EQ(parse("longitude = -180").longitude, -180.0);
  EXPECT_EQ(parse("longitude = 180.5").longitude, std::nullopt);

  // Switches do not follow the rule of keeping the previous value: only the exact word true turns
  // one on, and any other text tried here gives off. That is why True after true ends with quiet
  // off.
  EXPECT_FALSE(parse("background = yes").background);
  EXPECT_TRUE(parse("background = true").background);
  EXPECT_FALSE(parse("quiet = true\nquiet = True").quiet);
  EXPECT_EQ(parse("webcam_interval = 0").webcam_interval, 10u);
  EXPECT_EQ(parse("webcam_script =").webcam_script, std::nullopt);
}

// The lambda ends the changed HOME before the paths are compared, so the expansion has to happen
// while parsing and not when a path is used later.
TEST(DataSettings, PathsExpandTheHomeDirectory) {
  const DataConfig c = [] {
    const test::ScopedEnv home("HOME", "/home/ann");
    return parse("data_file = ~/sky.json\nwebcam_script = ~/bin/cap.sh\n");
  }();
  EXPECT_EQ(c.data_file, "/home/ann/sky.json");
  EXPECT_EQ(c.webcam_script, "/home/ann/bin/cap.sh");
}

// Compared character by character, including the last line end. A change to the wording of the
// written file has to be made here and in the expected text of the test with set values.
const std::string kDefaultTemplate = R"(# quorData configuration
# See: quorData --help

# Latitude (decimal degrees, positive = north)
# latitude =

# Longitude (decimal degrees, positive = east)
# longitude =

# Fetch interval in minutes
# interval = 30

# Where to write data.json (default: $XDG_DATA_HOME/quorData/data.json).
# Point the quor* reader apps at the same path with their --data-file.
# data_file =

# Webcam capture (optional) — a cron alternative. quorData runs the
# get-webcams.sh capture script on a schedule, one worker thread per
# camera, and logs each fetch. It only orchestrates the script; it does
# not fetch frames itself. quorWebCam displays the snapshots.
#
# Path to the capture script (default: get-webcams.sh on PATH)
# webcam_script = ~/.local/bin/get-webcams.sh
# Default capture interval in minutes (per-camera override below)
# webcam_interval = 10
# One camera per indexed pair: webcamN = NAME URL, optional webcamN_interval
# webcam1 = lighthouse https://www.example.com/live/lighthouse
# webcam1_interval = 10
# webcam2 = harbor https://www.example.com/live/harbor

# Run as background daemon
# background = true

# Show informational messages
# verbose = true

# Suppress informational messages
# quiet = true
)";

// Reading the template back must give plain defaults: even its example cameras are comments, so an
// untouched file configures nothing.
TEST(DataTemplate, DefaultsAreAllCommentedOut) {
  EXPECT_EQ(render_data_config(DataConfig{}), kDefaultTemplate);
  const DataConfig again = parse(kDefaultTemplate);
  EXPECT_EQ(again.latitude, std::nullopt);
  EXPECT_TRUE(again.cameras.empty());
  EXPECT_EQ(again.interval, 30u);
}

// The cameras come out in number order and are numbered anew without gaps: webcam2 becomes webcam1
// and webcam5 becomes webcam2, while webcam3 has no URL and is dropped. The porch has no interval
// of its own, so the 7 it took from webcam_interval is written out as its own. Numbers are written
// in short form: 2.0 as 2 and +45 as 45.
TEST(DataTemplate, SetValuesAreLiveAndCamerasRenumbered) {
  const DataConfig c = parse(
      "latitude = 2.0\nlongitude = -0.1278\ninterval = +45\ndata_file = /var/tmp/sky.json\n"
      "webcam_script = /opt/cap.sh\nwebcam_interval = 7\nwebcam5 = porch u5\n"
      "webcam2 = yard u2\nwebcam2_interval = 7\nwebcam3 = solo\n"
      "background = true\nverbose = true\nquiet = true\n");
  const std::string text = render_data_config(c);
  EXPECT_EQ(text, R"(# quorData configuration
# See: quorData --help

# Latitude (decimal degrees, positive = north)
latitude = 2

# Longitude (decimal degrees, positive = east)
longitude = -0.1278

# Fetch interval in minutes
interval = 45

# Where to write data.json (default: $XDG_DATA_HOME/quorData/data.json).
# Point the quor* reader apps at the same path with their --data-file.
data_file = /var/tmp/sky.json

# Webcam capture (optional) — a cron alternative. quorData runs the
# get-webcams.sh capture script on a schedule, one worker thread per
# camera, and logs each fetch. It only orchestrates the script; it does
# not fetch frames itself. quorWebCam displays the snapshots.
#
# Path to the capture script (default: get-webcams.sh on PATH)
webcam_script = /opt/cap.sh
# Default capture interval in minutes (per-camera override below)
webcam_interval = 7
# One camera per indexed pair: webcamN = NAME URL, optional webcamN_interval
webcam1 = yard u2
webcam1_interval = 7
webcam2 = porch u5
webcam2_interval = 7

# Run as background daemon
background = true

# Show informational messages
verbose = true

# Suppress informational messages
quiet = true
)");
  // Writing, reading and writing again must give the same text, so a rewritten file loses no
  // setting and does not drift.
  const DataConfig again = parse(text);
  EXPECT_EQ(again.cameras, c.cameras);
  EXPECT_EQ(again.latitude, 2.0);
  EXPECT_EQ(again.interval, 45u);
  EXPECT_EQ(render_data_config(again), text);
}

}  // namespace
}  // namespace quor::data
