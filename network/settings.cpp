/*
 * Builds the one table that holds the dockapp's settings: the config keys, the layout of the
 * annotated file, the command-line options, the usage text and the wizard's questions. The
 * interface detector is passed in and copied into the layout line and the wizard step that use it,
 * so building the table detects nothing; detection runs only when one of those two is run with no
 * interface set. The keys and the options share the same fields and speed limits, so a speed
 * refused in the file is outside the option's range too. The program gets a single shared table
 * from network_settings, built on its first call.
 */
#include "network/settings.hpp"

#include <limits>

#include <fmt/format.h>

#include "network/net_stats.hpp"

namespace quor::network {

namespace {

using settings::Table;
using C = NetworkConfig;

// The smallest positive double as an inclusive lower limit means "above 0": 0 falls below it,
// while every positive value passes. The upper limit keeps out infinity, and NaN fails both
// comparisons.
constexpr double kMinMaxSpeed = std::numeric_limits<double>::denorm_min();
constexpr double kMaxMaxSpeed = std::numeric_limits<double>::max();
// In effect no upper limit: every value the field can hold from 1 up is in range.
constexpr std::uint64_t kMaxInterval = std::numeric_limits<std::uint64_t>::max();

// One element per printed line, without newlines. The command-line test holds the same text as one
// string and compares it whole, so a change here needs the same change there.
constexpr std::string_view kUsage[] = {
    "quorNetwork - Network monitor dockapp for the Fluxbox slit",
    "",
    "Usage: quorNetwork [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --interface IFACE      Network interface to monitor",
    "  --interval SECONDS     Sample interval (minimum 1, default 2)",
    "  --max-speed MBPS       Bar graph full-scale speed in MB/s (log scale)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorNetwork/config)",
    "  --help                 Show this help message",
    "",
    "Behavior:",
    "  Displays download (DN) and upload (UP) speeds for a network interface.",
    "  Vertical log-scale bar graphs along each edge: DN fills from top",
    "  (left bar), UP fills from bottom (right bar).",
    "  Speeds are read from /sys/class/net/<iface>/statistics/.",
    "",
    "Interface detection order:",
    "  CLI --interface > config file > default route > first non-lo interface",
    "",
    "Speed format: 0, 123B, 1.2K, 4.5M, 1.1G (bytes/sec)",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorNetwork/config",
};

// "Network interface{}: " with the set interface, else the detected one.
settings::WizardStep<C> ask_interface(InterfaceDetector detect) {
  // The detector is captured by value because the step runs long after ask_interface has returned.
  return [detect](C& c, const settings::Terminal& t) {
    std::string hint;
    if (c.interface) {
      hint = " [" + *c.interface + "]";
    } else if (auto found = detect()) {
      hint = " [auto: " + *found + "]";
    }
    auto answer = t.prompt_line(fmt::format("Network interface{}: ", hint));
    // An empty answer leaves the field as it was. A detected name is only shown as the hint and
    // not stored, so the interface stays unset and is detected again at start-up.
    if (!answer.empty()) c.interface = std::move(answer);
  };
}

// A number above 0 is taken; any other number is refused aloud, text that is
// no number silently.
settings::WizardStep<C> ask_max_speed() {
  return [](C& c, const settings::Terminal& t) {
    const auto answer = t.prompt_line(fmt::format("Bar graph full-scale speed in MB/s [{}]: ",
                                                  settings::format_double(c.max_speed)));
    if (answer.empty()) return;
    const auto d = parse_double(answer);
    if (!d) return;
    if (*d >= kMinMaxSpeed && *d <= kMaxMaxSpeed) {
      c.max_speed = *d;
    } else {
      t.say(fmt::format("  Must be positive, keeping {}", settings::format_double(c.max_speed)));
    }
  };
}

// The interface line: the setting, else what detection finds now.
settings::TemplateItem<C> interface_line(InterfaceDetector detect) {
  return [detect](const C& c, settings::Lines& out) {
    if (c.interface) {
      out.push_back("interface = " + *c.interface);
    } else if (auto found = detect()) {
      // Written as a comment, so that loading the file leaves the interface unset; the name only
      // tells the user what was found at the time.
      out.push_back("# interface = " + *found + "  (auto-detected)");
    } else {
      out.push_back("# interface = eth0");
    }
  };
}

}  // namespace

Table<C> make_network_settings(InterfaceDetector detect) {
  using namespace settings;
  Table<C> t;
  t.program = "quorNetwork";
  t.keys = common_keys<C>({
      .first = {text_key<C>("interface", &C::interface, "# interface = eth0", {}),
                unsigned_key<C>("interval", &C::interval, 1, kMaxInterval, 2,
                                {"# Update interval in seconds (minimum 1)"}),
                float_key<C>(
                    "max_speed", &C::max_speed, kMinMaxSpeed, kMaxMaxSpeed, 100,
                    {"# Bar graph full-scale speed in MB/s (log scale anchor).",
                     "# e.g. 100 = 100 MB/s (~1 Gbps LAN), 12.5 = 100 Mbit, 1 = 1 MB/s slow WAN"})},
      .left_click = {"# Click commands",
                     "# Suggestions: nm-connection-editor, nmtui, wireshark, iftop"},
      .middle_click = {"# Middle click (default: reload config)"},
      .right_click = {},
  });

  // The default layout with the clicks together, but the interface line
  // names what detection finds.
  t.layout = {comment<C>("# quorNetwork configuration"), comment<C>("# See: quorNetwork --help"),
              blank<C>(), comment<C>("# Network interface (auto-detected if not set)"),
              interface_line(detect)};
  // The keys have to be in the table before this loop, because key_block is given the table along
  // with the name of the key to show.
  for (const char* name :
       {"interval", "max_speed", "size", "font", "theme", "color", "dim_color", "left_click",
        "middle_click", "right_click", "background", "verbose", "quiet"}) {
    // A blank line goes before every key but middle_click and right_click, which keeps the three
    // click commands in one group behind left_click.
    if (!std::string_view(name).ends_with("_click") || std::string_view(name) == "left_click")
      t.layout.push_back(blank<C>());
    t.layout.push_back(key_block(t, name));
  }

  t.options = common_options_with_interval<C>(&C::interval);
  t.options.push_back(text_option<C>("--interface", &C::interface));
  t.options.push_back(float_option<C>("--max-speed", &C::max_speed, kMinMaxSpeed, kMaxMaxSpeed));
  // With neither HOME nor XDG_CONFIG_HOME set, --write-config and --configure have no path to
  // write to and end with this status.
  t.no_path_status = 1;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The questions are asked in this order. Scripts that pipe in their answers depend on it, as the
  // command-line test does.
  t.wizard = {
      ask_interface(detect),
      ask_interval<C>(&C::interval),
      ask_max_speed(),
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>(),
      ask_clicks<C>(" [none]"),
      ask_background<C>(),
  };
  return t;
}

const Table<C>& network_settings() {
  // Built once, on the first call, and alive until the program ends, so the reference can be kept.
  // The lambda is needed because detect_interface can also be called with two root paths, while
  // the detector type takes no arguments.
  static const Table<C> table = make_network_settings([] { return detect_interface(); });
  return table;
}

}  // namespace quor::network
