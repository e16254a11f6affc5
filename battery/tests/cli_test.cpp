// quorBattery's command line run as a user runs it, for the paths that end
// before any window: the usage text, the unknown-option check, --write-config,
// --configure with a stand-in upsc over a fixture power-supply tree, and the
// start-up lines and errors that come before X.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "battery/tests/power_supply_mount.hpp"
#include "battery/tests/stand_in_upsc.hpp"
#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

using battery::test::over_power_supply;
using battery::test::StandInUpsc;

// Compared whole with what --help prints on standard error, so a change to an option, a default or
// the spacing must be made here too. The raw string starts right after its parenthesis, so no
// leading blank line is expected.
const std::string kUsage = R"(quorBattery - Battery / UPS monitor dockapp for the Fluxbox slit

Usage: quorBattery [OPTIONS]

Options:
  --size SIZE            Window size in pixels, 64-1024 (default 96)
  --font PATH            Path to a TTF/OTF font file
  --interval SECONDS     Update interval (minimum 1, default 5)
  --source MODE          Data source: auto, battery, or ups
  --battery NAME         Use sysfs battery NAME (e.g. BAT0)
  --ups NAME             Use NUT UPS NAME (e.g. myups or myups@host)
  --theme THEME          Color theme (e.g. zenburn)
  --background, --bg     Run in background
  --dock N               Open in slit N under Ostrel (ignored elsewhere)
  --verbose              Show extra informational messages
  --quiet                Suppress all non-error output
  --write-config [PATH]  Write annotated config file and exit
  --configure            Interactive configuration wizard
  --config PATH          Load config from PATH (default:
                         $XDG_CONFIG_HOME/quorBattery/config)
  --help                 Show this help message

Display:
  The donut arc shrinks clockwise from 12 o'clock as the battery
  discharges; at 50% it resembles a 'C'. The center shows + while
  charging, - while discharging, and is blank when full.
  Left-click shows a popup with detailed information.

Config: ${XDG_CONFIG_HOME:-~/.config}/quorBattery/config
)";

// The signal is part of the status, so a run killed by a signal matches neither constant.
constexpr ExitStatus kOk{.code = 0, .signal = 0};
constexpr ExitStatus kFailed{.code = 1, .signal = 0};

TEST(BatteryCommandLine, HelpAndUnknownOptions) {
  const auto r = run("quorBattery", {.args = {"--help"}});
  EXPECT_EQ(r.status, kOk);
  EXPECT_EQ(r.err, kUsage);
  // A bare "--" is an unknown option too, not an end-of-options mark. In the last case "--foo" is
  // expected although it stands where the value of --battery would, and the "-x" before it is not
  // the one named.
  expect_unknown_options("quorBattery",
                         {
                             {{"--bogus"}, "--bogus"},
                             {{"--"}, "--"},
                             {{"-x", "--battery", "--foo"}, "--foo"},  // values are checked too
                         });
}

TEST(BatteryCommandLine, WriteConfig) {
  Home home;
  // Only --ups is given, with no --source, yet the file is expected to say "source = ups": naming
  // a UPS on the command line also selects it.
  auto r =
      run("quorBattery",
          {.args = {"--ups", "u1", "--interval", "10", "--bg", "--write-config"}, .home = &home});
  EXPECT_EQ(r.status, kOk) << r.err;
  const std::string path = (home.path() / ".config/quorBattery/config").string();
  EXPECT_EQ(r.err, "Config written to " + path + "\n");
  const std::string text = home.read(".config/quorBattery/config");
  // The newlines on both sides make each text match a whole line, so a setting left commented out
  // does not pass for one that is set. The battery name was not given and must remain a commented
  // example.
  for (const char* line : {"\nsource = ups\n", "\nups_name = u1\n", "\ninterval = 10\n",
                           "\nbackground = true\n", "\n# battery_name = BAT0\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
  // With neither variable set there is no directory to derive the path from, so the run must fail
  // with a message.
  r = run("quorBattery", {.args = {"--write-config"}, .unset_env = {"HOME", "XDG_CONFIG_HOME"}});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_EQ(r.err, "Cannot determine config path (HOME not set)\n");
}

TEST(BatteryCommandLine, ConfigureOffersWhatIsFound) {
  StandInUpsc upsc;
  // Two UPSes are listed, and the prompts below must offer the first, "rack".
  upsc.set_list("rack\nspare\n");
  TempDir fixture("quor-power");
  // A type file alone makes the directory a battery. The name differs from the BAT0 of the help
  // text, so a prompt showing BAT1 must have found it in this tree.
  fixture.write("BAT1/type", "Battery\n");
  TempDir empty("quor-power");

  struct Case {
    const TempDir* power_supply;
    bool with_upsc;
    const char* source_prompt;
    const char* names;
  };
  // Both found, only the UPS found, and neither found. With both present the battery is the one
  // reported as detected, in line with auto mode's order.
  const Case cases[] = {
      {&fixture, true, "Source mode (auto/battery/ups, detected: battery) [auto]: ",
       "Battery name [auto: BAT1]: UPS name [auto: rack]: "},
      {&empty, true, "Source mode (auto/battery/ups, detected: ups) [auto]: ",
       "Battery name [none detected]: UPS name [auto: rack]: "},
      {&empty, false, "Source mode (auto/battery/ups, detected: neither) [auto]: ",
       "Battery name [none detected]: UPS name [none detected]: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source_prompt);
    Home home;
    const auto start = over_power_supply(c.power_supply->path(), {"--configure"});
    // The first answer is typed, and the two empty lines accept what is offered for the names.
    // Typed input is not echoed to standard error, so the expected prompts follow one another
    // without line breaks.
    ProgramOptions options{.args = start.args, .home = &home, .stdin_text = "ups\n\n\n"};
    if (c.with_upsc) options.path_prepend = {upsc.dir()};
    const auto r = run(start.binary, options);
    EXPECT_EQ(r.status, kOk) << r.err;
    EXPECT_TRUE(r.err.starts_with(std::string("quorBattery: interactive configuration\n\n") +
                                  c.source_prompt + c.names))
        << r.err;
    // The typed mode must win over the detected one, even in the case where a battery was found.
    EXPECT_NE(home.read(".config/quorBattery/config").find("\nsource = ups\n"), std::string::npos);
  }
}

TEST(BatteryCommandLine, StartUpLinesBeforeTheWindow) {
  // The UPS chosen without upsc on PATH: the warning, then the X error.
  Home home;
  // Unsetting DISPLAY makes the connection to X fail, so the run ends by itself after its start-up
  // lines.
  auto r = run("quorBattery",
               {.args = {"--source", "ups", "--verbose"}, .unset_env = {"DISPLAY"}, .home = &home});
  EXPECT_EQ(r.status, kFailed);
  EXPECT_NE(r.err.find("quorBattery: using font "), std::string::npos) << r.err;
  // The reason in brackets is the error text of the first reading. The match stops at "Error: ",
  // which leaves the wording of the X failure open.
  EXPECT_NE(r.err.find("quorBattery: no data (ups_name not set)\n"
                       "quorBattery: warning \u2014 'upsc' not found in PATH\n"
                       "Error: "),
            std::string::npos)
      << r.err;
  // The same start with --quiet: the font, no-data and warning lines must all be gone, so the
  // error comes first.
  r = run("quorBattery",
          {.args = {"--source", "ups", "--quiet"}, .unset_env = {"DISPLAY"}, .home = &home});
  EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;

  // A configured font that cannot be read ends start-up, even with a
  // monospace font installed.
  r = run("quorBattery", {.args = {"--font", "/nonexistent.ttf", "--quiet"}, .home = &home});
  // DISPLAY is left as it is here, because the font error is expected whether or not there is a
  // display.
  EXPECT_EQ(r.status, kFailed);
  EXPECT_TRUE(r.err.starts_with("Error: \"Cannot read font '/nonexistent.ttf': ")) << r.err;
}

}  // namespace
}  // namespace quor::test
