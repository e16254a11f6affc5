// quorData's command line: help, unknown options, --interval, and the
// settings writer and wizard driven through piped answers.
#include <fmt/format.h>

#include "data/fetch.hpp"
#include "data/tests/daemon_fixture.hpp"

namespace quor::data {
namespace {

namespace fs = std::filesystem;

// Runs the quorData program with chosen arguments and piped answers, then compares exit status,
// error output and written files with exact expectations. The fixture supplies a scratch
// directory, the config file's place, extra environment variables and a server that records
// requests. Tests that depend on earlier settings write their own config before the run. Most
// texts are compared whole, so a changed prompt, help line or message has to be changed here as
// well. The final test calls checked_base_address directly and starts no program.
class CommandLine : public QuorDataTest {};

// A second copy of the text built from the table's usage lines and kServiceVariablesHelp. It is
// spelled out on purpose as a literal, so an edit to either source shows up as a failure.
const char* const kHelp = R"(quorData - Shared astronomy and weather data daemon

Usage: quorData [OPTIONS]

Options:
  --background           Fork to background after setup
                         (or background=true in config)
  --once                 Fetch once and exit
  --interval MINUTES     Fetch interval (minimum 1, default 30)
  --verbose              Show informational messages
  --quiet                Suppress informational messages
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorData/config)
  --data-file PATH       Write data.json to PATH (default:
                         $XDG_DATA_HOME/quorData/data.json);
                         point the quor* readers at the same path)
  --help                 Show this help message

Config: ${XDG_CONFIG_HOME:-~/.config}/quorData/config
Output: ${XDG_DATA_HOME:-~/.local/share}/quorData/data.json

Environment:
  QUORDATA_USNO_URL        USNO API base address (default:
                           https://aa.usno.navy.mil)
  QUORDATA_OPEN_METEO_URL  Open-Meteo API base address (default:
                           https://api.open-meteo.com)
  QUORDATA_GEOLOCATION_URL IP geolocation base address (default:
                           https://ipwho.is)
)";

TEST_F(CommandLine, HelpWinsOverEverything) {
  // Help must win over an unknown option that comes before it, which alone would end with status
  // 1, and over the wizard.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--bogus", "--help"}, {"--configure", "--help"}}) {
    auto run = this->run(args);
    EXPECT_EQ(run.status, 0);
    // Help goes to the error output even though the status is 0.
    EXPECT_EQ(run.err, kHelp);
  }
  // The --configure case must stop before anything is written.
  EXPECT_FALSE(fs::exists(config_file()));
}

// The value after --interval is no exception: "-5" is reported as an unknown option, not as a bad
// number. Flags have no "=" form either, so "--verbose=1" is unknown as a whole.
TEST_F(CommandLine, EveryDashArgumentMustBeAnOption) {
  const struct {
    std::vector<std::string> args;
    std::string unknown;
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-"}, "-"},
      {{"-v"}, "-v"},
      {{"--"}, "--"},
      {{"--interval", "-5"}, "-5"},
      {{"--once", "--verbose=1"}, "--verbose=1"},
      {{"--write-config", "-x"}, "-x"},
  };
  for (const auto& c : cases) {
    auto run = this->run(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, fmt::format("quorData: unknown option '{}'\n"
                                   "Try 'quorData --help' for usage information.\n",
                                   c.unknown));
  }
  // One case includes --once, yet nothing was requested: arguments are refused before any fetch.
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CommandLine, IntervalTakesTheLastAcceptableNumber) {
  // An unusable number leaves the value before it in force: 0 over a file with 45 gives 45, and x
  // after 7 gives 7. A trailing --interval without a number changes nothing, and words without a
  // dash are passed over.
  const struct {
    std::vector<std::string> args;
    std::string config;
    const char* minutes;
  } cases[] = {
      {{}, "", "30"},
      {{}, "interval = 45\n", "45"},
      {{"--interval", "5"}, "interval = 45\n", "5"},
      {{"--interval", "5", "--interval", "7"}, "", "7"},
      {{"--interval", "+5"}, "", "5"},
      {{"--interval", "0"}, "interval = 45\n", "45"},
      {{"--interval", "abc"}, "", "30"},
      {{"--interval", "7", "--interval", "x"}, "", "7"},
      {{"--interval"}, "", "30"},
      {{"extra", "words", "--interval", "9"}, "", "9"},
  };
  for (const auto& c : cases) {
    // Known coordinates spare the run a geolocation lookup and fix the lat and lon in the expected
    // line. The file is rewritten for each case, so no interval carries over.
    write_config("latitude = 1\nlongitude = 2\n" + c.config);
    // --once makes the program end after one fetch, and --verbose makes it print the settings line
    // checked below.
    std::vector<std::string> args = {"--once", "--verbose"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto run = this->run(args);
    EXPECT_EQ(run.status, 0) << run.err;
    // The first line reports the interval in force, so the choice is checked without waiting for a
    // second fetch.
    EXPECT_EQ(lines_of(run.err).front(),
              std::string("quordata: lat=1, lon=2, interval=") + c.minutes + "min")
        << ::testing::PrintToString(c.args);
  }
}

TEST_F(CommandLine, WriteConfigWritesTheFileAsLoaded) {
  // The cameras are out of order and skip number 2, so both sorting and renumbering show in the
  // result.
  write_config("webcam3 = porch http://u/3\nwebcam1 = yard http://u/1\ninterval = 45\n");
  const fs::path target = dir.path() / "out/written.conf";
  // Command-line overrides do not reach the written file.
  auto run = this->run({"--write-config", target.string(), "--interval", "5", "--quiet"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "Config written to " + target.string() + "\n");
  const std::string text = read_text(target);
  // 45 comes from the file; the 5 given on the command line must not appear.
  EXPECT_TRUE(text.find("\ninterval = 45\n") != std::string::npos);
  // Still a commented example, although --quiet was given for this run.
  EXPECT_TRUE(text.find("\n# quiet = true\n") != std::string::npos);
  // Camera 3 is written as webcam2, and both get the default of 10 for lack of interval lines. The
  // blank line at the end shows that no third camera follows.
  EXPECT_TRUE(text.find("\nwebcam1 = yard http://u/1\nwebcam1_interval = 10\n"
                        "webcam2 = porch http://u/3\nwebcam2_interval = 10\n\n") !=
              std::string::npos)
      << text;
}

TEST_F(CommandLine, WriteConfigAsksBeforeReplacing) {
  write_config("interval = 45\n");
  const std::string question =
      "Config already exists at " + config_file().string() + ". Overwrite? [y/N] ";
  // Only the short answer is tested as consent: "Yes" declines, while "y" below accepts. Declining
  // is not an error, so the status is 0.
  auto declined = run({"--write-config"}, "Yes\n");
  EXPECT_EQ(declined.status, 0);
  EXPECT_EQ(declined.err, question + "Aborted.\n");
  EXPECT_EQ(read_text(config_file()), "interval = 45\n");

  auto accepted = run({"--write-config"}, "y\n");
  EXPECT_EQ(accepted.status, 0);
  EXPECT_EQ(accepted.err, question + "Config written to " + config_file().string() + "\n");
  // The old content was a bare setting, so the layout's heading at the start proves the file was
  // replaced.
  EXPECT_TRUE(read_text(config_file()).starts_with("# quorData configuration\n"));

  // A target whose directory cannot be made.
  write_file(dir.path() / "plain", "x");
  // Here plain is a regular file, so it cannot serve as a directory for the target.
  auto failed = run({"--write-config", (dir.path() / "plain/config").string()});
  EXPECT_EQ(failed.status, 1);
  EXPECT_TRUE(failed.err.starts_with("quordata: failed to write config: ")) << failed.err;
}

TEST_F(CommandLine, WithoutAnySettingsPathWritingEndsWith101) {
  Launch l = launch({"--write-config"});
  // Changes only the environment prepared for the child; the test's own HOME stays as it is.
  l.env.erase("HOME");
  auto run = run_to_end(quordata_exe(), l, dir.path());
  // The table's no_path_status, distinct from the 1 of a failed write.
  EXPECT_EQ(run.status, 101);
  EXPECT_EQ(run.err, "Cannot determine config path (HOME not set)\n");
}

TEST_F(CommandLine, WizardAsksFourQuestionsAndKeepsTheRest) {
  write_config("latitude = 10\ninterval = 20\nwebcam2 = yard http://u/1\nverbose = true\n");
  // Five answers for four questions, as the last one confirms the overwrite. "abc" and 0 are
  // refused, -0.5 is taken, and "Yes" does not switch background on.
  auto run = this->run({"--configure"}, "abc\n-0.5\n0\nYes\ny\n");
  EXPECT_EQ(run.status, 0);
  // Piped answers are not echoed, so each prompt or notice follows directly on the one before.
  EXPECT_EQ(run.err,
            "quorData: interactive configuration\n\n"
            "Latitude [10]:   Invalid number, keeping current\n"
            "Longitude: "
            "Fetch interval in minutes [20]:   Must be >= 1, keeping 20\n"
            "Run as background daemon? [y/N]: "
            "Config already exists at " +
                config_file().string() + ". Overwrite? [y/N] Config written to " +
                config_file().string() + "\n");
  const std::string text = read_text(config_file());
  // Verbose and the camera were never asked about and must survive the rewrite, the camera under
  // its new number 1. Background remains a commented example.
  for (const char* line :
       {"\nlatitude = 10\n", "\nlongitude = -0.5\n", "\ninterval = 20\n", "\n# background = true\n",
        "\nverbose = true\n", "\nwebcam1 = yard http://u/1\nwebcam1_interval = 10\n"})
    EXPECT_TRUE(text.find(line) != std::string::npos) << line << "\nin:\n" << text;
}

TEST_F(CommandLine, WizardOnAFreshSystemAndToAnotherPath) {
  const fs::path target = dir.path() / "elsewhere.conf";
  // Four answers are enough, because a target that does not exist raises no overwrite question.
  auto run = this->run({"--configure", "--write-config", target.string()}, "48.5\n9\nten\ny\n");
  EXPECT_EQ(run.status, 0);
  // "ten" keeps 30 without a notice, unlike the 0 in the test above, which is answered with "Must
  // be >= 1".
  EXPECT_EQ(run.err,
            "quorData: interactive configuration\n\n"
            "Latitude: Longitude: Fetch interval in minutes [30]: "
            "Run as background daemon? [y/N]: Config written to " +
                target.string() + "\n");
  const std::string text = read_text(target);
  EXPECT_TRUE(text.find("\nlatitude = 48.5\n\n") != std::string::npos) << text;
  EXPECT_TRUE(text.find("\nlongitude = 9\n\n") != std::string::npos);
  // A setting left at its default is written as a comment, while the background = true chosen here
  // is written as a live line.
  EXPECT_TRUE(text.find("\n# interval = 30\n") != std::string::npos);
  EXPECT_TRUE(text.find("\nbackground = true\n") != std::string::npos);
  // The path given to --write-config replaces the usual one for the wizard too.
  EXPECT_FALSE(fs::exists(config_file()));

  // End of input keeps everything and answers the overwrite question no.
  auto closed = this->run({"--configure", "--write-config", target.string()}, "");
  // The first run created the target, so this one does reach the overwrite question.
  EXPECT_EQ(closed.status, 0);
  EXPECT_TRUE(closed.err.ends_with("Overwrite? [y/N] Aborted.\n")) << closed.err;
  EXPECT_EQ(read_text(target), text);
}

TEST_F(CommandLine, BadServiceAddressesAreIgnoredWithAWord) {
  // The coordinates are known, so the (default) geolocation address is never
  // asked for.
  write_config("latitude = 1\nlongitude = 2\n");
  extra_env["QUORDATA_GEOLOCATION_URL"] = "-o/tmp/owned";
  auto run = this->run({"--once"});
  EXPECT_EQ(run.status, 0);
  // Compared whole: a refused address costs one line, and the fetch still completes with status 0.
  EXPECT_EQ(run.err,
            "quordata: ignoring QUORDATA_GEOLOCATION_URL: not an http:// or https:// address\n"
            "quordata: fetch complete\n");
}

TEST(ServiceAddress, OnlyPlainHttpAddressesAreTaken) {
  // A base address loses all its trailing slashes, so "api//" becomes "api". Another scheme, a
  // space or newline, or nothing after the scheme gives no address.
  const struct {
    const char* text;
    std::optional<std::string> base;
  } cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080"},
      {"https://mirror.example/api//", "https://mirror.example/api"},
      {"-o/tmp/x", std::nullopt},
      {"file:///etc/passwd", std::nullopt},
      {"http://a b", std::nullopt},
      {"http://a\nb", std::nullopt},
      {"https://", std::nullopt},
      {"", std::nullopt},
  };
  // The text is added to the message so that a failure names its row.
  for (const auto& c : cases) EXPECT_EQ(checked_base_address(c.text), c.base) << c.text;
}

}  // namespace
}  // namespace quor::data
