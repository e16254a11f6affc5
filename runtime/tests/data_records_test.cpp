// The records of data.json as the dockapps read them: what each member's
// value gives (sun, moon, weather), and take_document's rule that a text
// which is no document gives nothing. What counts as a document at all is
// in data_file_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include <fmt/format.h>

#include "runtime/data_file.hpp"

namespace quor {
namespace {

// Feeds JSON texts through take_document with one member rule at a time and compares the optional
// that comes back. Two kinds of absence are kept apart: std::nullopt when the text is no document
// or its top level lacks the member, and a record with empty fields when the member is there but
// gives nothing usable. The sun, moon and weather tests mostly walk tables of labelled cases,
// whose label is traced so that a failure names its row. The first test uses a rule that accepts
// any document, so that a missing result can come only from take_document itself. No test depends
// on another; they share only constant texts.
TEST(TakeDocument, NoDocumentGivesNothingElseTheRuleDecides) {
  const auto anything = [](const nlohmann::json&) -> std::optional<int> { return 1; };
  EXPECT_EQ(take_document<int>(anything, R"({"sun": {}})"), 1);
  for (const char* text : {R"({"sun": {}} {})", R"({"sun": {"rise": "06:55")", ""})
    EXPECT_EQ(take_document<int>(anything, text), std::nullopt) << text;
}

// A string_view has no operator+ with a string literal, so the cases wrap this in std::string
// before they append whitespace to it.
constexpr std::string_view kSunDocument = R"({
  "fetched_at": "2026-12-17T06:00:00Z",
  "location": {"latitude": 52.5, "longitude": 13.4},
  "moon": {"phase_name": "Waxing Crescent", "illumination": 12.0, "rise": "10:02", "set": null},
  "sun": {
    "rise": "08:11",
    "set": "15:53",
    "transit": "12:02",
    "civil_twilight_begin": "07:28",
    "civil_twilight_end": "16:36"
  },
  "weather": {"temperature_c": 4.2, "weather_code": 3}
})";

TEST(SunMember, WhatADocumentGives) {
  // Aggregate order is rise, set, transit, civil twilight begin, civil twilight end. The cases
  // below rely on it too: a document with only "set" and "civil_twilight_end" fills the second and
  // fifth places.
  const SunRecord full{"08:11", "15:53", "12:02", "07:28", "16:36"};
  struct Case {
    const char* what;
    std::string text;
    std::optional<SunRecord> expected;
  };
  // Each time stands alone: a bad one becomes absent without costing its neighbours, so rise 655
  // is dropped while transit "12:07" is kept. A "sun" of the wrong type still counts as present
  // and gives SunRecord{}; only a missing "sun" or a top level that is no object gives
  // std::nullopt.
  const Case cases[] = {
      {"quorData's document", std::string(kSunDocument), full},
      {"trailing whitespace", std::string(kSunDocument) + " \t\r\n", full},
      {"members in another order, unknown ones ignored",
       R"({"sun": {"civil_twilight_end": "16:36", "extra": 1, "set": "15:53"}, "x": []})",
       SunRecord{std::nullopt, "15:53", std::nullopt, std::nullopt, "16:36"}},
      {"null, non-text members and texts that are no time of day are absent",
       R"({"sun": {"rise": 615, "set": null, "transit": "noon", "civil_twilight_begin": ["07:28"],
                   "civil_twilight_end": ""}})",
       SunRecord{}},
      {"the others still read", R"({"sun": {"rise": 655, "set": null, "transit": "12:07"}})",
       SunRecord{{}, {}, "12:07", {}, {}}},
      {"no time of day, then whitespace", "{\"sun\": {\"rise\": \"not a time\"}}  \n\t",
       SunRecord{}},
      {"sun null gives five absent times", R"({"sun": null})", SunRecord{}},
      {"sun a text", R"({"sun": "08:11"})", SunRecord{}},
      {"sun an array", R"({"sun": ["06:55"]})", SunRecord{}},
      {"no sun member", R"({"moon": {}})", std::nullopt},
      {"not an object", R"([{"sun": {"rise": "08:11"}}])", std::nullopt},
      {"a number", "42", std::nullopt},
      {"a text", "\"sun\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sides are optionals, so an engaged record without times does not equal std::nullopt,
    // and a rule that mixed up the two would fail here.
    EXPECT_EQ(take_document(sun_member, c.text), c.expected);
  }
}

// The moon's rise (13:02) differs from the sun's (08:14), so a rise taken from the wrong member
// would fail the full case.
constexpr const char* kMoonDocument = R"({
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

TEST(MoonMember, WhatADocumentGives) {
  MoonRecord full;
  full.phase_name = "Waxing Gibbous";
  full.illumination = 91.4;
  full.rise = "13:02";
  full.set = "03:41";
  full.next_new = "2027 Jan 07 20:24";
  full.next_full = "2026 Dec 24 10:28";
  // Left as constructed: what is expected whenever "moon" is present but holds nothing readable.
  MoonRecord empty;
  MoonRecord integer;
  integer.illumination = 23.0;
  // Expected when next_full is null: that field alone stays empty, while the phase name and
  // next_new are still read.
  MoonRecord only_new;
  only_new.phase_name = "New Moon";
  only_new.next_new = "2027 Jan 07 20:24";

  struct Case {
    const char* what;
    std::string text;
    std::optional<MoonRecord> expected;
  };
  // Illumination is taken from any JSON number, so 23 gives 23.0, but not from text: "23" leaves
  // it empty.
  const Case cases[] = {
      {"a full document", kMoonDocument, full},
      {"trailing whitespace", std::string(kMoonDocument) + " \n\t\r\n", full},
      {"moon is null", R"({"moon": null})", empty},
      {"moon is an array", R"({"moon": [1, 2]})", empty},
      {"integer illumination", R"({"moon": {"illumination": 23}})", integer},
      {"illumination as text", R"({"moon": {"illumination": "23"}})", empty},
      {"members of other types", R"({"moon": {"phase_name": 5, "rise": 1300, "set": false}})",
       empty},
      {"next_full null", R"({"moon": {"phase_name": "New Moon", "next_full": null,
                                     "next_new": "2027 Jan 07 20:24"}})",
       only_new},
      {"no moon member", R"({"sun": {}})", std::nullopt},
      {"not an object", R"([{"moon": {}}])", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(take_document(moon_member, c.text), c.expected);
  }
}

TEST(WeatherMember, FullRecordIntegersAsDoubles) {
  const auto record = take_document(weather_member, R"({
    "fetched_at": "2026-12-17T19:00:00Z",
    "location": {"latitude": 52.5, "longitude": 13.4},
    "sun": {}, "moon": {},
    "weather": {
      "temperature_c": 5,
      "apparent_temperature_c": 1.25,
      "weather_code": 61,
      "humidity": 87,
      "wind_speed_kmh": 14.8,
      "wind_direction": 250,
      "pressure_hpa": 1008.4,
      "cloud_cover": 100
    }
  })");
  // Stops the test here when there is no record, since the lines below dereference it.
  ASSERT_TRUE(record);
  // The field is itself optional, so equality with 5.0 also shows that it is present; an absent
  // one equals no value.
  EXPECT_EQ(record->temperature_c, 5.0);
  EXPECT_EQ(record->apparent_temperature_c, 1.25);
  EXPECT_EQ(record->weather_code, 61);
  EXPECT_EQ(record->humidity, 87.0);
  EXPECT_EQ(record->wind_speed_kmh, 14.8);
  EXPECT_EQ(record->wind_direction, 250.0);
  EXPECT_EQ(record->pressure_hpa, 1008.4);
  EXPECT_EQ(record->cloud_cover, 100.0);
}

// Values a document can hold but no tile can show count as absent.
TEST(WeatherMember, ImpossibleValuesAreAbsent) {
  // The values are JSON source, not C++ numbers, so that they can be pasted into the document as
  // they stand.
  const struct {
    const char* member;
    const char* value;
  } cases[] = {
      {"temperature_c", "1e308"},          {"temperature_c", "-1e308"}, {"temperature_c", "-100.5"},
      {"apparent_temperature_c", "1e308"}, {"humidity", "101"},         {"humidity", "-1"},
      {"wind_speed_kmh", "500.1"},         {"wind_speed_kmh", "-3"},    {"wind_direction", "361"},
      {"pressure_hpa", "1100.5"},          {"pressure_hpa", "250"},     {"cloud_cover", "1e308"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.member) + " = " + c.value);
    // Doubled braces are fmt's escape for literal ones: humidity and 101 give {"weather":
    // {"humidity": 101}}.
    const auto record = take_document(
        weather_member, fmt::format(R"({{"weather": {{"{}": {}}}}})", c.member, c.value));
    ASSERT_TRUE(record);
    // An out-of-range value is dropped, not clamped: humidity 101 leaves the field empty instead
    // of giving 100.
    EXPECT_EQ(*record, WeatherRecord{});
  }
  // The ends of each range, and a high place's surface pressure.
  const auto edges = take_document(
      weather_member,
      R"({"weather": {"temperature_c": -100, "apparent_temperature_c": 100, "humidity": 0,
                      "wind_speed_kmh": 500, "wind_direction": 360, "pressure_hpa": 650,
                      "cloud_cover": 100}})");
  ASSERT_TRUE(edges);
  // The third place is weather_code, which this document leaves out. The outer parentheses keep
  // the macro from splitting the braced list at its commas.
  EXPECT_EQ(*edges, (WeatherRecord{-100.0, 100.0, std::nullopt, 0.0, 500.0, 360.0, 650.0, 100.0}));
}

TEST(WeatherMember, WhatADocumentGives) {
  const WeatherRecord empty;
  struct Case {
    const char* what;
    std::string text;
    std::optional<WeatherRecord> record;
  };
  // Sets only the code, so comparing whole records also shows that no other field was filled.
  auto with_code = [](std::optional<std::int64_t> code) {
    WeatherRecord r;
    r.weather_code = code;
    return r;
  };
  auto with_temperature = [](double t) {
    WeatherRecord r;
    r.temperature_c = t;
    return r;
  };
  // The limits of the code's type. One past the largest, 9223372036854775808, must come out absent
  // and not wrap round to a negative code.
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  // The code is stricter than the measurements: they accept integers as doubles, but 3.0 is
  // refused as a code although its value is whole. A member of the wrong type costs only itself,
  // so humidity "wet" still leaves temperature 2.5.
  const Case cases[] = {
      {"all null (a failed fetch)",
       R"({"weather": {"temperature_c": null, "apparent_temperature_c": null,
           "weather_code": null, "humidity": null, "wind_speed_kmh": null,
           "wind_direction": null, "pressure_hpa": null, "cloud_cover": null}})",
       empty},
      {"empty weather", R"({"weather": {}})", empty},
      {"weather a string", R"({"weather": "sunny"})", empty},
      {"weather null", R"({"weather": null})", empty},
      {"code 3.0 is no code", R"({"weather": {"weather_code": 3.0}})", empty},
      {"code 3", R"({"weather": {"weather_code": 3}})", with_code(3)},
      {"negative code", R"({"weather": {"weather_code": -7}})", with_code(-7)},
      {"largest code", R"({"weather": {"weather_code": 9223372036854775807}})", with_code(kMax)},
      {"smallest code", R"({"weather": {"weather_code": -9223372036854775808}})", with_code(kMin)},
      {"code beyond 64 bits", R"({"weather": {"weather_code": 9223372036854775808}})", empty},
      {"code as text", R"({"weather": {"weather_code": "3"}})", empty},
      {"member a string, others read", R"({"weather": {"temperature_c": 2.5, "humidity": "wet"}})",
       with_temperature(2.5)},
      {"member a bool", R"({"weather": {"temperature_c": true}})", empty},
      {"trailing whitespace", "{\"weather\": {\"temperature_c\": -4}} \n\t", with_temperature(-4)},
      {"no weather member", R"({"sun": {"rise": "07:00"}})", std::nullopt},
      {"not an object", R"([{"weather": {}}])", std::nullopt},
      {"not JSON", "garbage\x01\xff", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(take_document(weather_member, c.text), c.record);
  }
}

}  // namespace
}  // namespace quor
