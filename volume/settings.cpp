/*
 * Declares the program's settings as one table: config keys, command-line options, the layout of
 * the written config file, the help text and the wizard's prompts. The helpers above
 * make_volume_settings each build one entry as a closure over a VolumeConfig field, and these run
 * later, when a value is loaded, asked for or written. What is found on the machine, such as the
 * mixer and the font, reaches the written file through config.examples, which with_examples has to
 * fill before the layout runs. One table, built on first use by volume_settings, serves the whole
 * program.
 */
#include "volume/settings.hpp"

#include <array>
#include <vector>

#include <fmt/format.h>

#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "volume/setup.hpp"

namespace quor::volume {

namespace {

using settings::Key;
using settings::Lines;
using settings::Option;
using settings::Table;
using settings::TemplateItem;
using settings::Terminal;
using settings::WizardStep;
using C = VolumeConfig;

// An exact, lower-case match, shared by the option, the config key and the wizard so that the
// three accept the same names. A new back-end has to be added here as well as in backend_commands.
bool is_backend_word(std::string_view word) {
  return word == "auto" || word == "wpctl" || word == "pactl" || word == "amixer";
}

struct HelpRow {
  std::string_view left;
  std::string_view text;
};

// Kept by hand, apart from the options registered in make_volume_settings: a new option or a
// changed range needs its row edited too. A left part longer than 23 characters pushes its text
// out of the column.
constexpr HelpRow kOptionRows[] = {
    {"--size SIZE", "Window size in pixels, 64-1024 (default 96)"},
    {"--font PATH", "Font file (default: fontconfig monospace)"},
    {"--theme THEME", "Color theme (e.g. zenburn)"},
    {"--backend NAME", "Mixer: auto (default), wpctl, pactl, amixer"},
    {"--device NAME", "Sink / control name (default per backend)"},
    {"--step N", "Volume step in percent (default 5)"},
    {"--mic", "Add a microphone mute button (fourth row)"},
    {"--mic-device NAME", "Source / capture control for it (default per backend)"},
    {"--background, --bg", "Run in background"},
    {"--verbose", "Show extra diagnostic output"},
    {"--quiet", "Suppress informational messages"},
    {"--write-config [PATH]", "Write annotated config file and exit"},
    {"--configure", "Interactive configuration wizard"},
    {"--config PATH", "Load config from PATH (default:"},
    {"--dock N", "Open in slit N under Ostrel (ignored elsewhere)"},
    {"--help", "Show this help message"},
};

// The defaults and ranges repeat the numbers given to unsigned_key in make_volume_settings, and
// nothing compares the two.
constexpr HelpRow kKeyRows[] = {
    {"size = 96", "Window size (64-1024)"},
    {"font = /path/to/font.ttf", "Font file path"},
    {"color = 0, 255, 0", "Main color (R, G, B)"},
    {"dim_color = 0, 200, 0", "Dim color (R, G, B)"},
    {"theme = zenburn", "Color theme"},
    {"backend = auto", "auto | wpctl | pactl | amixer"},
    {"device = @DEFAULT_AUDIO_SINK@", "Sink / control name"},
    {"step = 5", "Step in percent (1-50)"},
    {"max = 100", "Highest level set by buttons (50-200)"},
    {"interval = 1", "Seconds between mixer re-reads (1-60)"},
    {"volume_up = command", "Override: raise volume"},
    {"volume_down = command", "Override: lower volume"},
    {"set_volume = command {}", "Override: set level ({} = percent)"},
    {"mute_toggle = command", "Override: toggle mute"},
    {"get_volume = command", "Override: print level (NN%) + mute marker"},
    {"mic_button = true", "Add a microphone mute button"},
    {"mic_device = @DEFAULT_SOURCE@", "Source / capture control for it"},
    {"mic_mute_toggle = command", "Override: toggle microphone mute"},
    {"get_mic = command", "Override: print mic mute marker"},
    {"middle_click = command", "Middle click command"},
    {"right_click = command", "Right click command"},
    {"verbose = true", "Show extra diagnostic output"},
    {"quiet = true", "Suppress informational messages"},
    {"background = true", "Run in background"},
};

const std::vector<std::string>& usage_lines() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<std::string> lines = [] {
    std::vector<std::string> l = {"quorVolume - System volume dockapp for the Fluxbox slit", "",
                                  "Usage: quorVolume [OPTIONS]", "", "Options:"};
    for (const auto& row : kOptionRows) {
      l.push_back(fmt::format("  {:<23}{}", row.left, row.text));
      // The row's own text picks the place of the second line, so this string has to match the
      // table exactly. The 25 blanks are the two leading spaces plus the column of 23.
      if (row.left == "--config PATH")
        l.push_back(fmt::format("{:<25}{}", "", "$XDG_CONFIG_HOME/quorVolume/config)"));
    }
    for (std::string_view s :
         {"", "Layout:", "  Level bar + percent (left)  |  [+] [mute] [-] (right)",
          "  With --mic / mic_button = true: [+] [mute] [mic] [-]",
          "  Click in the bar to set a level; scroll wheel anywhere to step.",
          "  Middle click reloads config; right click opens a mixer GUI.", "",
          "The mixer backend is auto-detected: wpctl (PipeWire), then pactl",
          "(PulseAudio / pipewire-pulse), then amixer (ALSA). Any verb can be",
          "overridden in the config. Restart after installing a new sound server.", "",
          "Config: ${XDG_CONFIG_HOME:-~/.config}/quorVolume/config", "", "Config options:"})
      l.emplace_back(s);
    // The rows are passed as arguments, not as the format, so the braces in "set_volume = command
    // {}" print as they are.
    for (const auto& row : kKeyRows) l.push_back(fmt::format("  {:<35}{}", row.left, row.text));
    return l;
  }();
  return lines;
}

// A text taken only when not empty (--font, --device, --mic-device).
Option<C> nonempty_option(std::string name, settings::Field<C, std::optional<std::string>> f) {
  // An empty value leaves the field alone: --device "" does not clear a device that was set
  // before.
  return {std::move(name), true, [f](C& c, std::string_view v) {
            if (!v.empty()) f(c) = std::string(v);
          }};
}

// An unknown name is said (also when quiet) and the setting kept.
Option<C> backend_option() {
  return {"--backend", true, [](C& c, std::string_view v) {
            // Here "auto" is stored as a word, while the wizard clears the field for it, so code
            // that reads backend meets both forms.
            if (is_backend_word(v))
              c.backend = std::string(v);
            else
              Logger{"quorVolume"}.error("unknown backend '{}' (auto, wpctl, pactl, amixer)", v);
          }};
}

Key<C> backend_key() {
  auto k = settings::text_key<C>("backend", &C::backend, "", {});
  // Puts a loader that checks the word in place of the one text_key made. A refused word returns
  // false and leaves the field as it was.
  k.load = [](C& c, std::string_view v) {
    if (!is_backend_word(v)) return false;
    c.backend = std::string(v);
    return true;
  };
  return k;
}

// For "volume_up" the third argument is "# volume_up =". The layout writes these keys through
// command_line instead, so that a detected command can stand there as the example.
Key<C> command_key(std::string name, std::optional<std::string> C::*field) {
  return settings::text_key<C>(name, field, "# " + name + " =", {});
}

// "key = value" when set, else "# key = example" with the mixer's command
// (a query list joined with " ; "), else "# key =".
using MixerPart = std::function<std::string(const Mixer&)>;
TemplateItem<C> command_line(std::string name, std::optional<std::string> C::*field,
                             MixerPart example) {
  // Captures by copy because the item is stored in the table and runs after this call has
  // returned. With pactl found and a step of 5, an unset volume_up gives "# volume_up = pactl
  // set-sink-volume @DEFAULT_SINK@ +5%".
  return [=](const C& c, Lines& out) {
    if (c.*field) {
      out.push_back(name + " = " + *(c.*field));
      return;
    }
    // Without a mixer, or with one that lacks this command, the text is empty and the bare
    // commented line is written.
    const std::string e = c.examples.mixer ? example(*c.examples.mixer) : std::string();
    out.push_back(e.empty() ? "# " + name + " =" : "# " + name + " = " + e);
  };
}

// The separator is the shell's own, so pactl's two queries become one line that still works when
// the user uncomments it, since a user's command runs through sh.
std::string join_queries(const std::vector<Command>& commands) {
  std::string out;
  for (const auto& command : commands) {
    if (!out.empty()) out += " ; ";
    out += command.line;
  }
  return out;
}

// "key = value" when set, else "# key = example" when there is one, else
// the bare commented line.
TemplateItem<C> detected_line(std::string name, settings::Field<C, std::optional<std::string>> f,
                              std::optional<std::string> TemplateExamples::*example,
                              std::string bare) {
  return [=](const C& c, Lines& out) {
    if (const auto& value = settings::detail::get(f, c)) {
      out.push_back(name + " = " + *value);
    } else if (const auto& e = c.examples.*example) {
      // The examples are looked up while the file is being written, not when the table is built,
      // so they can differ from one write to the next.
      out.push_back("# " + name + " = " + *e);
    } else {
      out.push_back(bare);
    }
  };
}

TemplateItem<C> backend_line() {
  return [](const C& c, Lines& out) {
    // A set value wins, even the word "auto". The remark about the detected mixer appears only on
    // a commented line, so it cannot be loaded as part of the value.
    if (c.backend)
      out.push_back("backend = " + *c.backend);
    else if (c.examples.mixer)
      out.push_back("# backend = auto   (currently detected: " + c.examples.mixer->name + ")");
    else
      out.push_back("# backend = auto   (no mixer detected right now)");
  };
}

// A number prompt: an answer that is not a number within [min, max] prints
// `invalid` (with the current value) and keeps it.
WizardStep<C> ask_number(std::string prompt, std::uint64_t C::*field, std::uint64_t min,
                         std::uint64_t max, std::string invalid) {
  // The strings arrive at run time, hence fmt::runtime. Each may hold one "{}" for the current
  // value; a second would make fmt throw. &DockConfig::size fits the field parameter because
  // VolumeConfig derives from DockConfig.
  return [=](C& c, const Terminal& t) {
    const auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), c.*field));
    // Enter alone keeps the value and prints no message.
    if (answer.empty()) return;
    const auto n = parse_unsigned(answer);
    // Both ends are allowed: for 1 to 50, the answer 50 is taken, while 51 or "abc" prints the
    // message and changes nothing.
    if (n && *n >= min && *n <= max)
      c.*field = *n;
    else
      t.say(fmt::format(fmt::runtime(invalid), c.*field));
  };
}

WizardStep<C> ask_backend() {
  return [](C& c, const Terminal& t) {
    const auto answer = t.prompt_line(fmt::format(
        "Mixer backend (auto, wpctl, pactl, amixer) [{}]: ", c.backend.value_or("auto")));
    if (answer.empty()) return;
    // Has to come before is_backend_word, which accepts "auto" too. Clearing the field makes
    // backend_line write the commented line with the detected name instead of a live setting.
    if (answer == "auto")
      c.backend.reset();
    else if (is_backend_word(answer))
      c.backend = answer;
    else
      t.say("  Unknown backend, keeping current");
  };
}

// "(y/n) [y]": y, Y or yes sets the flag, any other answer clears it.
WizardStep<C> ask_flag(std::string prompt, settings::Field<C, bool> f) {
  return [=](C& c, const Terminal& t) {
    auto& flag = f(c);
    const auto answer = t.prompt_line(fmt::format(fmt::runtime(prompt), flag ? "y" : "n"));
    // Enter keeps the flag, so only a typed answer can clear it.
    if (answer.empty()) return;
    flag = answer == "y" || answer == "Y" || answer == "yes";
  };
}

}  // namespace

// Goes through kMixerGuis with found as the test. The result serves twice: as the right-click
// command when none is configured, and as the example in the written file.
std::optional<std::string> detect_mixer_gui(const ProbeFn& found) {
  return find_first_command(kMixerGuis, found);
}

// Only closures are made here. The font, mixer and GUI lookups wait until a caller invokes them,
// so building the table looks nothing up.
TemplateProbes real_template_probes() {
  return {.backend = [](const C& c) { return choose_backend(c); },
          .font = [] { return fc_match_first(kMonospaceQuery); },
          .mixer_gui = [] { return detect_mixer_gui(); }};
}

// Works on its own copy, so the caller's config is unchanged unless it is assigned back. The
// back-end probe is not used here, as the mixer comes from the caller: the middle click passes the
// one in use, before_write a newly chosen one. A missing probe leaves its example empty.
VolumeConfig with_examples(VolumeConfig config, std::optional<Mixer> mixer,
                           const TemplateProbes& probes) {
  config.examples.mixer = std::move(mixer);
  config.examples.font = probes.font ? probes.font() : std::nullopt;
  config.examples.right_click = probes.mixer_gui ? probes.mixer_gui() : std::nullopt;
  return config;
}

// The order of the parts matters: key_line is handed the table for the layout, so the keys are
// filled first, and the common options have to be in place before --font among them is replaced.
Table<C> make_volume_settings(TemplateProbes probes) {
  using namespace settings;
  Table<C> t;
  t.program = "quorVolume";
  // The layout below writes every comment; a left_click line is loaded
  // like any other but has nothing to do (button 1 works the face).
  t.keys = common_keys<C>({
      .with_comments = false,
      .after_colors =
          {
              backend_key(),
              text_key<C>("device", &C::device, "# device =", {}),
              unsigned_key<C>("step", &C::step, 1, 50, 5, {}),
              unsigned_key<C>("max", &C::max, 50, 200, 100, {}),
              unsigned_key<C>("interval", &C::interval, 1, 60, 1, {}),
              command_key("volume_up", &C::volume_up),
              command_key("volume_down", &C::volume_down),
              command_key("set_volume", &C::set_volume),
              command_key("mute_toggle", &C::mute_toggle),
              command_key("get_volume", &C::get_volume),
              bool_key<C>("mic_button", &C::mic_button, "# mic_button = false", {}),
              text_key<C>("mic_device", &C::mic_device, "# mic_device =", {}),
              command_key("mic_mute_toggle", &C::mic_mute_toggle),
              command_key("get_mic", &C::get_mic),
          },
      .background_line = "# background = true",
  });

  const auto line = [&t](std::string_view name) { return key_line(t, name); };
  const auto text = [](std::string s) { return comment<C>(std::move(s)); };
  t.layout = {
      text("# quorVolume configuration"),
      text("# See: quorVolume --help"),
      blank<C>(),
      text("# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)"),
      line("size"),
      blank<C>(),
      text("# Font file path (default: fontconfig monospace, then DejaVu/Liberation/Noto)"),
      detected_line("font", field<C>(&DockConfig::font), &TemplateExamples::font,
                    "# font = /path/to/font.ttf"),
      blank<C>(),
      text("# Color theme: zenburn"),
      line("theme"),
      blank<C>(),
      text("# Main color (R, G, B)"),
      line("color"),
      blank<C>(),
      text("# Dim color (R, G, B)"),
      line("dim_color"),
      blank<C>(),
      text("# Mixer backend: auto (default), wpctl (PipeWire), pactl (PulseAudio /"),
      text("# pipewire-pulse), or amixer (ALSA). auto takes the first one that answers."),
      backend_line(),
      blank<C>(),
      text("# Sink / control the backend acts on. Defaults: @DEFAULT_AUDIO_SINK@ for"),
      text("# wpctl, @DEFAULT_SINK@ for pactl, Master for amixer."),
      line("device"),
      blank<C>(),
      text("# Volume step in percent for the +/- buttons and the scroll wheel (1-50)"),
      line("step"),
      blank<C>(),
      text("# Highest level the buttons and bar clicks will set, in percent (50-200)."),
      text("# Above 100 the bar shows a tick at 100%."),
      line("max"),
      blank<C>(),
      text("# Seconds between mixer re-reads (1-60); picks up changes made elsewhere"),
      line("interval"),
      blank<C>(),
      text("# Per-verb command overrides. Leave unset to use the detected backend."),
      text("# set_volume: {} is replaced by the target percent."),
      text("# get_volume: must print the level as NN% or 'Volume: 0.NN', plus [MUTED],"),
      text("#             'Mute: yes' or [off] when muted."),
      command_line("volume_up", &C::volume_up, [](const Mixer& m) { return m.volume_up.line; }),
      command_line("volume_down", &C::volume_down,
                   [](const Mixer& m) { return m.volume_down.line; }),
      command_line("set_volume", &C::set_volume, [](const Mixer& m) { return m.set_volume.line; }),
      command_line("mute_toggle", &C::mute_toggle,
                   [](const Mixer& m) { return m.mute_toggle.line; }),
      command_line("get_volume", &C::get_volume,
                   [](const Mixer& m) { return join_queries(m.get_volume); }),
      blank<C>(),
      text("# Microphone mute button: adds a fourth button (between the speaker and -)"),
      text("# that toggles the microphone; it lights up with a slash while muted."),
      [](const C& c, Lines& out) {
        // Only true is written as a live line; false goes back to the commented form.
        out.push_back(c.mic_button ? "mic_button = true" : "# mic_button = false");
      },
      blank<C>(),
      text("# Source / capture control the mic button acts on. Defaults:"),
      text("# @DEFAULT_AUDIO_SOURCE@ for wpctl, @DEFAULT_SOURCE@ for pactl, Capture for amixer."),
      line("mic_device"),
      blank<C>(),
      text("# Mic verb overrides. get_mic: must print [MUTED], 'Mute: yes' or [off] when"),
      text("# the microphone is muted."),
      command_line("mic_mute_toggle", &C::mic_mute_toggle,
                   [](const Mixer& m) { return m.mic_mute_toggle.line; }),
      command_line("get_mic", &C::get_mic, [](const Mixer& m) { return join_queries(m.get_mic); }),
      blank<C>(),
      text("# Middle click command (default: reload config)"),
      line("middle_click"),
      blank<C>(),
      text("# Right click command (default: open a mixer GUI — pavucontrol, pavucontrol-qt,"),
      text("# qpwgraph or kmix, whichever is installed)"),
      detected_line("right_click", click_field<C>(3), &TemplateExamples::right_click,
                    "# right_click ="),
      blank<C>(),
      text("# Show extra diagnostic output"),
      line("verbose"),
      blank<C>(),
      text("# Suppress informational messages"),
      line("quiet"),
      blank<C>(),
      text("# Run in the background"),
      line("background"),
  };

  t.options = common_options<C>();
  // Replaces the common --font entry with one that ignores an empty value, so --font "" keeps the
  // font already set.
  option_named(t.options, "--font") = nonempty_option("--font", field<C>(&DockConfig::font));
  // A second spelling that sets the same field as --background.
  t.options.push_back(flag_option<C>("--bg", field<C>(&DockConfig::background)));
  t.options.push_back(flag_option<C>("--mic", field<C>(&C::mic_button)));
  // The same limits stand in the key, the wizard prompt and the help rows. Change them together,
  // or the command line and the config file accept different steps.
  t.options.push_back(unsigned_option<C>("--step", field<C>(&C::step), 1, 50));
  t.options.push_back(nonempty_option("--device", field<C>(&C::device)));
  t.options.push_back(backend_option());
  t.options.push_back(nonempty_option("--mic-device", field<C>(&C::mic_device)));
  t.skip_option_values = true;
  t.no_path_status = 1;
  for (const auto& l : usage_lines()) t.usage.push_back(l);

  // Asks for only part of the settings: the devices, the interval and the command overrides get no
  // prompt here. The ranges in the prompt texts repeat the limits passed beside them.
  t.wizard = {
      ask_number("Window size (64-1024) [{}]: ", &DockConfig::size, kMinSize, kMaxSize,
                 "  Invalid size, keeping {}"),
      ask_colors<C>(),
      ask_backend(),
      ask_number("Volume step in percent (1-50) [{}]: ", &C::step, 1, 50,
                 "  Invalid step, keeping {}"),
      ask_number("Maximum level in percent (50-200) [{}]: ", &C::max, 50, 200,
                 "  Invalid maximum, keeping {}"),
      ask_flag("Show a microphone mute button? (y/n) [{}]: ", field<C>(&C::mic_button)),
      ask_flag("Run in background? (y/n) [{}]: ", field<C>(&DockConfig::background)),
  };
  // --write-config and --configure name the back-end found now.
  t.before_write = [probes](C& c) {
    // The probe gets c itself, so the back-end is chosen by the settings about to be written.
    // probes is captured by value because the table outlives the parameter. Without a back-end
    // probe the file shows no example commands.
    c = with_examples(c, probes.backend ? probes.backend(c) : std::nullopt, probes);
  };
  return t;
}

const Table<C>& volume_settings() {
  // Initialised once, on the first call. The run loop keeps a reference to this table for its
  // start, its reloads and the writing of a missing config file.
  static const Table<C> table = make_volume_settings(real_template_probes());
  return table;
}

}  // namespace quor::volume
