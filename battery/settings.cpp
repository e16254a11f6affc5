/*
 * Describes every setting of the program in one table, from which the config file, the command
 * line and the wizard are served, all writing into the same BatteryConfig. Source words go through
 * parse_source_mode on each of these ways in, so they accept the same spellings.
 * make_battery_settings takes the device lookups as an argument, and battery_settings supplies
 * those that search the real system and keeps the finished table for the life of the process.
 */
#include "battery/settings.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>

#include <fmt/format.h>

#include "battery/sysfs.hpp"
#include "battery/ups.hpp"

namespace quor::battery {

namespace {

using settings::Table;
using C = BatteryConfig;

// The interval is bounded only from below; this is simply the largest value its type holds.
constexpr std::uint64_t kMaxInterval = std::numeric_limits<std::uint64_t>::max();

// Plain text, not derived from the table: the interval's minimum of 1 and default of 5 appear
// again in make_battery_settings and have to be changed together.
constexpr std::string_view kUsage[] = {
    "quorBattery - Battery / UPS monitor dockapp for the Fluxbox slit",
    "",
    "Usage: quorBattery [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --interval SECONDS     Update interval (minimum 1, default 5)",
    "  --source MODE          Data source: auto, battery, or ups",
    "  --battery NAME         Use sysfs battery NAME (e.g. BAT0)",
    "  --ups NAME             Use NUT UPS NAME (e.g. myups or myups@host)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background, --bg     Run in background",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorBattery/config)",
    "  --help                 Show this help message",
    "",
    "Display:",
    "  The donut arc shrinks clockwise from 12 o'clock as the battery",
    "  discharges; at 50% it resembles a 'C'. The center shows + while",
    "  charging, - while discharging, and is blank when full.",
    "  Left-click shows a popup with detailed information.",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorBattery/config",
};

// A name option (--battery, --ups): a non-empty value names the device and
// chooses its source.
settings::Option<C> name_option(std::string name, std::optional<std::string> C::*field,
                                SourceMode mode) {
  // The member pointer lets one lambda serve both options. If both are given, both names are kept
  // and the one applied last decides the source. An empty value changes neither the name nor the
  // source.
  return {std::move(name), true, [field, mode](C& c, std::string_view v) {
            if (v.empty()) return;
            c.*field = std::string(v);
            c.source = mode;
          }};
}

// " [current]", else " [auto: detected]", else " [none detected]".
std::string name_hint(const std::optional<std::string>& current,
                      const std::optional<std::string>& detected) {
  // A configured name hides a detected one, since it is the one that stays if the user just
  // presses Enter.
  if (current) return " [" + *current + "]";
  if (detected) return " [auto: " + *detected + "]";
  return " [none detected]";
}

// The first three questions, after looking for a battery and a UPS to offer.
settings::WizardStep<C> ask_source_and_names(WizardProbe probe) {
  // The probe is captured by value because the returned step outlives this call.
  return [probe](C& c, const settings::Terminal& t) {
    // The lookups run when the question is asked, not when the table is built, and a probe left
    // unset counts as nothing found.
    const auto battery = probe.battery ? probe.battery() : std::nullopt;
    const auto ups = probe.ups ? probe.ups() : std::nullopt;
    // With both present, the battery is the one named, though both names are still offered in the
    // hints below.
    const std::string_view detected = battery ? "battery" : ups ? "ups" : "neither";

    const auto mode =
        t.prompt_line(fmt::format("Source mode (auto/battery/ups, detected: {}) [{}]: ", detected,
                                  source_mode_name(c.source)));
    // An empty answer keeps the current mode silently; an unknown word keeps it too, but says so.
    if (!mode.empty()) {
      if (auto parsed = parse_source_mode(mode)) {
        c.source = *parsed;
      } else {
        t.say(fmt::format("  Invalid source, keeping {}", source_mode_name(c.source)));
      }
    }
    // Unlike --battery and --ups, a name typed here leaves the source as answered above. A
    // detected name is only a hint: pressing Enter does not store it.
    auto name = t.prompt_line(fmt::format("Battery name{}: ", name_hint(c.battery_name, battery)));
    if (!name.empty()) c.battery_name = std::move(name);
    name = t.prompt_line(fmt::format("UPS name{}: ", name_hint(c.ups_name, ups)));
    if (!name.empty()) c.ups_name = std::move(name);
  };
}

}  // namespace

// Case and surrounding blanks do not matter, so " NUT " means ups. Anything else, the empty string
// included, gives nullopt and leaves the reaction to the caller.
std::optional<SourceMode> parse_source_mode(std::string_view text) {
  const std::string word = ascii_lower(trim(text));
  if (word == "auto") return SourceMode::automatic;
  if (word == "battery" || word == "bat" || word == "sysfs") return SourceMode::battery;
  if (word == "ups" || word == "nut" || word == "upsc") return SourceMode::ups;
  return std::nullopt;
}

// Gives the main word and not an alias, so the result parses back to the same mode: "bat" is read
// as battery and written as "battery".
std::string_view source_mode_name(SourceMode mode) {
  switch (mode) {
    case SourceMode::battery:
      return "battery";
    case SourceMode::ups:
      return "ups";
    case SourceMode::automatic:
      break;
  }
  return "auto";
}

Table<C> make_battery_settings(WizardProbe probe) {
  using namespace settings;
  Table<C> t;
  t.program = "quorBattery";
  Key<C> battery_name =
      text_key<C>("battery_name", &C::battery_name, "# battery_name = BAT0",
                  {"# Specific sysfs battery to use (e.g. BAT0, BAT1). Default: first found."});
  // Set before the key is copied into the list below; a later change to this variable would not
  // reach the table.
  battery_name.aliases = {"battery"};
  Key<C> ups_name =
      text_key<C>("ups_name", &C::ups_name, "# ups_name = myups",
                  {"# UPS name for NUT ('upsc <name>'). May include @host for remote NUT.",
                   "# Run 'upsc -l' to list known UPS names."});
  ups_name.aliases = {"ups"};
  t.keys = common_keys<C>({
      .first = {choice_key<C, SourceMode>(
                    "source", &C::source, parse_source_mode,
                    [](const SourceMode& m) { return std::string(source_mode_name(m)); },
                    SourceMode::automatic, "# source = auto",
                    {"# Data source: auto, battery, ups",
                     "#   auto    \u2014 sysfs battery if present, else UPS if ups_name set",
                     "#   battery \u2014 Linux /sys/class/power_supply (laptops etc.)",
                     "#   ups     \u2014 Network UPS Tools (NUT) via 'upsc' command"}),
                battery_name, ups_name,
                unsigned_key<C>("interval", &C::interval, 1, kMaxInterval, 5,
                                {"# Update interval in seconds (minimum 1, default 5)"})},
      .left_click = {"# Click commands", "# Left click default: toggle detail popup"},
      .middle_click = {"# Middle click default: reload config"},
      .right_click = {},
  });

  // Worked out from the table as filled so far, so it has to stay after the keys.
  t.layout = layout_with_clicks_together(t);

  t.options = common_options_with_interval<C>(&C::interval);
  t.options.push_back(flag_option<C>("--bg", &C::background));
  t.options.push_back(name_option("--ups", &C::ups_name, SourceMode::ups));
  t.options.push_back(name_option("--battery", &C::battery_name, SourceMode::battery));
  t.options.push_back({"--source", true, [](C& c, std::string_view v) {
                         // An unknown word leaves the source unchanged, without a message.
                         if (auto mode = parse_source_mode(v)) c.source = *mode;
                       }});
  t.usage.assign(std::begin(kUsage), std::end(kUsage));
  t.no_path_status = 1;

  // The probe is moved into the first step, so nothing after this may use it.
  t.wizard = {
      ask_source_and_names(std::move(probe)),
      ask_interval<C>(&C::interval),
      ask_size<C>(),
      ask_font<C>(),
      ask_colors<C>("  Invalid color, keeping current"),
      ask_clicks<C>(" [none]"),
      ask_background<C>(),
  };
  return t;
}

const Table<C>& battery_settings() {
  // Built once, on the first call, and later calls return the same object. Building it does not
  // search for devices, as the two lambdas are only stored here.
  static const Table<C> table = make_battery_settings({
      .battery = []() -> std::optional<std::string> {
        // Passing nullopt asks for no particular battery. The last part of the folder's path, such
        // as BAT0, is the form battery_name takes.
        if (auto dir = find_battery(std::nullopt)) return dir->filename().string();
        return std::nullopt;
      },
      .ups = []() -> std::optional<std::string> {
        // Without upsc in the PATH there is no client to ask, so the listing is not attempted and
        // the wizard sees no UPS.
        if (!upsc_available(path_variable())) return std::nullopt;
        return first_listed_ups(UpsClient{});
      },
  });
  return table;
}

}  // namespace quor::battery
