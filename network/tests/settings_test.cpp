// quorNetwork's settings table: the annotated file byte for byte (with an
// interface detected and without), the loader's edge cases, the overrides,
// the option check and the wizard over piped answers.
#include "network/settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"

namespace quor::network {
namespace {

using settings::parse;
using settings::render;

// The detector passed in returns a fixed answer, so the expected text doesn't depend on the
// interfaces of the machine running the tests. std::nullopt stands for a machine where nothing is
// detected.
settings::Table<NetworkConfig> table_detecting(std::optional<std::string> found) {
  return make_network_settings([found] { return found; });
}

// The expected file is cut in two around the interface line, the one line that varies with
// detection. Each test puts its own version of that line between the halves.
const std::string kTemplateHead =
    "# quorNetwork configuration\n"
    "# See: quorNetwork --help\n"
    "\n"
    "# Network interface (auto-detected if not set)\n";

// Begins with the blank line that closes the interface block, so the inserted line must bring its
// own newline. The keys here are commented out because a default record is rendered; a changed
// default or help text has to be changed here too, and help text also in the changed-record golden
// below.
const std::string kTemplateRest =
    "\n"
    "# Update interval in seconds (minimum 1)\n"
    "# interval = 2\n"
    "\n"
    "# Bar graph full-scale speed in MB/s (log scale anchor).\n"
    "# e.g. 100 = 100 MB/s (~1 Gbps LAN), 12.5 = 100 Mbit, 1 = 1 MB/s slow WAN\n"
    "# max_speed = 100\n"
    "\n"
    "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
    "# size = 96\n"
    "\n"
    "# Font file path (leave commented for auto-detect via fontconfig)\n"
    "# font = /path/to/font.ttf\n"
    "\n"
    "# Color theme: zenburn\n"
    "# theme =\n"
    "\n"
    "# Main color (R, G, B)\n"
    "# color = 0, 255, 0\n"
    "\n"
    "# Dim color (R, G, B)\n"
    "# dim_color = 0, 200, 0\n"
    "\n"
    "# Click commands\n"
    "# Suggestions: nm-connection-editor, nmtui, wireshark, iftop\n"
    "# left_click =\n"
    "# Middle click (default: reload config)\n"
    "# middle_click =\n"
    "# right_click =\n"
    "\n"
    "# Run in the background\n"
    "# background = false\n"
    "\n"
    "# Show extra informational messages\n"
    "# verbose = false\n"
    "\n"
    "# Suppress all non-error output\n"
    "# quiet = false\n";

TEST(NetworkTemplate, DefaultsGoldenWithAndWithoutDetection) {
  EXPECT_EQ(render(table_detecting("eth0"), NetworkConfig{}),
            kTemplateHead + "# interface = eth0  (auto-detected)\n" + kTemplateRest);
  // A second name shows that the line follows the detector: eth0 alone would also match the fixed
  // example printed when nothing is found.
  EXPECT_EQ(render(table_detecting("wlp2s0"), NetworkConfig{}),
            kTemplateHead + "# interface = wlp2s0  (auto-detected)\n" + kTemplateRest);
  // Here eth0 is just an example value, and the missing "(auto-detected)" mark is what tells the
  // two cases apart.
  EXPECT_EQ(render(table_detecting(std::nullopt), NetworkConfig{}),
            kTemplateHead + "# interface = eth0\n" + kTemplateRest);
  // Only comment lines: loading the file gives the defaults again.
  const auto table = table_detecting("eth0");
  const NetworkConfig back = parse(table, render(table, NetworkConfig{}));
  // The interface stays unset although the text names eth0, because a detected name is written as
  // a comment and so isn't pinned by loading the file.
  EXPECT_FALSE(back.interface);
  EXPECT_EQ(back.interval, 2u);
  EXPECT_EQ(back.max_speed, 100);
  EXPECT_EQ(back.size, 96u);
}

// Each field gets a value different from its default, so each key must come out as an active line.
// A key left commented out would show that its field was not compared or written properly.
TEST(NetworkTemplate, ChangedRecordGoldenAndRoundTrip) {
  NetworkConfig c;
  c.interface = "wlan0";
  c.interval = 5;
  c.max_speed = 12.5;
  c.size = 128;
  c.font = "/f.ttf";
  c.theme = "zenburn";
  c.color = {1, 2, 3};
  c.dim_color = {4, 5, 6};
  c.clicks.left_click = "nmtui";
  c.clicks.middle_click = "xcalc";
  c.clicks.right_click = "iftop";
  c.background = c.verbose = c.quiet = true;
  // The record already names wlan0, so this detector answer must not reach the output; if it did,
  // the odd name would show up in the comparison below.
  const auto table = table_detecting("never-asked");
  const std::string text = render(table, c);
  EXPECT_EQ(text,
            "# quorNetwork configuration\n"
            "# See: quorNetwork --help\n"
            "\n"
            "# Network interface (auto-detected if not set)\n"
            "interface = wlan0\n"
            "\n"
            "# Update interval in seconds (minimum 1)\n"
            "interval = 5\n"
            "\n"
            "# Bar graph full-scale speed in MB/s (log scale anchor).\n"
            "# e.g. 100 = 100 MB/s (~1 Gbps LAN), 12.5 = 100 Mbit, 1 = 1 MB/s slow WAN\n"
            "max_speed = 12.5\n"
            "\n"
            "# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)\n"
            "size = 128\n"
            "\n"
            "# Font file path (leave commented for auto-detect via fontconfig)\n"
            "font = /f.ttf\n"
            "\n"
            "# Color theme: zenburn\n"
            "theme = zenburn\n"
            "\n"
            "# Main color (R, G, B)\n"
            "color = 1, 2, 3\n"
            "\n"
            "# Dim color (R, G, B)\n"
            "dim_color = 4, 5, 6\n"
            "\n"
            "# Click commands\n"
            "# Suggestions: nm-connection-editor, nmtui, wireshark, iftop\n"
            "left_click = nmtui\n"
            "# Middle click (default: reload config)\n"
            "middle_click = xcalc\n"
            "right_click = iftop\n"
            "\n"
            "# Run in the background\n"
            "background = true\n"
            "\n"
            "# Show extra informational messages\n"
            "verbose = true\n"
            "\n"
            "# Suppress all non-error output\n"
            "quiet = true\n");
  const NetworkConfig back = parse(table, text);
  // Comparing the rendered text again covers the whole record at once: a field lost in loading
  // would fall back to its default and turn into a commented line.
  EXPECT_EQ(render(table, back), text);

  // Numbers written back as the shortest plain decimal, never an exponent.
  for (const auto& [speed, line] :
       std::vector<std::pair<double, std::string>>{{0.1, "max_speed = 0.1"},
                                                   {1e-7, "max_speed = 0.0000001"},
                                                   {1e21, "max_speed = 1000000000000000000000"}}) {
    NetworkConfig d;
    d.max_speed = speed;
    const std::string written = render(table, d);
    // The newlines on both sides make this a whole-line match. Without them "max_speed = 0.1"
    // would also be found inside a commented line or at the start of a longer number.
    EXPECT_NE(written.find("\n" + line + "\n"), std::string::npos) << written;
    // Exact equality is intended: the decimal text must read back to the very same double, so 1e-7
    // written as 0.0000001 may not lose a bit.
    EXPECT_EQ(parse(table, written).max_speed, speed);
  }
}

// The common keys and options are the kit's; here, quorNetwork's own keys.
TEST(NetworkLoad, OwnKeys) {
  const auto& table = network_settings();
  struct Case {
    const char* text;
    std::function<void(const NetworkConfig&)> check;
  };
  // Bad values follow a good one, so a pass shows that a rejected line keeps the earlier value
  // instead of restoring the default: 7 survives 0 and -1, and 12.5 survives nan, inf and the
  // overflowing 1e999. The largest 64-bit value is accepted, while -1 must not wrap round to it.
  // Exponents may be read, though they are not written. Keys are case-sensitive, an empty
  // interface is ignored, and a line splits at its first equals sign after trimming, which gives
  // "a = b".
  const Case cases[] = {
      {"interval = 7\ninterval = 0\ninterval = -1\n",
       [](const NetworkConfig& c) { EXPECT_EQ(c.interval, 7u); }},
      {"interval = 18446744073709551615\n",
       [](const NetworkConfig& c) { EXPECT_EQ(c.interval, 18446744073709551615ull); }},
      {"max_speed = 12.5\nmax_speed = 0\nmax_speed = -1\nmax_speed = nan\nmax_speed = inf\n"
       "max_speed = 1e999\nmax_speed = fast\n",
       [](const NetworkConfig& c) { EXPECT_EQ(c.max_speed, 12.5); }},
      {"max_speed = 1.5e-3\n", [](const NetworkConfig& c) { EXPECT_EQ(c.max_speed, 0.0015); }},
      {"interface = eth1\ninterface =\nInterface = eth2\n",
       [](const NetworkConfig& c) { EXPECT_EQ(c.interface, "eth1"); }},
      {"  interface = a = b \r\n# interface = c\n",
       [](const NetworkConfig& c) { EXPECT_EQ(c.interface, "a = b"); }},
  };
  for (const auto& c : cases) {
    // The checks run inside lambdas shared by one loop, so the trace is what tells which input
    // failed.
    SCOPED_TRACE(c.text);
    c.check(parse(table, c.text));
  }
}

TEST(NetworkOverrides, OwnOptions) {
  const auto& table = network_settings();
  struct Case {
    std::vector<std::string> args;
    std::function<void(const NetworkConfig&)> check;
  };
  // An option without its value changes nothing, but an explicit empty argument is stored as an
  // empty string, unlike the empty "interface =" line in a file, which is ignored.
  const Case cases[] = {
      {{"quorNetwork", "--interface"}, [](const NetworkConfig& c) { EXPECT_FALSE(c.interface); }},
      {{"quorNetwork", "--interface", ""},
       [](const NetworkConfig& c) { EXPECT_EQ(c.interface, ""); }},
      {{"quorNetwork", "--interval", "0", "--max-speed", "-3"},
       [](const NetworkConfig& c) {
         // Out-of-range numbers leave the defaults 2 and 100 in place; -3 is still taken as the
         // value of its option.
         EXPECT_EQ(c.interval, 2u);
         EXPECT_EQ(c.max_speed, 100);
       }},
      {{"quorNetwork", "--interval", "9", "--max-speed", "0.000001", "--max-speed", "inf"},
       [](const NetworkConfig& c) {
         EXPECT_EQ(c.interval, 9u);
         // The later "inf" is refused and does not undo the valid value given before it.
         EXPECT_EQ(c.max_speed, 0.000001);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Parsing empty text yields the defaults; overrides are applied afterwards because they must
    // win over what a file sets.
    NetworkConfig config = parse(table, "");
    settings::apply_overrides(table, config, c.args);
    c.check(config);
  }
}

TEST(NetworkOptions, UnknownOptionCheckTestsValuesToo) {
  // The known options come from the same table that loads the settings, so a new key needs no
  // second list here.
  const auto known = settings::option_spec(network_settings());
  // std::nullopt means nothing unknown was found. A bare word passes, while a lone "--" is
  // reported like an unknown option rather than ending the option list.
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{"quorNetwork", "--interface", "eth0", "--interval", "3", "--max-speed", "1"}, std::nullopt},
      {{"quorNetwork", "-v", "word", "--quiet"}, std::nullopt},
      {{"quorNetwork", "--bg"}, "--bg"},
      {{"quorNetwork", "--"}, "--"},
      {{"quorNetwork", "--font", "--x"}, "--x"},  // a value is checked like any argument
  };
  for (const auto& [args, unknown] : cases)
    EXPECT_EQ(find_unknown_option(args, known), unknown) << testing::PrintToString(args);
}

// The fixed font path is what the wizard shows as its automatic choice, which keeps the transcript
// independent of the fonts installed.
struct Piped : quor::test::PipedTerminal {
  explicit Piped(const std::string& answers) : PipedTerminal(answers, "/auto/mono.ttf") {}
};

TEST(NetworkWizard, AnswersTranscriptGolden) {
  // One line answers one prompt, in prompt order, and a rejected answer isn't asked again: 0 goes
  // to the interval, -1 to the speed, 50 to the size. Adding or moving a prompt shifts the answers
  // after it.
  Piped piped("\n0\n-1\n50\n/f.ttf\n10, 20\n1,2,3\nnmtui\n\n\nYES\n");
  NetworkConfig config;
  config.theme = "kept";
  settings::run_configure_wizard(table_detecting("eth0"), config, piped.terminal);
  // Piped answers are not echoed, so a prompt follows the previous one on the same line unless a
  // message with its own newline comes between.
  EXPECT_EQ(piped.output(),
            "quorNetwork: interactive configuration\n"
            "\n"
            "Network interface [auto: eth0]: "
            "Update interval in seconds [2]: "
            "  Minimum interval is 1 second, keeping 2\n"
            "Bar graph full-scale speed in MB/s [100]: "
            "  Must be positive, keeping 100\n"
            "Window size (64-1024) [96]: "
            "  Invalid size, keeping 96\n"
            "Font path (Enter for auto-detect) [auto: /auto/mono.ttf]: "
            "Main color R,G,B [0, 255, 0]: "
            "  Invalid color, keeping current\n"
            "Dim color R,G,B [0, 200, 0]: "
            "Left click command [none]: "
            "Middle click command [none]: "
            "Right click command [none]: "
            "Run in the background? [y/N]: ");
  // Pressing Enter accepts the hint without storing it, so the interface remains automatic.
  EXPECT_FALSE(config.interface);
  EXPECT_EQ(config.interval, 2u);
  EXPECT_EQ(config.max_speed, 100);
  EXPECT_EQ(config.font, "/f.ttf");
  EXPECT_EQ(config.dim_color, (Rgb{1, 2, 3}));
  EXPECT_EQ(config.clicks.left_click, "nmtui");
  EXPECT_TRUE(config.background);
  // The wizard has no theme question, and a setting it doesn't ask about must come through
  // unchanged.
  EXPECT_EQ(config.theme, "kept");
}

TEST(NetworkWizard, TakesAnswersAndShowsCurrentValues) {
  // The five empty lines after 128 answer font, both colours, left click and middle click, so
  // xcalc lands on the right click and "no" on the background question.
  Piped piped("wlan0\n10\n12.5\n128\n\n\n\n\n\nxcalc\nno\n");
  NetworkConfig config;
  config.interface = "eth1";
  config.font = "/cur.ttf";
  config.clicks.middle_click = "xterm";
  // Starting from true flips the prompt to [Y/n] and makes "no" a real change.
  config.background = true;
  settings::run_configure_wizard(table_detecting(std::nullopt), config, piped.terminal);
  const std::string out = piped.output();
  for (const char* prompt :
       {"Network interface [eth1]: ", "Font path (Enter for auto-detect) [/cur.ttf]: ",
        "Middle click command [xterm]: ", "Run in the background? [Y/n]: "}) {
    EXPECT_NE(out.find(prompt), std::string::npos) << prompt << " in " << out;
  }
  EXPECT_EQ(config.interface, "wlan0");
  EXPECT_EQ(config.interval, 10u);
  EXPECT_EQ(config.max_speed, 12.5);
  EXPECT_EQ(config.size, 128u);
  EXPECT_EQ(config.clicks.middle_click, "xterm");
  EXPECT_EQ(config.clicks.right_click, "xcalc");
  EXPECT_FALSE(config.background);

  // Nothing detected and nothing set: no hint; text that is no number is
  // dropped silently.
  Piped quiet_piped("\nsoon\nfast\n");
  // The input ends after three answers, so the remaining questions meet end of input.
  NetworkConfig fresh;
  settings::run_configure_wizard(table_detecting(std::nullopt), fresh, quiet_piped.terminal);
  const std::string silent = quiet_piped.output();
  // The prompts must adjoin: a message about "soon" or "fast" would stand between them and break
  // the match.
  EXPECT_NE(silent.find("\nNetwork interface: Update interval in seconds [2]: Bar graph "
                        "full-scale speed in MB/s [100]: Window size"),
            std::string::npos)
      << silent;
}

}  // namespace
}  // namespace quor::network
