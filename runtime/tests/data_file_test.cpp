// The data.json path rule, what counts as a document, and the reader's
// throttle and modification-time memory, on real files with chosen times
// and a clock passed in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runtime/data_file.hpp"
#include "runtime/tests/data_file_fixture.hpp"

namespace quor {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(DataFilePath, OptionThenSettingThenEnvironment) {
  const PathEnv full{.home = "/home/u", .xdg_config_home = "/cfg", .xdg_data_home = "/xdg"};
  const PathEnv empty_xdg{.home = "/home/u", .xdg_config_home = std::nullopt, .xdg_data_home = ""};
  const PathEnv empty_home{.home = "", .xdg_config_home = std::nullopt, .xdg_data_home = {}};
  const PathEnv home_only{.home = "/home/u", .xdg_config_home = std::nullopt, .xdg_data_home = {}};
  const std::optional<std::string> setting = "/set/data.json";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::optional<std::string> setting;
    PathEnv env;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"option wins", {"quorX", "--data-file", "cli.json"}, setting, full, "cli.json"},
      {"option over the default path", {"quorX", "--data-file", "cli.json"}, {}, full, "cli.json"},
      {"first option only",
       {"quorX", "--data-file", "a.json", "--data-file", "b.json"},
       setting,
       full,
       "a.json"},
      {"then the setting", {"quorX"}, setting, full, "/set/data.json"},
      {"empty option value", {"quorX", "--data-file", ""}, setting, full, "/set/data.json"},
      {"option without value", {"quorX", "--data-file"}, {}, full, "/xdg/quorData/data.json"},
      {"then XDG_DATA_HOME", {"quorX"}, {}, full, "/xdg/quorData/data.json"},
      {"empty XDG_DATA_HOME", {"quorX"}, {}, empty_xdg, "/home/u/.local/share/quorData/data.json"},
      {"then HOME", {"quorX"}, {}, home_only, "/home/u/.local/share/quorData/data.json"},
      {"empty HOME is relative", {"quorX"}, {}, empty_home, ".local/share/quorData/data.json"},
      {"nothing to go on", {"quorX"}, {}, PathEnv{}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(data_file_path(c.args, c.setting, c.env), c.expected);
  }
}

TEST(DataDocument, OneValueAndOnlyWhitespaceAfterIt) {
  struct Case {
    const char* text;
    bool document;
  };
  const Case cases[] = {
      {R"({"sun": {}})", true},
      {" \t\n{\"a\": 1}\r\n ", true},
      {"[]", true},
      {"null", true},
      {"", false},
      {"   ", false},
      {R"({"sun": )", false},
      {R"({"a": 1} x)", false},
      {R"({"a": 1}{"b": 2})", false},
      {"// note\n{}", false},
      {"{\"a\": \"\xff\"}", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_data_document(c.text).has_value(), c.document);
  }
  EXPECT_EQ(parse_data_document(R"({"a": [1, 2]})"), (nlohmann::json{{"a", {1, 2}}}));
}

TEST(DataMembers, TimesAndNumbersATileCanShow) {
  const auto doc = nlohmann::json::parse(R"({
    "t0": "00:00", "t1": "23:59", "t2": "08:09",
    "bad0": "99:99", "bad1": "-1:-1", "bad2": "24:00", "bad3": "12:60", "bad4": "8:09",
    "bad5": "08:09 ", "bad6": "0809", "bad7": "", "bad8": 809, "bad9": "08:0x",
    "n0": -100, "n1": 100, "n2": 4.2,
    "big": 1e308, "low": -1e308, "text": "inf"
  })");
  for (const char* name : {"t0", "t1", "t2"})
    EXPECT_EQ(time_member(doc, name), doc[name].get<std::string>()) << name;
  for (const char* name :
       {"bad0", "bad1", "bad2", "bad3", "bad4", "bad5", "bad6", "bad7", "bad8", "bad9", "none"})
    EXPECT_EQ(time_member(doc, name), std::nullopt) << name;

  const struct {
    const char* name;
    std::optional<double> within;  // in [-100, 100]
    std::optional<double> any;     // no range given
  } cases[] = {
      {"n0", -100.0, -100.0},
      {"n1", 100.0, 100.0},
      {"n2", 4.2, 4.2},
      {"big", std::nullopt, 1e308},
      {"low", std::nullopt, -1e308},
      {"text", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(number_member(doc, c.name, -100, 100), c.within) << c.name;
    EXPECT_EQ(number_member(doc, c.name), c.any) << c.name;
  }
  // JSON has no infinity; a number too large for a double is no document.
  EXPECT_FALSE(parse_data_document(R"({"t": 1e999})"));
}

// The minutes are worked out once, when the record is made; drawing only
// compares them. A text that is no strict time keeps its text (quorData
// writes the service's text as it came) and has no minutes.
TEST(DayTime, MinutesOfStrictTimesOnly) {
  const struct {
    const char* text;
    std::optional<std::int32_t> minutes;
  } cases[] = {
      {"06:55", 415},
      {"00:00", 0},
      {"23:59", 1439},
      {"12:07", 727},
      {"24:00", std::nullopt},
      {"12:60", std::nullopt},
      {"25:99", std::nullopt},
      {"7:5", std::nullopt},
      {"  6 : 05  ", std::nullopt},
      {"+7:-5", std::nullopt},
      {"06:55:00", std::nullopt},
      {"0655", std::nullopt},
      {"", std::nullopt},
      {"sunrise", std::nullopt},
  };
  for (const auto& c : cases) {
    const DayTime time(c.text);
    EXPECT_EQ(time.text(), c.text);
    EXPECT_EQ(time.minutes(), c.minutes) << "'" << c.text << "'";
    EXPECT_EQ(strict_hhmm(c.text), c.minutes) << "'" << c.text << "'";
  }
  EXPECT_EQ(DayTime().minutes(), std::nullopt);

  // Read from the file, every time a record holds has its minutes.
  const SunRecord sun = sun_record_from(nlohmann::json::parse(
      R"({"rise": "06:55", "set": "17:18", "transit": "7:05", "civil_twilight_end": "23:59"})"));
  ASSERT_TRUE(sun.rise && sun.set && sun.civil_twilight_end);
  EXPECT_EQ(sun.rise->minutes(), 415);
  EXPECT_EQ(sun.set->minutes(), 1038);
  EXPECT_EQ(sun.civil_twilight_end->minutes(), 1439);
  EXPECT_EQ(sun.transit, std::nullopt);
}

class DataReader : public test::DataFileDir {
 protected:
  void SetUp() override {
    DataFileDir::SetUp();
    reader_.start(now_);
  }

  // A taker that records each document and takes those with a member "ok".
  bool take(const nlohmann::json& document) {
    taken_.push_back(document.dump());
    return document.is_object() && document.contains("ok");
  }
  void look_at(Clock::time_point at, const std::optional<fs::path>& path) {
    reader_.look(path, at, [this](const nlohmann::json& d) { return take(d); });
  }
  void look() { look_at(now_ += DataFileReader::kLookEvery, path_); }

  Clock::time_point now_ = Clock::time_point{} + 1s;  // a clock that started moments ago
  DataFileReader reader_;
  std::vector<std::string> taken_;
};

TEST_F(DataReader, FirstLookAtOnceThenAtMostEveryFiveSeconds) {
  write(R"({"ok": 1})", 1000);
  EXPECT_LE(reader_.next_look(), now_) << "the first look is due at once";
  look_at(now_, path_);
  // What a dockapp's loop sleeps until: exactly the moment the next look
  // takes place, no sooner (a wasted wake-up) and no later.
  EXPECT_EQ(reader_.next_look(), now_ + 5s);
  EXPECT_EQ(taken_, std::vector<std::string>{R"({"ok":1})"});
  EXPECT_EQ(reader_.last_mtime, (FileTime{1000, 0}));

  write(R"({"ok": 2})", 2000);
  look_at(now_ + 4999ms, path_);
  EXPECT_EQ(taken_.size(), 1u) << "looked again within 5 s";
  EXPECT_EQ(reader_.next_look(), now_ + 5s) << "a look too early is no look";
  look_at(now_ + 5s, path_);
  EXPECT_EQ(taken_.back(), R"({"ok":2})");
  // The throttle counts from the last look, not from the last read.
  write(R"({"ok": 3})", 3000);
  look_at(now_ + 9s, path_);
  EXPECT_EQ(taken_.size(), 2u);
}

TEST_F(DataReader, ReadsOnlyWhenTheModificationTimeChanged) {
  write(R"({"ok": 1})", 1000);
  look();
  write(R"({"ok": 2})", 1000);
  look();
  EXPECT_EQ(taken_.size(), 1u) << "same time, not read";
  write(R"({"ok": 2})", 1000, 1);
  look();
  EXPECT_EQ(taken_.size(), 2u) << "a nanosecond is a change";
  EXPECT_EQ(reader_.last_mtime, (FileTime{1000, 1}));
  write(R"({"ok": 3})", 500);
  look();
  EXPECT_EQ(taken_.size(), 3u) << "an older time is a change too";
}

TEST_F(DataReader, WhatIsNotTakenIsReadAgainAtTheNextLook) {
  write(R"({"ok": 1})", 1000);
  look();
  // Refused and unparsable documents leave the time of the last taken one,
  // so the same file is read again even though its time did not move.
  write(R"({"other": 1})", 2000);
  look();
  look();
  EXPECT_EQ(taken_.size(), 3u);
  EXPECT_EQ(reader_.last_mtime, (FileTime{1000, 0}));
  write(R"({"ok": )", 2000);
  look();
  EXPECT_EQ(taken_.size(), 3u) << "not a document: the taker is not called";
  write(R"({"ok": 2})", 2000);
  look();
  EXPECT_EQ(taken_.back(), R"({"ok":2})");
  EXPECT_EQ(reader_.last_mtime, (FileTime{2000, 0}));
}

TEST_F(DataReader, NothingWithoutAReadableFile) {
  look_at(now_, std::nullopt);
  look();
  fs::create_directory(path_);
  look();
  EXPECT_TRUE(taken_.empty());
  EXPECT_EQ(reader_.last_mtime, std::nullopt);
  fs::remove(path_);
  write(R"({"ok": 1})", 1000);
  // A look that found nothing still counts for the throttle.
  look_at(now_ + 1s, path_);
  EXPECT_TRUE(taken_.empty());
  look();
  EXPECT_EQ(taken_.size(), 1u);
}

// A rule of its own: a document with "ok" is a read and gives its value.
std::optional<int> take_ok(const nlohmann::json& document) {
  if (!document.is_object() || !document.contains("ok")) return std::nullopt;
  return document["ok"].get<int>();
}

TEST_F(DataReader, AWatchKeepsWhatItsRuleLastTook) {
  DataFileWatch<int> watch(take_ok, now_);
  const auto refresh = [&] { watch.refresh(path_, now_ += DataFileReader::kLookEvery); };
  refresh();
  EXPECT_EQ(watch.contents, std::nullopt) << "nothing before the file appears";
  write(R"({"ok": 1})", 1000);
  refresh();
  EXPECT_EQ(watch.contents, 1);
  write(R"({"other": 2})", 2000);  // no read by the rule
  refresh();
  write(R"({"ok": )", 3000);  // half written
  refresh();
  fs::remove(path_);
  refresh();
  EXPECT_EQ(watch.contents, 1);
  write(R"({"ok": 4})", 4000);
  refresh();
  EXPECT_EQ(watch.contents, 4);

  EXPECT_EQ(take_document(take_ok, R"({"ok": 5} )"), 5);
  EXPECT_EQ(take_document(take_ok, R"({"other": 5})"), std::nullopt);
  EXPECT_EQ(take_document(take_ok, R"({"ok": 5} x)"), std::nullopt);
}

}  // namespace
}  // namespace quor
