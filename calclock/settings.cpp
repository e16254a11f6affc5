/*
 * Builds the one table that describes the clock's settings to the shared settings code. make_table
 * starts from the keys and options common to the dockapps, adds the clock's own, and lists the
 * wizard's questions in order. The helpers before it cover what needs code of its own: the offset
 * as key, option and question, and the time format question. Offsets go through parse_utc_offset
 * in all three places, so the file, the command line and the wizard take the same forms.
 */
#include "calclock/settings.hpp"

#include <algorithm>

#include "calclock/clock.hpp"
#include "runtime/log.hpp"

namespace quor::calclock {

namespace {

using settings::Table;
using C = CalClockConfig;

// Written by hand, not derived from the table: an option added in make_table needs its line here
// as well. The command line test compares the whole text with its own copy, so change both
// together.
constexpr std::string_view kUsage[] = {
    "quorCalClock - Calendar clock dockapp for the Fluxbox slit",
    "",
    "Usage: quorCalClock [OPTIONS]",
    "",
    "Options:",
    "  --12h                  Use 12-hour time format (default: 24-hour)",
    "  --seconds              Show seconds in time display",
    "  --short-month          Show abbreviated month name (default: full name)",
    "  --timezone OFFSET      Fixed UTC offset, e.g. +4, -5, +5:30 (default: local)",
    "  --label TEXT           Custom indicator beside the time (overrides timezone)",
    "  --size SIZE            Window size in pixels, 96-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --background           Run in background",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorCalClock/config)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --help                 Show this help message",
    "",
    "The font is a single file with no fallback; characters it lacks are",
    "drawn as boxes. Japanese/CJK text in the label needs a CJK-capable font,",
    "e.g. /usr/share/fonts/ja-ipafonts/ipagp.ttf",
    "  or /usr/share/fonts/droid/DroidSansFallback.ttf",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorCalClock/config",
};

// The parser and the printer have to stay inverses, or a written file would load back differently:
// 19800 is written as "+5:30" and read as 19800 again.
settings::Key<C> timezone_key() {
  return settings::optional_key<C, std::int32_t>(
      "timezone", &C::timezone, parse_utc_offset, offset_text, "# timezone =",
      {"# Fixed UTC offset, e.g. +4, -5, +5:30 (default: system local time).",
       "# When set, a compact indicator like (+4) is shown beside the time.",
       "# Note: a fixed offset does not follow daylight saving time."});
}

// --timezone: an invalid value is reported each time the command line is
// applied (start, every reload) and changes nothing.
settings::Option<C> timezone_option() {
  return settings::Option<C>{
      "--timezone", true, [](C& c, std::string_view v) {
        if (const auto offset = parse_utc_offset(v)) {
          c.timezone = *offset;
        } else {
          // Logged as an error so that the line shows even under --quiet, which the command line
          // test expects. The offset set before, for example by the file, stays in force.
          Logger("quorCalClock").error("invalid --timezone '{}' (use e.g. +4, -5, +5:30)", v);
        }
      }};
}

// "Time format (12h, 24h) [24h]: ": "12h" selects the 12-hour clock, any
// other answer the 24-hour one.
settings::WizardStep<C> ask_format() {
  return [](C& c, const settings::Terminal& t) {
    const auto answer =
        t.prompt_line(fmt::format("Time format (12h, 24h) [{}]: ", c.twelve_hour ? "12h" : "24h"));
    // An empty answer keeps the value shown in brackets. The comparison is exact, so "12H" selects
    // the 24-hour clock.
    if (!answer.empty()) c.twelve_hour = answer == "12h";
  };
}

// "local" in any letter case returns to the system zone.
settings::WizardStep<C> ask_timezone() {
  return [](C& c, const settings::Terminal& t) {
    const std::string current = c.timezone ? offset_text(*c.timezone) : "local";
    const auto answer = t.prompt_line(
        fmt::format("Timezone offset (e.g. +4, -5, +5:30; Enter for local) [{}]: ", current));
    if (answer.empty()) return;
    // Tested before the parser, which would refuse the word. An absent offset is what makes
    // shown_time use the system zone.
    if (equals_ascii_nocase(answer, "local")) {
      c.timezone.reset();
    } else if (const auto offset = parse_utc_offset(answer)) {
      c.timezone = *offset;
    } else {
      // The question is not asked again; the wizard goes on with its next step.
      t.say("  Invalid offset, keeping current");
    }
  };
}

Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorCalClock";
  // The format parser returns a value for any text, so a misspelt format is not rejected but read
  // as 24h. The strings starting with "#" are the lines a written file holds while a setting is at
  // its default, such as "# seconds = false".
  t.keys = common_keys<C>({
      .first = {choice_key<C, bool>(
                    "format", &C::twelve_hour,
                    [](std::string_view v) -> std::optional<bool> { return v == "12h"; },
                    [](const bool& twelve) { return std::string(twelve ? "12h" : "24h"); }, false,
                    "# format = 24h", {"# Time format: 12h or 24h"}),
                bool_key<C>("seconds", &C::seconds, "# seconds = false",
                            {"# Show seconds in time display"}),
                bool_key<C>("short_month", &C::short_month, "# short_month = false",
                            {"# Show abbreviated month name"}),
                timezone_key(),
                text_key<C>("label", &C::label, "# label =",
                            {"# Custom text shown beside the date (overrides the timezone "
                             "indicator)."})},
      .size = {"# Window size in pixels, 96 to 1024 (96 and 128 are the classic sizes)"},
      .min_size = kMinClockSize,
      .font = cjk_font_comments("the label"),
      .background_line = "# background = true",
  });

  t.options = common_options<C>();
  // The common options already hold a --size entry. Assigning to it replaces that entry in place,
  // so the clock's lower limit of 96 applies and no second --size appears.
  option_named(t.options, "--size") =
      unsigned_option<C>("--size", &C::size, kMinClockSize, kMaxSize);
  // These flags have no opposites: "--24h" is refused as unknown, so the command line cannot undo
  // a "format = 12h" in the file.
  t.options.push_back(flag_option<C>("--12h", &C::twelve_hour));
  t.options.push_back(flag_option<C>("--seconds", &C::seconds));
  t.options.push_back(flag_option<C>("--short-month", &C::short_month));
  t.options.push_back(timezone_option());
  t.options.push_back(text_option<C>("--label", &C::label));
  // Lets the unknown-option check pass over the word that belongs to an option with a value: in
  // "--timezone --odd --utc" the word "--odd" is the offset, and "--utc" is the one reported.
  t.skip_option_values = true;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The order here is the order of the questions, and piped answers are matched by position, so a
  // new step shifts all answers after it. The limits in the size prompt are plain text and have to
  // follow kMinClockSize and kMaxSize.
  t.wizard = {
      ask_format(),
      ask_yes_no<C>("Show seconds? [{}]: ", &C::seconds),
      ask_yes_no<C>("Short month name? [{}]: ", &C::short_month),
      ask_timezone(),
      ask_text<C>("Custom indicator label (Enter for none/auto){}: ", &C::label),
      ask_unsigned<C>("Window size (96-1024) [{}]: ", &C::size, kMinClockSize, kMaxSize),
      ask_font<C>(),
      ask_colors<C>(),
      ask_clicks<C>(),
      ask_background<C>(),
  };
  return t;
}

}  // namespace

// Handed out as a const reference because the start and the reload hook in main both work from
// this table.
const settings::Table<CalClockConfig>& calclock_settings() {
  return settings::made_once<make_table>();
}

}  // namespace quor::calclock
