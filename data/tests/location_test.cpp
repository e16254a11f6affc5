// Where the coordinates come from (settings, the last data.json, IP
// geolocation) and how a found location is saved into the settings file.
#include "data/location.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "data/tests/daemon_fixture.hpp"

namespace quor::data {
namespace {

namespace fs = std::filesystem;

// Every row compares the whole text, so a lost, moved or reformatted line fails as surely as a
// wrong number. Matching lines are rewritten where they stand, duplicates included. A missing key
// goes to the top, unless there is a commented key with no blank after its '#': then it goes right
// below the last of those. With x = 1 and longitude = 7, longitude changes in place and only
// latitude is added on top.
TEST(RewriteLocationLines, ReplacesOrInsertsAndKeepsEveryOtherLine) {
  const Location here{48.5, -0.1278};
  const struct {
    const char* what;
    std::string before;
    std::string after;
  } cases[] = {
      {"empty file", "", "latitude = 48.5\nlongitude = -0.1278\n"},
      {"both replaced, others kept byte for byte",
       "webcam1 = yard  http://x/a \t\nlatitude = 1\n  longitude=2\ninterval = 45\n",
       "webcam1 = yard  http://x/a \t\nlatitude = 48.5\nlongitude = -0.1278\ninterval = 45\n"},
      {"every matching line, indented and without blanks", "latitude = 1\nx = y\n  latitude=3\n",
       "longitude = -0.1278\nlatitude = 48.5\nx = y\nlatitude = 48.5\n"},
      {"a key with a final s also matches", "latitudes = 5\nlongitude = 1\n",
       "latitude = 48.5\nlongitude = -0.1278\n"},
      {"a key without '=' does not match", "latitude\n",
       "latitude = 48.5\nlongitude = -0.1278\nlatitude\n"},
      {"commented lines with a blank stay, the new lines go to the top",
       "# quorData configuration\n\n# latitude =\n# longitude =\n",
       "latitude = 48.5\nlongitude = -0.1278\n# quorData configuration\n\n# latitude =\n# "
       "longitude =\n"},
      {"after the last commented key without a blank",
       "a = 1\n#latitude = 5\nb = 2\n#longitude = 6\nc = 3\n",
       "a = 1\n#latitude = 5\nb = 2\n#longitude = 6\nlatitude = 48.5\nlongitude = -0.1278\nc = "
       "3\n"},
      {"only the missing one is inserted", "x = 1\nlongitude = 7\n",
       "latitude = 48.5\nx = 1\nlongitude = -0.1278\n"},
      {"CRLF line ends come back as LF", "a = 1\r\nlatitude = 2\r\nlongitude = 3\r\n",
       "a = 1\nlatitude = 48.5\nlongitude = -0.1278\n"},
      {"no final line end", "a = 1", "latitude = 48.5\nlongitude = -0.1278\na = 1\n"},
      {"blank lines inside are kept", "a = 1\n\n\nb = 2\n",
       "latitude = 48.5\nlongitude = -0.1278\na = 1\n\n\nb = 2\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(rewrite_location_lines(c.before, here), c.after) << c.what;

  // Whole degrees are written without a decimal point, 9.0 as 9; CachedLocationIsUsedAndSaved
  // expects the same form in the log and in the request.
  EXPECT_EQ(rewrite_location_lines("", {9.0, 2.0}), "latitude = 9\nlongitude = 2\n");
}

class OfferSaveLocation : public ::testing::Test {
 protected:
  TempDir dir;
  Logger log{"quordata"};
  // Reads dir.path(), and members are initialized in declaration order, so it must stay below dir.
  // The parent directories are not made here: some tests make them, others leave that to the save.
  fs::path config = dir.path() / "cfg" / "quorData" / "config";

  // Runs the offer with the given terminal answer and returns what it printed.
  std::string offer(bool terminal, std::optional<std::string> answer) {
    LocationContext context{.log = log};
    context.config_file = config;
    context.stdin_is_terminal = terminal;
    context.read_answer = [answer] { return answer; };
    ::testing::internal::CaptureStderr();
    offer_save_location(context, {1.5, 2.5});
    return ::testing::internal::GetCapturedStderr();
  }
};

// Case and surrounding blanks do not count, so " YES " saves just as y does. A word that is not a
// yes, such as sure, is handled like n: the file is not written and the notice follows the prompt.
TEST_F(OfferSaveLocation, AnswersOnATerminal) {
  const std::string prompt = "quordata: save location to config? [Y/n] ";
  const std::string declined =
      prompt + "quordata: location not saved (using detected location this session)\n";
  const struct {
    std::optional<std::string> answer;
    bool saved;
    std::string printed;
  } cases[] = {
      {"", true, prompt},
      {"y", true, prompt},
      {"Y", true, prompt},
      {" YES ", true, prompt},
      {"yes", true, prompt},
      {"Yes", true, prompt},
      {"n", false, declined},
      {"no", false, declined},
      {"sure", false, declined},
      {std::nullopt, false, prompt},  // a read error: nothing saved, nothing said
  };
  for (const auto& c : cases) {
    // A row that saved leaves its file behind; without this, the "n" row would find the one
    // written for "Yes" and its exists check would fail.
    fs::remove_all(dir.path() / "cfg");
    EXPECT_EQ(offer(true, c.answer), c.printed) << c.answer.value_or("<read error>");
    EXPECT_EQ(fs::exists(config), c.saved) << c.answer.value_or("<read error>");
  }
}

// The answer is n on purpose: it would stop the save if it were heeded, so the written file shows
// that it plays no part without a terminal.
TEST_F(OfferSaveLocation, WithoutATerminalSavesWithoutAsking) {
  EXPECT_EQ(offer(false, "n"), "");
  EXPECT_EQ(read_text(config), "latitude = 1.5\nlongitude = 2.5\n");
}

TEST_F(OfferSaveLocation, AFileThatCannotBeReadIsLeftAlone) {
  // Not valid UTF-8: may still hold cameras the user wants.
  fs::create_directories(config.parent_path());
  // In UTF-8 the byte E9 opens a three-byte sequence, and the blank after it cannot continue one,
  // so the text is invalid. That blank also ends the hex escape; a hex digit there would become
  // part of it.
  const std::string latin1 = "webcam1 = caf\xE9 http://x/y\nlatitude = 3\n";
  std::ofstream(config, std::ios::binary) << latin1;
  EXPECT_EQ(offer(false, ""),
            "quordata: location not saved: " + config.string() + " is not UTF-8 text\n");
  EXPECT_EQ(read_text(config), latin1);

  // Something that is not a file at all.
  fs::remove(config);
  // Makes the config path itself a directory, with a child in it, so the last check can tell that
  // its contents survived the refused save.
  fs::create_directories(config / "inside");
  EXPECT_EQ(offer(false, ""), "quordata: location not saved: cannot read " + config.string() +
                                  ": not a regular file\n");
  EXPECT_TRUE(fs::is_directory(config / "inside"));
}

TEST_F(OfferSaveLocation, WriteFailureIsReported) {
  fs::create_directories(dir.path());
  // With a plain file at cfg, the directories above the config cannot be made. The message names
  // cfg, the actual obstacle, and not the config path.
  std::ofstream(dir.path() / "cfg") << "a file where a directory should be";
  EXPECT_EQ(offer(false, ""), "quordata: failed to write config: " + (dir.path() / "cfg").string() +
                                  ": not a directory\n");
}

// A link to a settings file not made yet reads as no file, but is not
// replaced by one: the link stays, dangling.
TEST_F(OfferSaveLocation, ADanglingLinkIsNotReplaced) {
  fs::create_directories(config.parent_path());
  fs::create_symlink(dir.path() / "dotfiles" / "quorData.conf", config);
  EXPECT_EQ(offer(false, ""), "quordata: failed to write config: cannot write " + config.string() +
                                  ": not a regular file\n");
  EXPECT_TRUE(fs::is_symlink(config));
  // Not even the directory of the link's target was made, so the refused save left nothing at the
  // far end.
  EXPECT_FALSE(fs::exists(dir.path() / "dotfiles"));
}

// A save has to follow the link, put a new file in the target's place and carry over the target's
// mode. Replacing the link itself would leave the real file with its old text and cut config off
// from it.
TEST_F(OfferSaveLocation, TheSettingsFileIsReplacedWholeWithItsModeAndLink) {
  fs::create_directories(config.parent_path());
  const fs::path real = dir.path() / "dotfiles" / "quorData.conf";
  fs::create_directories(real.parent_path());
  std::ofstream(real) << "interval = 45\n";
  fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
  fs::create_symlink(real, config);
  struct stat before {};
  ASSERT_EQ(::stat(real.c_str(), &before), 0);

  EXPECT_EQ(offer(false, ""), "");
  EXPECT_TRUE(fs::is_symlink(config));
  EXPECT_EQ(read_text(real), "latitude = 1.5\nlongitude = 2.5\ninterval = 45\n");
  struct stat after {};
  ASSERT_EQ(::stat(real.c_str(), &after), 0);
  // A file made while the old one still exists cannot share its inode number, so a changed number
  // means replacement, whereas a write in place would keep it.
  EXPECT_NE(after.st_ino, before.st_ino);  // a new file, never the old one cut short
  // st_mode also holds the file type; the mask drops it, so a regular file's 0100600 compares as
  // 0600.
  EXPECT_EQ(after.st_mode & 07777, 0600u);
  for (const auto& entry : fs::directory_iterator(real.parent_path()))
    EXPECT_EQ(entry.path().filename(), "quorData.conf");  // no temporary left behind
}

// The whole start-up, through quorData --once.
class ResolveLocation : public QuorDataTest {
 protected:
  std::string oneday_request() const {
    for (const auto& target : server.requests())
      if (target.starts_with(kOneDayPath)) return target;
    return "";
  }
  bool asked_geolocation() const {
    for (const auto& target : server.requests())
      if (target == "/?fields=success,message,latitude,longitude") return true;
    return false;
  }
};

// The cache holds another valid pair, 1 and 2, so the coordinates in the request show which source
// won: the settings come before data.json.
TEST_F(ResolveLocation, SettingsCoordinatesAreUsedWithoutAskingAnyone) {
  write_config("latitude = -33.8688\nlongitude = 151.2093\n");
  write_file(data_file(), R"({"location": {"latitude": 1, "longitude": 2}})");
  // The new variable already hides the method of the same name inside its own initializer, so the
  // call needs this->.
  auto run = this->run({"--once", "--verbose"});
  ASSERT_EQ(run.status, 0) << run.err;
  // The ampersands pin both ends of the pair: a longer or rounded number would not match.
  EXPECT_TRUE(oneday_request().find("&coords=-33.8688,151.2093&") != std::string::npos)
      << oneday_request();
  EXPECT_FALSE(asked_geolocation());
  EXPECT_EQ(lines_of(run.err).front(), "quordata: lat=-33.8688, lon=151.2093, interval=30min");
  EXPECT_EQ(read_text(config_file()), "latitude = -33.8688\nlongitude = 151.2093\n");
}

// The lone latitude 12 is not paired with the cached longitude; both numbers come from data.json.
// The save then turns 12 into 48.5 where it stands and puts the missing longitude on top.
TEST_F(ResolveLocation, CachedLocationIsUsedAndSaved) {
  write_config("# my settings\nlatitude = 12\ninterval = 45\n");  // one coordinate counts as none
  write_file(data_file(), fixture("data_expected.json"));         // 48.5, 9.0
  auto run = this->run({"--once", "--verbose"});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto lines = lines_of(run.err);
  ASSERT_GE(lines.size(), 3u) << run.err;
  EXPECT_EQ(lines[0], "quordata: no coordinates in config");
  EXPECT_EQ(lines[1], "quordata: using cached location from data.json (48.5, 9)");
  EXPECT_EQ(lines[2], "quordata: lat=48.5, lon=9, interval=45min");
  EXPECT_TRUE(oneday_request().find("&coords=48.5,9&") != std::string::npos);
  EXPECT_FALSE(asked_geolocation());
  // Standard input is not a terminal: saved without a question.
  EXPECT_EQ(read_text(config_file()),
            "longitude = 9\n# my settings\nlatitude = 48.5\ninterval = 45\n");
}

// In the second row the longitude 10 is valid, but latitude 95 rules out the pair, and 123 does
// the same to the cache. That row's settings already have both lines, so they are rewritten in
// place and the result is cameras + found; the other rows get the new lines on top, found +
// cameras.
TEST_F(ResolveLocation, GeolocationIsTheLastResortAndIsSaved) {
  const std::string cameras = "webcam1 = yard http://cam/yard\nwebcam1_interval = 5\n";
  const std::string found = "latitude = 52.520008\nlongitude = 13.404954\n";
  const struct {
    const char* what;
    std::string config;
    std::optional<std::string> cache;
    std::string saved;
  } cases[] = {
      {"nothing known", cameras, std::nullopt, found + cameras},
      {"coordinates out of range in both places", cameras + "latitude = 95\nlongitude = 10\n",
       R"({"location": {"latitude": 123, "longitude": 9}})", cameras + found},
      {"cache unreadable", cameras, "{\"location\": ", found + cameras},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears what the previous row's run left under home, so this row starts from just the sources
    // written below.
    fs::remove_all(home());
    write_config(c.config);
    if (c.cache) write_file(data_file(), *c.cache);
    auto run = this->run({"--once", "--verbose"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(asked_geolocation());
    EXPECT_TRUE(oneday_request().find("&coords=52.520008,13.404954&") != std::string::npos)
        << oneday_request();
    auto lines = lines_of(run.err);
    if (!lines.empty() && lines[0].starts_with("quordata: ignoring latitude = 95"))
      lines.erase(lines.begin());
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "quordata: no coordinates in config");
    EXPECT_EQ(lines[1], "quordata: trying IP geolocation...");
    EXPECT_EQ(read_text(config_file()), c.saved);
  }
}

// Runs with --quiet and compares all of stderr, so the warnings must come through and the usual
// progress lines must not. The value is quoted as written in the file, and text that is no number
// (north) or is too large for a double (1e999) gets the same message as one out of range. Of a
// pair, only the bad half is named: 999 and 10 give one line.
TEST_F(ResolveLocation, ACoordinateNotTakenIsNamedWhateverTheVerbosity) {
  const struct {
    std::string config;
    std::vector<std::string> said;
  } cases[] = {
      {"latitude = 999\nlongitude = 10\n",
       {"quordata: ignoring latitude = 999 (must be -90 to 90)"}},
      {"latitude = 10\nlongitude = -180.5\n",
       {"quordata: ignoring longitude = -180.5 (must be -180 to 180)"}},
      {"latitude = nan\nlongitude = inf\n",
       {"quordata: ignoring latitude = nan (must be -90 to 90)",
        "quordata: ignoring longitude = inf (must be -180 to 180)"}},
      {"latitude = north\nlongitude = 1e999\n",
       {"quordata: ignoring latitude = north (must be -90 to 90)",
        "quordata: ignoring longitude = 1e999 (must be -180 to 180)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    fs::remove_all(home());
    write_config(c.config);
    auto run = this->run({"--once", "--quiet"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(asked_geolocation());
    EXPECT_EQ(lines_of(run.err), c.said);
  }
}

TEST_F(ResolveLocation, OnATerminalTheUserIsAsked) {
  const std::string prompt = "quordata: save location to config? [Y/n] ";
  for (const char* answer : {"no\n", "\n"}) {
    SCOPED_TRACE(answer);
    fs::remove_all(home());
    write_config("interval = 45\n");
    Launch l = launch({"--once"});
    l.terminal = true;
    // The constructor truncates tty.err before it returns, so the second pass cannot mistake the
    // first pass's output for its own prompt.
    Program program(quordata_exe(), l, dir.path() / "tty.err");
    ASSERT_TRUE(eventually([&] { return program.err() == prompt; })) << program.err();
    // A terminal in its usual line mode hands input over only when the line ends, which is why
    // both answers carry a newline. The bare newline is a plain Enter and takes the default, yes.
    program.type(answer);
    ASSERT_EQ(program.wait(std::chrono::seconds(30)), 0) << program.err();
    if (answer[0] == 'n') {
      // No line end follows the prompt here: the one a user sees is the terminal's echo of Enter,
      // which does not go into the stderr file.
      EXPECT_EQ(program.err(), prompt +
                                   "quordata: location not saved (using detected location this "
                                   "session)\nquordata: fetch complete\n");
      EXPECT_EQ(read_text(config_file()), "interval = 45\n");
    } else {
      EXPECT_EQ(program.err(), prompt + "quordata: fetch complete\n");
      EXPECT_EQ(read_text(config_file()),
                "latitude = 52.520008\nlongitude = 13.404954\ninterval = 45\n");
    }
    EXPECT_TRUE(oneday_request().find("&coords=52.520008,13.404954&") != std::string::npos);
  }
}

// Neither settings nor cache exist, so geolocation is the only source, and each reply makes it
// fail differently: a refusal with a message, one without, a success that lacks the longitude, and
// an HTTP error. In the last, the reply's own body, down, follows curl's message.
TEST_F(ResolveLocation, NoSourceEndsTheProgram) {
  const struct {
    LoopbackHttp::Reply reply;
    std::string reason;
  } cases[] = {
      {{.body = R"({"success": false, "message": "Reserved range"})"},
       "127.0.0.1:PORT error: Reserved range"},
      {{.body = R"({"success": false})"}, "127.0.0.1:PORT error: unknown error"},
      {{.body = R"({"success": true, "latitude": 52.5})"}, "127.0.0.1:PORT: missing longitude"},
      {{.status = 500, .body = "down"},
       "curl failed (exit 22): curl: (22) The requested URL returned error: 500 down"},
  };
  const std::string port = server.base().substr(server.base().rfind(':') + 1);
  for (const auto& c : cases) {
    server.serve(kGeolocationPath, c.reply);
    auto run = this->run({"--once"});
    EXPECT_EQ(run.status, 1);
    std::string reason = c.reason;
    // The kernel picks the port at run time, so the table can only hold a marker. The curl row has
    // none and stays as it is.
    if (auto at = reason.find("PORT"); at != std::string::npos) reason.replace(at, 4, port);
    EXPECT_EQ(run.err, "quordata: cannot determine location: " + reason +
                           "\nquordata: set latitude/longitude in "
                           "${XDG_CONFIG_HOME:-~/.config}/quorData/config\n");
    // A failed start writes neither file, which is also why this loop needs no clean-up between
    // rows.
    EXPECT_FALSE(fs::exists(data_file()));
    EXPECT_FALSE(fs::exists(config_file()));
  }
}

}  // namespace
}  // namespace quor::data
