/*
 * Feeds recorded and hand-written service answers to the parsers and checks the extracted values
 * as well as the wording of failures. Many tests are tables of input and expected result, looped
 * over with the input printed on a mismatch, so a new case is a new row. Two kinds of failure show
 * up: some parsers return either a value or an error with a message, while others fall back to
 * absent values, an empty string or 0. Nothing is shared between tests except the nesting helper
 * and the fixture files. The last test covers the cleaning of text for display.
 */
#include "data/services.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "data/tests/fixture.hpp"
#include "data/text.hpp"

namespace quor::data {
namespace {

// Well-formed JSON made of arrays within arrays, nested(2) being [[]], so depth is the one thing a
// parser can object to.
std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

// The ASSERT ends the test on a failed result, before day is dereferenced. Times stay text, while
// the illumination becomes a number.
TEST(UsnoOneDay, RecordedAnswerGivesSunAndMoonEvents) {
  auto day = parse_usno_oneday(fixture("usno_oneday.json"));
  ASSERT_TRUE(day) << day.error().message;
  EXPECT_EQ(day->sun.rise, "08:09");
  EXPECT_EQ(day->sun.set, "16:26");
  EXPECT_EQ(day->sun.transit, "12:17");
  EXPECT_EQ(day->sun.civil_twilight_begin, "07:33");
  EXPECT_EQ(day->sun.civil_twilight_end, "17:02");
  EXPECT_EQ(day->moon_rise, "10:41");
  EXPECT_EQ(day->moon_set, "20:12");
  EXPECT_EQ(day->moon_transit, "15:02");
  EXPECT_EQ(day->current_phase, "Waxing Crescent");
  EXPECT_EQ(day->illumination, 45.0);
}

// The fifth row has both an error and properties.data and must report the error, so that member is
// looked at first. Its value is printed as compact JSON whatever its type: a string keeps its
// quotes, and {"code": 4} loses its space. A root that is an array counts as a missing member, not
// as a parse error.
TEST(UsnoOneDay, FailuresNameTheirCause) {
  const struct {
    // The 100000-level row could exhaust the stack of a recursive parser, so the depth limit has
    // to turn it into an ordinary error first.
    std::string answer;
    std::string error_start;
  } cases[] = {
      {"<html>503</html>", "USNO JSON parse error: "},
      {"", "USNO JSON parse error: "},
      {R"({"properties": {"data": {)", "USNO JSON parse error: "},
      {"{\"a\": " + nested(100000) + "}", "USNO JSON parse error: nesting deeper than 64"},
      {R"({"error": "Invalid date", "properties": {"data": {}}})",
       R"(USNO API error: "Invalid date")"},
      {R"({"error": {"code": 4}})", R"(USNO API error: {"code":4})"},
      {R"({"properties": {}})", "USNO: missing properties.data"},
      {R"([1, 2])", "USNO: missing properties.data"},
  };
  for (const auto& c : cases) {
    auto day = parse_usno_oneday(c.answer);
    // Cut to 40 characters because the deeply nested answer is over 200,000 characters long.
    ASSERT_FALSE(day) << c.answer.substr(0, 40);
    EXPECT_TRUE(day.error().message.starts_with(c.error_start)) << day.error().message;
  }
}

// A wrong type costs only its own value and never the whole answer. The first Rise has the number
// 815 as its time, and the later "08:15" must not stand in for it. The moondata is an object where
// a list is expected, so no moon times result, and fracillum counts only as text, so the bare
// number 45 gives 0.
TEST(UsnoOneDay, MissingOrOddMembersGiveNothingForThem) {
  auto day = parse_usno_oneday(R"({"properties": {"data": {
      "sundata": [{"phen": "Rise", "time": 815}, {"phen": "Rise", "time": "08:15"},
                  "junk", {"time": "09:00"}, {"phen": "rise", "time": "10:00"}],
      "moondata": {"phen": "Rise"}, "curphase": 7, "fracillum": 45}}})");
  ASSERT_TRUE(day);
  EXPECT_EQ(day->sun.rise, std::nullopt) << "the first Rise entry decides";
  EXPECT_EQ(day->sun.set, std::nullopt);
  EXPECT_EQ(day->moon_rise, std::nullopt);
  EXPECT_EQ(day->current_phase, "");
  EXPECT_EQ(day->illumination, 0.0);
}

// After the percent signs are gone, the whole remaining text must be a number: "45 %" leaves "45 "
// with a space and gives 0, while "4e1%" leaves "4e1" and gives 40. A leading plus is accepted, a
// leading space is not. The fallback 0 looks the same as a real 0%.
TEST(Fracillum, TrailingPercentSignsOnlyAreStripped) {
  const struct {
    const char* text;
    double value;
  } cases[] = {
      {"45%", 45.0}, {"45", 45.0},  {"45%%", 45.0}, {"12.5%", 12.5}, {"45 %", 0.0}, {"%", 0.0},
      {"", 0.0},     {" 45%", 0.0}, {"abc", 0.0},   {"4e1%", 40.0},  {"+7%", 7.0},  {"45%x", 0.0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_fracillum(c.text), c.value) << c.text;
  // NaN is unequal to itself, so this case cannot be a row compared with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(parse_fracillum("nan%")));
}

// Each threshold belongs to the upper name: 1.99 is still New Moon, 2 is already Crescent, and the
// same holds at 35, 65 and 98. NaN fails every less-than comparison and so ends up with the last
// name; reordering the comparisons could change that.
TEST(PhaseName, FallbackNameFromIllumination) {
  const struct {
    double percent;
    const char* name;
  } cases[] = {
      {0, "New Moon"},   {1.99, "New Moon"}, {2, "Crescent"},    {34.9, "Crescent"},
      {35, "Quarter"},   {64.9, "Quarter"},  {65, "Gibbous"},    {97.9, "Gibbous"},
      {98, "Full Moon"}, {100, "Full Moon"}, {NAN, "Full Moon"}, {-5, "New Moon"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(phase_name_from_illumination(c.percent), c.name) << c.percent;
}

// A date is one finished text of year, month name, two-digit day and time, not a time value to
// calculate with.
TEST(MoonPhases, RecordedAnswerGivesTheFirstNewAndFullMoon) {
  PhaseDates dates = parse_moon_phases(fixture("usno_phases.json"));
  EXPECT_EQ(dates.next_full, "2026 Dec 24 10:28");
  EXPECT_EQ(dates.next_new, "2027 Jan 08 14:24");
}

TEST(MoonPhases, EntryFieldsFallBackOneByOne) {
  const struct {
    std::string entries;
    std::optional<std::string> next_new;
    std::optional<std::string> next_full;
  } cases[] = {
      {R"({"phase": "Full Moon", "year": 2026, "month": 13, "day": 5, "time": "01:02"})",
       std::nullopt, "2026 ??? 05 01:02"},
      {R"({"phase": "Full Moon", "year": 2026, "month": 0, "day": 5, "time": "01:02"})",
       std::nullopt, "2026 ??? 05 01:02"},
      {R"({"phase": "New Moon", "year": 2027, "month": 2, "day": 6})", "2027 Feb 06 00:00",
       std::nullopt},
      {R"({"phase": "New Moon", "month": 2, "time": "03:04"})", "0 Feb 00 03:04", std::nullopt},
      {R"({"phase": "New Moon", "year": -44, "month": 3, "day": 15, "time": "12:00"})",
       "-44 Mar 15 12:00", std::nullopt},
      {R"({"phase": "New Moon", "year": 2026.5, "month": -1, "day": 3.0, "time": 5})",
       "0 ??? 00 00:00", std::nullopt},
      {R"({"phase": "Full Moon", "year": 1, "month": 1, "day": 1, "time": "a"},
          {"phase": "Full Moon", "year": 2, "month": 2, "day": 2, "time": "b"})",
       std::nullopt, "1 Jan 01 a"},
      {R"({"phase": "full moon", "year": 1, "month": 1, "day": 1}, 7, "x")", std::nullopt,
       std::nullopt},
  };
  for (const auto& c : cases) {
    // A row may hold several entries separated by commas, so the list brackets are added here.
    PhaseDates dates = parse_moon_phases("{\"phasedata\": [" + c.entries + "]}");
    EXPECT_EQ(dates.next_new, c.next_new) << c.entries;
    EXPECT_EQ(dates.next_full, c.next_full) << c.entries;
  }
}

// These parsers of dates have no error to report: a broken answer, a phasedata that is no list and
// a root that is no object all look like an answer without moons.
TEST(MoonPhases, UnreadableAnswersGiveNoDates) {
  for (const std::string& answer :
       std::vector<std::string>{"", "<html>", "{\"phasedata\": {}}", "[]", nested(5000)}) {
    PhaseDates dates = parse_moon_phases(answer);
    EXPECT_FALSE(dates.next_new || dates.next_full) << answer.substr(0, 20);
  }
}

// Exact comparison of doubles works here because the same decimal text reads to the same nearest
// double in the JSON and in the source.
TEST(OpenMeteo, RecordedAnswerGivesAllEightValues) {
  auto w = parse_open_meteo(fixture("open_meteo.json"));
  ASSERT_TRUE(w) << w.error().message;
  EXPECT_EQ(w->temperature_c, 4.2);
  EXPECT_EQ(w->apparent_temperature_c, 1.5);
  EXPECT_EQ(w->humidity, 81.0);
  EXPECT_EQ(w->wind_speed_kmh, 9.4);
  EXPECT_EQ(w->wind_direction, 240.0);
  EXPECT_EQ(w->pressure_hpa, 968.3);
  EXPECT_EQ(w->cloud_cover, 100.0);
  EXPECT_EQ(w->weather_code, 3);
}

// A bad code makes only the code absent, the answer still parses. The form of the number decides,
// so 3.0 is refused although its value is whole. One above INT64_MAX must be absent and not wrap
// round to a negative code.
TEST(OpenMeteo, WeatherCodeMustBeAnInteger) {
  const struct {
    const char* code;
    std::optional<std::int64_t> value;
  } cases[] = {
      {"61", 61},
      {"-2", -2},
      {"3.0", std::nullopt},
      {"\"3\"", std::nullopt},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"1e30", std::nullopt},
      {"null", std::nullopt},
  };
  for (const auto& c : cases) {
    auto w = parse_open_meteo(std::string(R"({"current": {"weather_code": )") + c.code + "}}");
    ASSERT_TRUE(w);
    EXPECT_EQ(w->weather_code, c.value) << c.code;
  }
}

// Unlike the weather code, measured values take either number form: the integer 5 reads as 5.0.
// Numbers in quotes are not converted.
TEST(OpenMeteo, ValuesMissingOrNotNumbersAreAbsentOnTheirOwn) {
  auto w = parse_open_meteo(
      R"({"current": {"temperature_2m": "4.2", "apparent_temperature": 5, "cloud_cover": null}})");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->temperature_c, std::nullopt);
  EXPECT_EQ(w->apparent_temperature_c, 5.0);
  EXPECT_EQ(w->cloud_cover, std::nullopt);
  EXPECT_EQ(w->humidity, std::nullopt);
  EXPECT_EQ(w->weather_code, std::nullopt);

  auto odd = parse_open_meteo(R"({"current": [1, 2]})");
  ASSERT_TRUE(odd) << "a current that is no object yields eight absent values";
  EXPECT_EQ(odd->temperature_c, std::nullopt);
}

// The message carries the value of the error member, here true, and not the reason text beside it.
TEST(OpenMeteo, FailuresNameTheirCause) {
  const struct {
    std::string answer;
    std::string error;
  } cases[] = {
      {R"({"error": true, "reason": "Latitude must be in range"})", "Open-Meteo API error: true"},
      {R"({"latitude": 1})", "Open-Meteo: missing 'current'"},
      {"7", "Open-Meteo: missing 'current'"},
  };
  for (const auto& c : cases) {
    auto w = parse_open_meteo(c.answer);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error().message, c.error);
  }
  auto html = parse_open_meteo(fixture("error.html"));
  ASSERT_FALSE(html);
  EXPECT_TRUE(html.error().message.starts_with("Open-Meteo JSON parse error: "));
}

// The caller's service name starts the messages, and success must be the boolean true: the text
// "true" is a refusal. The service's message is used only when it is text, so 5 becomes "unknown
// error". A coordinate of the wrong type counts as missing, and one outside ±90 or ±180 has its
// own message.
TEST(Geolocation, AnswersAndTheirFailureTexts) {
  const struct {
    std::string answer;
    std::optional<Location> location;
    std::string error;
  } cases[] = {
      {R"({"success": true, "latitude": 52.52, "longitude": 13.405})", Location{52.52, 13.405}, ""},
      {R"({"success": true, "latitude": 52, "longitude": -13})", Location{52, -13}, ""},
      {R"({"success": false, "message": "reserved range"})", std::nullopt,
       "geo.test error: reserved range"},
      {R"({"success": false})", std::nullopt, "geo.test error: unknown error"},
      {R"({"success": "true", "latitude": 1, "longitude": 2})", std::nullopt,
       "geo.test error: unknown error"},
      {R"({"message": 5})", std::nullopt, "geo.test error: unknown error"},
      {"{}", std::nullopt, "geo.test error: unknown error"},
      {"[1]", std::nullopt, "geo.test error: unknown error"},
      {R"({"success": true, "longitude": 2})", std::nullopt, "geo.test: missing latitude"},
      {R"({"success": true, "latitude": 1, "longitude": "2"})", std::nullopt,
       "geo.test: missing longitude"},
      {R"({"success": true, "latitude": 91, "longitude": 2})", std::nullopt,
       "geo.test: latitude out of range"},
      {R"({"success": true, "latitude": 1, "longitude": -180.5})", std::nullopt,
       "geo.test: longitude out of range"},
  };
  for (const auto& c : cases) {
    auto found = parse_geolocation(c.answer, "geo.test");
    // A row with a location expects success and its error text is not looked at; the other rows
    // compare the full message.
    if (c.location) {
      ASSERT_TRUE(found) << c.answer << ": " << found.error().message;
      EXPECT_EQ(found->latitude, c.location->latitude);
      EXPECT_EQ(found->longitude, c.location->longitude);
    } else {
      ASSERT_FALSE(found) << c.answer;
      EXPECT_EQ(found.error().message, c.error);
    }
  }
  // Text that is no JSON is reported under the fixed word "geolocate" instead of the name passed
  // in.
  auto garbage = parse_geolocation("garbage", "geo.test");
  ASSERT_FALSE(garbage);
  EXPECT_TRUE(garbage.error().message.starts_with("geolocate JSON parse error: "));
}

// Whatever is wrong with the cached text, the result is the same empty optional. The range limits
// apply here too, so 95 and 1e300 are refused. White space may follow the JSON, but the stray x
// makes the entire text unusable.
TEST(CachedLocation, OnlyAUsablePairCounts) {
  const struct {
    std::string text;
    bool found;
  } cases[] = {
      {R"({"location": {"latitude": 48.5, "longitude": 9}})", true},
      {R"({"location": {"latitude": 48.5, "longitude": 9}}  )"
       "\n",
       true},
      {R"({"location": {"latitude": 48.5}})", false},
      {R"({"location": {"latitude": "48.5", "longitude": 9}})", false},
      {R"({"location": {"latitude": 95, "longitude": 9}})", false},
      {R"({"location": {"latitude": 45, "longitude": 1e300}})", false},
      {R"({"location": [48.5, 9]})", false},
      {R"({"location": {"latitude": 48.5, "longitude": 9}} x)", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(parse_cached_location(c.text).has_value(), c.found) << c.text;
}

TEST(ServiceText, PrintableLinesCarryNoControlsAndStayShort) {
  // The literal is split before e and f because a hex escape swallows all hex digits after it:
  // \x07e would be read as one character.
  const std::string controls = std::string("a\tb\r\nc\x1b[31md\x07") + "e\x7f\xC2\x9B" + "f";
  // Tab, carriage return and newline become one space each, hence two spaces between b and c.
  // Escape, bell, delete and the two-byte control C2 9B vanish, which leaves [31m as plain text.
  EXPECT_EQ(printable_line(controls), "a b  c[31mdef");
  EXPECT_EQ(printable_block("one\ntwo\x1b\n", 100), "one\ntwo\n");
  // The limit counts bytes of the text and not the dots, so a limit of 4 can give 7 characters.
  EXPECT_EQ(printable_line("abcdef", 4), "abcd...");
  // Cut at a character boundary: the two-byte letter is not split.
  EXPECT_EQ(printable_line("ab\xC3\xA9", 3), "ab...");
  // The text is exactly 4 bytes long, so nothing is cut and no dots are added.
  EXPECT_EQ(printable_line("ab\xC3\xA9", 4), "ab\xC3\xA9");
}

}  // namespace
}  // namespace quor::data
