/*
 * Pins down how data.json is written: the text of numbers, strings and times, the layout of the
 * whole document, and the replacement of the file on disk. Expected texts are mostly spelled out
 * in full, so a changed digit, key order or indent fails a test. The serializer tests start from
 * sample_document and alter single parts, while the file tests each get a temporary directory and
 * check the names in it as well as the contents.
 */
#include "data/document.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "data/tests/temp_dir.hpp"

namespace quor::data {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Whole values keep ".0" and minus zero keeps its sign. 0.1 + 0.2 needs 17 digits to read back as
// the same double. Plain notation still holds at 0.00001 and 1e15, while 1e-7 and 1e16 switch to
// an exponent. NaN and the infinities have no JSON form and become null.
TEST(JsonNumber, ShortestFormWithFractionKeptAndExponentOnlyWhenNeeded) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {15.0, "15.0"},
      {5.0, "5.0"},
      {4.2, "4.2"},
      {-0.1278, "-0.1278"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {968.3, "968.3"},
      {0.1 + 0.2, "0.30000000000000004"},
      {1e-7, "1e-7"},
      {1.5e-7, "1.5e-7"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.25e17, "1.25e17"},
      {123456789012345.6, "123456789012345.6"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_number(c.value), c.text) << c.text;
}

// Unlike json_number, a whole value loses its fraction, so 9.0 gives "9", and extreme values are
// written out: 1e-7 has six zeros between the point and the 1, 1e16 has sixteen zeros after it.
TEST(PlainNumber, ShortestPlainDecimalWithoutExponentOrFraction) {
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {35.6895, "35.6895"}, {-0.1278, "-0.1278"},
      {9.0, "9"},           {5.5, "5.5"},
      {-3.5, "-3.5"},       {0.0, "0"},
      {2.0, "2"},           {1e-7, "0.0000001"},
      {48.5, "48.5"},       {1e16, "10000000000000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(plain_number(c.value), c.text) << c.text;
}

TEST(JsonString, EscapesQuotesBackslashesAndControlCharacters) {
  EXPECT_EQ(json_string("a\"b\\c\n\t\x01 é"), "\"a\\\"b\\\\c\\n\\t\\u0001 é\"");
}

// The rows sit on both sides of a boundary where they can: 946684799 plus one second turns the
// year, and 4107456000 plus 86400 goes from February 28 straight to March 1. At -1 the day must be
// rounded down, since rounding towards zero would land in 1970.
TEST(UtcTimestamp, FollowsTheGregorianCalendar) {
  const struct {
    std::int64_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970-01-01T00:00:00Z"},
      {946684799, "1999-12-31T23:59:59Z"},
      {946684800, "2000-01-01T00:00:00Z"},
      {951782400, "2000-02-29T00:00:00Z"},   // 2000 is a leap year
      {4107456000, "2100-02-28T00:00:00Z"},  // 2100 is not:
      {4107542400, "2100-03-01T00:00:00Z"},  // the next day is March 1
      {1798761599, "2026-12-31T23:59:59Z"},
      {1798761600, "2027-01-01T00:00:00Z"},
      {-1, "1969-12-31T23:59:59Z"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_utc_timestamp(c.seconds), c.text) << c.seconds;
}

// moon.set is the one moon field left unset here, and the serializer test expects it as null.
DataFile sample_document() {
  DataFile doc;
  doc.fetched_at = "2026-12-17T06:30:05Z";
  doc.location = {48.5, 9.0};
  doc.moon.phase_name = "Waxing Crescent";
  doc.moon.illumination = 12.0;
  doc.moon.rise = "10:41";
  doc.moon.transit = "15:02";
  doc.moon.next_new = "2026 Dec 24 10:28";
  doc.moon.next_full = "2027 Jan 03 10:03";
  doc.sun.rise = "08:09";
  doc.sun.set = "16:26";
  doc.sun.transit = "12:17";
  doc.sun.civil_twilight_begin = "07:33";
  doc.sun.civil_twilight_end = "17:02";
  doc.weather.temperature_c = 4.2;
  doc.weather.apparent_temperature_c = 1.5;
  doc.weather.humidity = 81.0;
  doc.weather.wind_speed_kmh = 9.4;
  doc.weather.wind_direction = 240.0;
  doc.weather.pressure_hpa = 968.3;
  doc.weather.cloud_cover = 100.0;
  doc.weather.weather_code = 3;
  return doc;
}

TEST(SerializeDataFile, PrettyPrintedInFixedOrderWithoutFinalNewline) {
  DataFile doc = sample_document();
  // The key has to stay with a null value; a bare nan would make the whole document invalid JSON.
  doc.moon.illumination = std::numeric_limits<double>::quiet_NaN();
  // A negative code is still a value and is written as -1. Null belongs to a field that was never
  // set, as the next test shows.
  doc.weather.weather_code = -1;
  EXPECT_EQ(serialize_data_file(doc), R"({
  "fetched_at": "2026-12-17T06:30:05Z",
  "location": {
    "latitude": 48.5,
    "longitude": 9.0
  },
  "moon": {
    "phase_name": "Waxing Crescent",
    "illumination": null,
    "rise": "10:41",
    "set": null,
    "transit": "15:02",
    "next_new": "2026 Dec 24 10:28",
    "next_full": "2027 Jan 03 10:03"
  },
  "sun": {
    "rise": "08:09",
    "set": "16:26",
    "transit": "12:17",
    "civil_twilight_begin": "07:33",
    "civil_twilight_end": "17:02"
  },
  "weather": {
    "temperature_c": 4.2,
    "apparent_temperature_c": 1.5,
    "humidity": 81.0,
    "wind_speed_kmh": 9.4,
    "wind_direction": 240.0,
    "pressure_hpa": 968.3,
    "cloud_cover": 100.0,
    "weather_code": -1
  }
})");
}

TEST(SerializeDataFile, FailedWeatherWritesEightNulls) {
  DataFile doc = sample_document();
  // Assigning a default value is how a failed weather request looks to the writer: the object and
  // its eight keys remain, so a reader finds the same shape.
  doc.weather = {};
  const std::string text = serialize_data_file(doc);
  EXPECT_TRUE(text.ends_with(R"(  "weather": {
    "temperature_c": null,
    "apparent_temperature_c": null,
    "humidity": null,
    "wind_speed_kmh": null,
    "wind_direction": null,
    "pressure_hpa": null,
    "cloud_cover": null,
    "weather_code": null
  }
})")) << text;
}

// A bare name gives an empty path, not ".", while an empty path and the root both give ".".
TEST(DataFileDirectory, ParentOrDotOrNothing) {
  EXPECT_EQ(data_file_directory("/var/tmp/sky.json"), fs::path("/var/tmp"));
  EXPECT_EQ(data_file_directory("x/sky.json"), fs::path("x"));
  EXPECT_EQ(data_file_directory("sky.json"), fs::path(""));
  EXPECT_EQ(data_file_directory(""), fs::path("."));
  EXPECT_EQ(data_file_directory("/"), fs::path("."));
}

class WriteDataFile : public ::testing::Test {
 protected:
  TempDir dir;
  // Directory iteration has no fixed order, so the names are sorted before they are compared.
  // Every entry is listed, so a leftover temporary file shows up whatever its name.
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir.path())) out.push_back(e.path().filename());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(WriteDataFile, ReplacesTheFileAndLeavesNoTemporaryBehind) {
  const fs::path target = dir.path() / "data.json";
  // The first call covers a target that does not exist yet, the second one that has to be
  // replaced. The new text is longer than the old, and both must succeed.
  ASSERT_TRUE(write_data_file(target, "old"));
  ASSERT_TRUE(write_data_file(target, "{\"new\": 1}"));
  EXPECT_EQ(slurp(target), "{\"new\": 1}");
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

// A link at the old fixed temporary name is never written through; one at
// data.json itself only when it is ours (the user keeping the file
// elsewhere), never one another user planted, as in a shared --data-file
// directory.
TEST_F(WriteDataFile, NeverWritesThroughAPlantedSymlink) {
  const fs::path victim = dir.path() / "victim";
  std::ofstream(victim) << "precious";
  const fs::path target = dir.path() / "data.json";
  fs::create_symlink(victim, dir.path() / "data.json.tmp");
  ASSERT_TRUE(write_data_file(target, "fresh"));
  EXPECT_EQ(slurp(victim), "precious");
  EXPECT_EQ(slurp(target), "fresh");

  if (::geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  fs::remove(target);
  fs::create_symlink(victim, target);
  // lchown changes the owner of the link itself; chown would follow it and change victim instead,
  // leaving the link with its old owner.
  ASSERT_EQ(::lchown(target.c_str(), 65534, 65534), 0);
  auto planted = write_data_file(target, "fresh");
  ASSERT_FALSE(planted);
  EXPECT_EQ(planted.error().message, "write error: a link of another user");
  EXPECT_EQ(slurp(victim), "precious");
  // The refusal leaves the link where it was, neither replaced by a regular file nor removed.
  EXPECT_TRUE(fs::is_symlink(target));
}

TEST_F(WriteDataFile, ReportsEachFailingStep) {
  // No directory for the temporary file.
  auto missing = write_data_file(dir.path() / "nope" / "data.json", "x");
  // write_data_file does not create a missing parent; that is left to prepare_data_directory,
  // which has to be called first when the directory may not exist.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "cannot create temp file: No such file or directory");

  // A directory where data.json should be is left alone, and no temporary
  // file is made beside it.
  fs::create_directories(dir.path() / "data.json" / "inside");
  auto refused = write_data_file(dir.path() / "data.json", "x");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "write error: not a regular file");
  EXPECT_TRUE(fs::is_directory(dir.path() / "data.json" / "inside"));
  EXPECT_EQ(names(), std::vector<std::string>{"data.json"});
}

TEST_F(WriteDataFile, BareFileNameIsWrittenInTheWorkingDirectory) {
  // The working directory belongs to the whole process, so it is saved here and restored for the
  // tests that follow.
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  ASSERT_TRUE(prepare_data_directory("sky.json"));
  ASSERT_TRUE(write_data_file("sky.json", "{}"));
  fs::current_path(old);
  EXPECT_EQ(names(), std::vector<std::string>{"sky.json"});
}

TEST_F(WriteDataFile, DirectoryThatCannotBeCreatedIsReported) {
  // A regular file in the middle of the path stops directory creation even for root, whom a
  // permission bit would not stop.
  std::ofstream(dir.path() / "file") << "x";
  auto made = prepare_data_directory(dir.path() / "file" / "sub" / "data.json");
  ASSERT_FALSE(made);
  EXPECT_TRUE(made.error().message.starts_with("cannot create " +
                                               (dir.path() / "file" / "sub").string() + ": "))
      << made.error().message;
  // Two missing levels, a and then b, are created in one call; data.json itself is not made into a
  // directory.
  EXPECT_TRUE(prepare_data_directory(dir.path() / "a" / "b" / "data.json"));
  EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b"));
}

}  // namespace
}  // namespace quor::data
