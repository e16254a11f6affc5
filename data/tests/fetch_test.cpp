// quorData --once against the loopback server: the document written, the
// requests sent, and what a failing service does to both.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include <fmt/format.h>

#include "data/tests/daemon_fixture.hpp"

namespace quor::data {
namespace {

namespace fs = std::filesystem;

// Gives the form the services are asked with. tm counts years from 1900 and months from 0, hence
// the two additions: 126 and 0 become "2026-01".
std::string utc_date(std::time_t when) {
  std::tm tm{};
  gmtime_r(&when, &tm);
  return fmt::format("{:04}-{:02}-{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

// The value of the "fetched_at" member, or "".
std::string fetched_at(const std::string& text) {
  // Includes the space and the opening quote as the writer puts them, 15 characters in all, so the
  // value starts at at + 15 and runs to the next quote. A null value does not match and gives "".
  const std::string key = "\"fetched_at\": \"";
  const auto at = text.find(key);
  if (at == std::string::npos) return "";
  const auto start = at + key.size();
  return text.substr(start, text.find('"', start) - start);
}

// Sorted because directory iteration has no fixed order. A directory that does not exist throws
// and so fails the test.
std::vector<std::string> directory_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Runs a single fetch with the location fixed in the config, which keeps the geolocation service
// out of the requests. The written file is compared as text with the recorded document, after its
// one changing value has been masked.
class FetchOnce : public QuorDataTest {
 protected:
  void SetUp() override {
    QuorDataTest::SetUp();
    write_config("latitude = 48.5\nlongitude = 9\n");
  }

  // The written document with its fetched_at value replaced by FETCHED_AT.
  std::string written_without_time() {
    std::string text = read_text(data_file());
    const std::string value = fetched_at(text);
    // With an empty value find would return 0 and the marker would be inserted at the front of the
    // text, hiding what really went wrong.
    if (!value.empty()) text.replace(text.find(value), value.size(), "FETCHED_AT");
    return text;
  }

  // Derives an expected document from the recorded one by replacing the first place where from
  // occurs. If it does not occur, the mismatch is reported and the text is returned unchanged,
  // because replace at npos would throw.
  std::string expected_with(const std::string& from, const std::string& to) {
    std::string text = fixture("data_expected.json");
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
  }
};

TEST_F(FetchOnce, WritesTheDocumentByteForByteAndAsksExactlyThreeThings) {
  // The readings before and after the run enclose fetched_at. All three are whole seconds, so
  // equality is allowed on both sides.
  const std::time_t before = std::time(nullptr);
  // The local variable already hides the member function of the same name in its own initializer,
  // so this-> is needed.
  auto run = this->run({"--once"});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "quordata: fetch complete\n");

  EXPECT_EQ(written_without_time(), fixture("data_expected.json"));
  const std::string text = read_text(data_file());
  const std::string value = fetched_at(text);
  std::tm tm{};
  const char* end = strptime(value.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
  // strptime returns the first character it did not use, which must be the end of the string. The
  // length of 20 also rules out fields without leading zeros, which strptime would accept.
  ASSERT_TRUE(end != nullptr && *end == '\0' && value.size() == 20) << value;
  // timegm takes the fields as UTC; mktime would shift them by the local offset of the machine
  // running the test.
  const std::time_t fetched = timegm(&tm);
  EXPECT_GE(fetched, before);
  EXPECT_LE(fetched, after);

  // Written through a temporary file and a rename: nothing else is left.
  EXPECT_EQ(directory_names(data_file().parent_path()), std::vector<std::string>{"data.json"});

  const auto requests = server.requests();
  // An assertion that stops the test, because the elements are indexed below. The order is fixed
  // too: one-day data, moon phases, weather.
  ASSERT_EQ(requests.size(), 3u);
  // If midnight UTC falls within the run, either date may have been sent, so the two dated
  // requests are not compared. The weather request carries no date and is checked in both cases.
  const std::string date = utc_date(before) == utc_date(after) ? utc_date(before) : "";
  if (!date.empty()) {
    EXPECT_EQ(requests[0], "/api/rstt/oneday?date=" + date + "&coords=48.5,9&tz=0");
    EXPECT_EQ(requests[1], "/api/moon/phases/date?date=" + date + "&nump=8");
  }
  EXPECT_EQ(requests[2],
            "/v1/forecast?latitude=48.5&longitude=9&current=temperature_2m,apparent_temperature,"
            "relative_humidity_2m,wind_speed_10m,wind_direction_10m,surface_pressure,cloud_cover,"
            "weather_code");
}

// TZ strings count hours west of UTC as positive, so the sign turns round: "IST-5:30" is five and
// a half hours east and is sent as 5.5, "NST+3:30" as -3.5. A whole number of hours is sent
// without a fraction.
TEST_F(FetchOnce, SendsTheLocalOffsetInHours) {
  const struct {
    const char* tz;
    const char* sent;
  } cases[] = {
      {"IST-5:30", "&tz=5.5"}, {"NST+3:30", "&tz=-3.5"}, {"JST-9", "&tz=9"}, {"UTC", "&tz=0"}};
  for (const auto& c : cases) {
    extra_env["TZ"] = c.tz;
    // The server keeps the requests of earlier cases, so the count before the run is the index of
    // this run's first request, the one-day one.
    const std::size_t seen = server.requests().size();
    auto run = this->run({"--once"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string oneday = server.requests().at(seen);
    EXPECT_TRUE(oneday.ends_with(c.sent)) << c.tz << ": " << oneday;
  }
}

// The one-day answer is the part a document cannot do without: when it fails, the exit status is
// 1, the earlier file stays byte for byte, and the other two services are not asked.
TEST_F(FetchOnce, FailingOneDayRequestWritesNothing) {
  const std::string previous = "{\"earlier\": true}";
  // The first row fails through curl's own exit status, the others through an answer that is
  // refused. 200000 open brackets go far beyond 64 levels, and 100u << 20 is 104857600 bytes, 25
  // times the size limit.
  const struct {
    const char* what;
    LoopbackHttp::Reply reply;
    std::string reason_start;
  } cases[] = {
      {"HTML error page",
       {.status = 503, .body = fixture("error.html"), .content_type = "text/html"},
       "curl failed (exit 22): curl: (22) The requested URL returned error: 503 <!DOCTYPE html> "
       "<html><head><title>503 Service Unavailable"},
      {"service error member",
       {.body = R"({"error": "Invalid coordinates"})"},
       R"(USNO API error: "Invalid coordinates")"},
      {"garbage", {.body = "\x01\x02<<garbage>>"}, "USNO JSON parse error: "},
      {"empty answer", {.body = ""}, "USNO JSON parse error: "},
      {"not UTF-8",
       {.body = "{\"properties\": {\"data\": \"caf\xE9\"}}"},
       "curl output not UTF-8: "},
      {"truncated answer",
       {.body = fixture("usno_oneday.json").substr(0, 300)},
       "USNO JSON parse error: "},
      {"deeply nested",
       {.body = std::string(200000, '[')},
       "USNO JSON parse error: nesting deeper than 64 levels"},
      {"100 MB answer",
       {.body = "{\"a\": \"", .stream_bytes = 100u << 20},
       "answer too large (more than 4194304 bytes)"},
      {"no properties.data",
       {.body = R"({"properties": {"data2": {}}})"},
       "USNO: missing properties.data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for each case, so that a case which wrongly replaced the file cannot affect
    // the next one.
    write_file(data_file(), previous);
    server.serve(kOneDayPath, c.reply);
    const std::size_t seen = server.requests().size();
    auto run = this->run({"--once"});
    EXPECT_EQ(run.status, 1);
    const auto lines = lines_of(run.err);
    ASSERT_EQ(lines.size(), 2u) << run.err.substr(0, 2000);
    // Compared by its start, since the parser's or curl's own words may follow the reason.
    EXPECT_TRUE(lines[0].starts_with("quordata: USNO fetch failed: " + c.reason_start))
        << lines[0].substr(0, 300);
    EXPECT_EQ(lines[1], "quordata: fetch failed");
    EXPECT_EQ(read_text(data_file()), previous);
    EXPECT_EQ(server.requests().size(), seen + 1) << "no request after the one-day failure";
    EXPECT_EQ(directory_names(data_file().parent_path()), std::vector<std::string>{"data.json"});
  }
}

TEST_F(FetchOnce, ServiceTextIsStrippedOfControlCharactersAndCut) {
  server.serve(kOneDayPath, {.status = 500,
                             .body = "\x1b]0;owned\x07\x1b[2J\r\nreason\t" + std::string(5000, 'A'),
                             .content_type = "text/plain"});
  auto run = this->run({"--once"});
  EXPECT_EQ(run.status, 1);
  const auto lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].find_first_of("\x1b\x07\r\t"), std::string::npos);
  // Escape and bell are dropped, while CR, LF and tab each become a space: that gives two spaces
  // before "reason" and one after it. The harmless rest of the sequences stays readable.
  EXPECT_TRUE(lines[0].find("]0;owned[2J  reason A") != std::string::npos)
      << lines[0].substr(0, 200);
  // The 5000 letters must be cut; the bound covers the whole line, with the program's prefix and
  // curl's message in front of the service text.
  EXPECT_LT(lines[0].size(), 1100u);
  EXPECT_TRUE(lines[0].ends_with("AAA...")) << lines[0].substr(lines[0].size() - 20);
}

// Moon phases and weather are optional: the run still succeeds with status 0 and the file is
// written, with nulls where the failed answer would have gone. Everything from the other services
// must be unchanged, which comparing the full document shows.
TEST_F(FetchOnce, FailingPhasesOrWeatherLeaveTheirPartsNull) {
  const std::string no_phases = expected_with(R"("next_new": "2027 Jan 08 14:24",
    "next_full": "2026 Dec 24 10:28")",
                                              R"("next_new": null,
    "next_full": null)");
  const std::string no_weather = expected_with(R"("temperature_c": 4.2,
    "apparent_temperature_c": 1.5,
    "humidity": 81.0,
    "wind_speed_kmh": 9.4,
    "wind_direction": 240.0,
    "pressure_hpa": 968.3,
    "cloud_cover": 100.0,
    "weather_code": 3)",
                                               R"("temperature_c": null,
    "apparent_temperature_c": null,
    "humidity": null,
    "wind_speed_kmh": null,
    "wind_direction": null,
    "pressure_hpa": null,
    "cloud_cover": null,
    "weather_code": null)");
  // A phases request that fails is reported, but a phases answer without usable content passes
  // silently, so those two rows have an empty line_start. Each weather failure leaves a message.
  const struct {
    const char* what;
    const char* path;
    LoopbackHttp::Reply reply;
    std::string expected;
    std::string line_start;  // empty: no message
  } cases[] = {
      {"phases 500",
       kPhasesPath,
       {.status = 500, .body = "oops"},
       no_phases,
       "quordata: moon phases fetch failed: curl failed (exit 22): curl: (22) The requested URL "
       "returned error: 500 oops"},
      {"phases garbage", kPhasesPath, {.body = "<html>"}, no_phases, ""},
      {"phases without phasedata", kPhasesPath, {.body = R"({"numphases": 0})"}, no_phases, ""},
      {"weather 429",
       kForecastPath,
       {.status = 429, .body = R"({"reason": "limit"})"},
       no_weather,
       R"(quordata: Open-Meteo fetch failed (continuing): curl failed (exit 22): curl: (22) The requested URL returned error: 429 {"reason": "limit"})"},
      {"weather error member",
       kForecastPath,
       {.body = R"({"error": true, "reason": "Latitude must be in range"})"},
       no_weather,
       "quordata: Open-Meteo fetch failed (continuing): Open-Meteo API error: true"},
      {"weather garbage",
       kForecastPath,
       {.body = "nope"},
       no_weather,
       "quordata: Open-Meteo fetch failed (continuing): Open-Meteo JSON parse error: "},
      {"weather without current",
       kForecastPath,
       {.body = "{}"},
       no_weather,
       "quordata: Open-Meteo fetch failed (continuing): Open-Meteo: missing 'current'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();  // fresh recorded answers for every case
    server.serve(c.path, c.reply);
    auto run = this->run({"--once"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(written_without_time(), c.expected);
    const auto lines = lines_of(run.err);
    // An empty line_start has to be handled apart, because every line starts with the empty string
    // and a stray message would go unnoticed.
    if (c.line_start.empty()) {
      EXPECT_EQ(lines, std::vector<std::string>{"quordata: fetch complete"});
    } else {
      ASSERT_EQ(lines.size(), 2u) << run.err;
      EXPECT_TRUE(lines[0].starts_with(c.line_start)) << lines[0];
      EXPECT_EQ(lines[1], "quordata: fetch complete");
    }
  }
}

TEST_F(FetchOnce, SlowAnswerIsWaitedForAndAStalledOneEndsAtCurlsLimit) {
  // The delay of 1.5 seconds lies within curl's time limit and the 40 seconds for the forecast lie
  // beyond it, which curl reports as exit 28. The weather is optional, so the run still ends with
  // status 0.
  server.serve(kOneDayPath,
               {.body = fixture("usno_oneday.json"), .delay = std::chrono::milliseconds(1500)});
  server.serve(kForecastPath,
               {.body = fixture("open_meteo.json"), .delay = std::chrono::seconds(40)});
  auto run = this->run({"--once"});
  EXPECT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.err);
  ASSERT_EQ(lines.size(), 2u) << run.err;
  EXPECT_TRUE(lines[0].starts_with(
      "quordata: Open-Meteo fetch failed (continuing): curl failed (exit 28): curl: (28) "))
      << lines[0];
  // A sunrise in the file shows that the delayed one-day answer was used.
  EXPECT_TRUE(read_text(data_file()).find(R"("rise": "08:09")") != std::string::npos);
}

TEST_F(FetchOnce, AFailedConnectionSaysWhy) {
  // A port that was just free: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  // sin_port stays 0, so the system picks a free port, and getsockname then writes that number
  // back into address.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
  ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
  ::close(probe);
  // Replaces the USNO address alone. The port is held in network byte order and must be converted,
  // or another port would be tried.
  extra_env["QUORDATA_USNO_URL"] = fmt::format("http://127.0.0.1:{}", ntohs(address.sin_port));
  auto run = this->run({"--once"});
  EXPECT_EQ(run.status, 1);
  const auto lines = lines_of(run.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_TRUE(
      lines[0].starts_with("quordata: USNO fetch failed: curl failed (exit 7): curl: (7) Failed to "
                           "connect to 127.0.0.1"))
      << lines[0];
}

TEST_F(FetchOnce, WithoutCurlEveryCycleFailsAtTheFirstRequest) {
  fs::create_directories(dir.path() / "empty-bin");
  // An empty directory is used instead of an unset PATH, because program lookup may fall back to a
  // default path when the variable is missing.
  extra_env["PATH"] = (dir.path() / "empty-bin").string();
  auto run = this->run({"--once"});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err,
            "quordata: USNO fetch failed: Failed to run curl: No such file or directory\n"
            "quordata: fetch failed\n");
}

TEST_F(FetchOnce, CurlKilledByASignalReportsExitMinusOne) {
  // Real curl is not killed on demand; this one stands in for it.
  const fs::path bin = dir.path() / "killed-bin";
  fs::create_directories(bin);
  // $$ is the shell's own process id, so the script ends by a signal and has no exit code to
  // report.
  write_file(bin / "curl", "#!/bin/sh\nkill -TERM $$\n");
  fs::permissions(bin / "curl", fs::perms::owner_all);
  // The new directory goes first so that its curl is found before the real one.
  extra_env["PATH"] = bin.string() + ":" + std::getenv("PATH");
  auto run = this->run({"--once"});
  EXPECT_EQ(run.status, 1);
  // The message joins curl's error output and the answer with a space. Both are empty here, which
  // leaves two spaces after the colon.
  EXPECT_EQ(run.err,
            "quordata: USNO fetch failed: curl failed (exit -1):  \n"
            "quordata: fetch failed\n");
}

TEST_F(FetchOnce, DataDirectoryThatCannotBeMadeFailsBeforeAnyRequest) {
  // A regular file where a directory is needed gives "Not a directory". The empty request list
  // below shows that the directory is prepared before the network is used.
  write_file(dir.path() / "plain", "x");
  auto run = this->run({"--once", "--data-file", (dir.path() / "plain/sub/data.json").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quordata: cannot create " + (dir.path() / "plain/sub").string() +
                         ": Not a directory\nquordata: fetch failed\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchOnce, WithoutHomeThereIsNoDataFile) {
  // The config is named outright because its usual place is found through HOME too.
  Launch l = launch({"--once", "--config", config_file().string()});
  // Removed from the prepared launch, since extra_env can add or replace a variable but not take
  // one away.
  l.env.erase("HOME");
  auto run = run_to_end(quordata_exe(), l, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "quordata: cannot determine data file path\nquordata: fetch failed\n");
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(FetchOnce, BareDataFileNameIsWrittenInTheWorkingDirectory) {
  auto run = this->run({"--once", "--data-file", "sky.json", "--verbose"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(fs::exists(dir.path() / "sky.json"));
  EXPECT_FALSE(fs::exists(home() / ".local"));
  // --verbose adds the first two lines. The path appears as it was given, and 30 minutes is the
  // interval when none is set.
  EXPECT_EQ(lines_of(run.err),
            (std::vector<std::string>{"quordata: lat=48.5, lon=9, interval=30min",
                                      "quordata: wrote sky.json", "quordata: fetch complete"}));
}

}  // namespace
}  // namespace quor::data
