/*
 * Describes quorTimer's configuration as one table: the keys of the file, the command-line
 * options, the layout of the written file, the help text and the wizard's questions.
 * make_timer_settings starts from the shared keys and options, replaces some of them by name and
 * adds the timer's own. The small functions before it each build one entry, mostly as lambdas that
 * change a TimerConfig passed to them later. timer_settings keeps the single built table that
 * start-up and reload both use.
 */
#include "timer/settings.hpp"

#include <system_error>

#include "timer/sound.hpp"

namespace quor::timer {

namespace {

using settings::Key;
using settings::Table;
using C = TimerConfig;

// The limits and defaults are written out here as plain text, so a change to kMinSize, kMaxSize or
// a default must be repeated by hand, as in the wizard's size question.
constexpr std::string_view kUsage[] = {
    "quorTimer - countdown/alarm timer dockapp for the Fluxbox slit",
    "",
    "Usage: quorTimer [OPTIONS]",
    "",
    "Options:",
    "  --size SIZE            Window size in pixels, 64-1024 (default 96)",
    "  --font PATH            Path to a TTF/OTF font file",
    "  --importance LEVEL     Default importance: low, normal, critical",
    "  --sound PATH           Audio file for the current importance level",
    "  --player CMD           Audio player command (auto-detected otherwise)",
    "  --theme THEME          Color theme (e.g. zenburn)",
    "  --dock N               Open in slit N under Ostrel (ignored elsewhere)",
    "  --background           Run in background",
    "  --write-config [PATH]  Write annotated config file and exit",
    "  --configure            Interactive configuration wizard",
    "  --config PATH          Load config from PATH (default:",
    "                         $XDG_CONFIG_HOME/quorTimer/config)",
    "  --verbose              Show extra informational messages",
    "  --quiet                Suppress all non-error output",
    "  --help                 Show this help message",
    "",
    "Dock window (when running):",
    "  Left click (idle)        Open the set-timer popup",
    "  Left click (running)     Pause / resume the timer",
    "  Left click (alerting)    Open the alert popup",
    "  Middle click (idle)      Reload config (unless middle_click is set)",
    "  Middle click (running)   Cancel the current timer",
    "  Right click              Quick-restart last timer, else open setup",
    "",
    "Config: ${XDG_CONFIG_HOME:-~/.config}/quorTimer/config",
    "Sounds: ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/  (put .ogg/.mp3/.wav files here)",
};

// Returns a reference, so the caller assigns straight into the config. Normal shares the final
// return, which also gives every other value a slot.
std::optional<std::string>& audio_slot(C& c, Importance level) {
  switch (level) {
    case Importance::Low:
      return c.low_audio;
    case Importance::Critical:
      return c.critical_audio;
    case Importance::Normal:
      break;
  }
  return c.default_audio;
}

// A click command: a value sets it, an empty value clears one set earlier.
Key<C> click_key(int button) {
  Key<C> k = settings::click_key<C>(button, {});
  const auto field = settings::click_field<C>(button);
  // Only the loading is replaced; the rest of the shared key stays. `field` is captured by value
  // because the lambda outlives this call.
  k.load = [field](C& c, std::string_view v) {
    if (v.empty())
      field(c).reset();
    else
      field(c) = std::string(v);
    return true;
  };
  return k;
}

// `background`: the usual yes and no words in any letter case; others are
// passed over.
Key<C> background_key() {
  Key<C> k = settings::bool_key<C>("background", &C::background, "# background = false", {});
  k.load = [](C& c, std::string_view v) {
    for (std::string_view yes : {"1", "y", "on", "yes", "true"})
      if (equals_ascii_nocase(v, yes)) return c.background = true;
    // The result says whether the word was understood, not what it set: "No" stores false and
    // returns true, hence the negation. "maybe" returns false and leaves the field alone.
    for (std::string_view no : {"0", "n", "no", "off", "false"})
      if (equals_ascii_nocase(v, no)) return !(c.background = false);
    return false;
  };
  return k;
}

Key<C> importance_key() {
  return settings::choice_key<C, Importance>(
      "importance", &C::importance, parse_importance,
      [](const Importance& level) { return std::string(importance_word(level)); },
      Importance::Normal, "# importance = normal", {});
}

// --sound PATH: the slot of the level in force at that point of the
// command line (the overrides are applied in order).
settings::Option<C> sound_option() {
  // `--importance low --sound a.ogg` fills low_audio, while `--sound a.ogg --importance low` fills
  // the slot of whichever level held before.
  return {"--sound", true,
          [](C& c, std::string_view v) { audio_slot(c, c.importance) = expand_tilde(v); }};
}

settings::WizardStep<C> ask_theme() {
  return [](C& c, const settings::Terminal& t) {
    const auto answer = t.prompt_line(
        fmt::format("Color theme (e.g. zenburn) [{}]: ", c.theme ? *c.theme : "none"));
    // Enter keeps the current theme; only the word "none" removes it, and the colors then stay as
    // they are.
    if (answer.empty()) return;
    if (answer == "none") {
      c.theme.reset();
      return;
    }
    // The theme's two colors are set at once. The color question follows this one in the wizard,
    // so it starts from them and its answers come last.
    if (is_zenburn(answer)) {
      c.color = kZenburnColor;
      c.dim_color = kZenburnDimColor;
    }
    c.theme = answer;
  };
}

settings::WizardStep<C> ask_importance() {
  return [](C& c, const settings::Terminal& t) {
    const auto answer = t.prompt_line(fmt::format("Default importance (low/normal/critical) [{}]: ",
                                                  importance_word(c.importance)));
    // An answer that parse_importance rejects leaves the level unchanged.
    if (auto level = parse_importance(answer)) c.importance = *level;
  };
}

settings::WizardStep<C> ask_player(std::function<std::optional<std::string>()> detect) {
  // `detect` is copied into the step, which runs long after this function has returned.
  return [detect](C& c, const settings::Terminal& t) {
    std::string hint = " [none found]";
    // A configured player is shown as it is, without a search. Otherwise the detector runs, and an
    // empty function counts as nothing found.
    if (c.player) {
      hint = " [" + *c.player + "]";
    } else if (auto found = detect ? detect() : std::nullopt) {
      hint = " [auto: " + *found + "]";
    }
    auto answer = t.prompt_line(fmt::format("Audio player{}: ", hint));
    // Enter stores nothing, not even the detected player shown in the hint, so with no player
    // configured the search happens again when a timer ends.
    if (!answer.empty()) c.player = std::move(answer);
  };
}

void make_sounds_dir() {
  if (const auto dir = timer_config_dir()) {
    // With an error_code, a directory that can't be made raises no filesystem exception and the
    // failure is dropped; the config file has been written by then. An existing directory is no
    // error.
    std::error_code ignored;
    std::filesystem::create_directories(*dir / "sounds", ignored);
  }
}

}  // namespace

// XDG_CONFIG_HOME wins, but an empty one counts as unset. With /cfg the result is /cfg/quorTimer;
// with only a home of /home/u it is /home/u/.config/quorTimer. With neither there is no directory,
// and callers must handle that.
std::optional<std::filesystem::path> timer_config_dir(const PathEnv& env) {
  if (env.xdg_config_home && !env.xdg_config_home->empty())
    return std::filesystem::path(*env.xdg_config_home) / "quorTimer";
  if (env.home) return std::filesystem::path(*env.home) / ".config" / "quorTimer";
  return std::nullopt;
}

// The detector is a parameter, so the table can be built with another one. Inside this function
// detect_player means that parameter, not the free function of the same name.
settings::Table<TimerConfig> make_timer_settings(
    std::function<std::optional<std::string>()> detect_player) {
  using namespace settings;
  Table<C> t;
  t.program = "quorTimer";
  t.keys = common_keys<C>({
      .with_comments = false,
      .after_colors =
          {
              importance_key(),
              path_key<C>("low_audio", &C::low_audio,
                          "# low_audio = ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/low.ogg",
                          {}),
              path_key<C>(
                  "default_audio", &C::default_audio,
                  "# default_audio = ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/default.ogg",
                  {}),
              path_key<C>(
                  "critical_audio", &C::critical_audio,
                  "# critical_audio = ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/critical.ogg",
                  {}),
              unsigned_key<C>("critical_loop_count", &C::critical_loop_count, 1, kMaxLoopCount, 3,
                              {}),
              text_key<C>("player", &C::player, "# player =", {}),
          },
  });
  // The common keys with this program's own rules: "~/" in the font path,
  // click keys cleared by an empty value, the yes and no words of background.
  for (auto& key : t.keys) {
    // Entries are replaced in place, which keeps their order in the table. A name that matches no
    // shared key is passed over silently, so renaming a shared key would quietly bring back its
    // usual rules.
    if (key.name == "font")
      key = path_key<C>("font", field<C>(&DockConfig::font), "# font = /path/to/font.ttf", {});
    else if (key.name == "left_click")
      key = click_key(1);
    else if (key.name == "middle_click")
      key = click_key(2);
    else if (key.name == "right_click")
      key = click_key(3);
    else if (key.name == "background")
      key = background_key();
  }

  // Holds `t` by reference, so it is for use within this function only.
  auto line = [&t](std::string_view name) { return key_line(t, name); };
  auto note = [](std::string text) { return comment<C>(std::move(text)); };
  // The written file from top to bottom. Keys are looked up by name, so each name here must match
  // one in t.keys, and a new key needs its own line and note to appear in the layout.
  t.layout = {
      note("# quorTimer configuration"),
      note("# See: quorTimer --help"),
      blank<C>(),
      note("# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)"),
      line("size"),
      note("# Color theme: zenburn"),
      line("theme"),
      note("# Font file path (leave commented for fontconfig auto-detect)"),
      line("font"),
      note("# Main color (R, G, B)"),
      line("color"),
      note("# Dim color (R, G, B)"),
      line("dim_color"),
      note("# Default importance: low, normal, critical"),
      line("importance"),
      note("# Audio files for each importance level"),
      note("# Drop sounds in ${XDG_CONFIG_HOME:-~/.config}/quorTimer/sounds/ and they will be "
           "auto-picked:"),
      note("#   low.{ogg,mp3,wav}, default.{ogg,mp3,wav}, critical.{ogg,mp3,wav}"),
      note("# Or specify explicit paths here:"),
      line("low_audio"),
      line("default_audio"),
      line("critical_audio"),
      note("# Number of loop repetitions for critical sounds"),
      line("critical_loop_count"),
      note("# Audio player (auto-detected: mpv, ffplay, paplay, aplay, play)"),
      note("# May include args or a {} placeholder for the file path:"),
      note("#   player = mpv"),
      note("#   player = ffplay -nodisp -autoexit {}"),
      line("player"),
      note("# Click command overrides (empty = default dock-app behavior)"),
      line("left_click"),
      line("middle_click"),
      line("right_click"),
      note("# Run in background (fork)"),
      line("background"),
      note("# Show extra informational messages"),
      line("verbose"),
      note("# Suppress all non-error output"),
      line("quiet"),
  };

  t.options = common_options<C>();
  // Replaces the shared action so that "~/" is expanded here just as it is for the font key in the
  // file.
  option_named(t.options, "--font").apply = [](C& c, std::string_view v) {
    c.font = expand_tilde(v);
  };
  // Its path is optional and read by the writing step; an option after it is
  // applied as usual.
  option_named(t.options, "--write-config").takes_value = false;
  // An unknown word is ignored and the earlier level stays, so a --sound after it goes to that
  // earlier level's slot.
  t.options.push_back({"--importance", true, [](C& c, std::string_view v) {
                         if (auto level = parse_importance(v)) c.importance = *level;
                       }});
  t.options.push_back(sound_option());
  t.options.push_back(text_option<C>("--player", &C::player));
  t.skip_override_values = true;
  t.expand_write_target = true;
  t.after_write = make_sounds_dir;
  t.no_path_status = 1;

  t.usage.assign(std::begin(kUsage), std::end(kUsage));

  // The questions in the order they are asked. ask_theme has to stay before ask_colors, or
  // choosing zenburn would overwrite colors just typed.
  t.wizard = {
      ask_unsigned<C>("Window size (64-1024) [{}]: ", field<C>(&DockConfig::size), kMinSize,
                      kMaxSize, ""),
      ask_font<C>("Font path (Enter for auto){}: "),
      ask_theme(),
      ask_colors<C>(""),
      ask_importance(),
      ask_player(std::move(detect_player)),
      ask_background<C>("Run in background? [{}]: "),
  };
  return t;
}

const settings::Table<TimerConfig>& timer_settings() {
  // Built at the first call and kept until the program ends, so the reference stays valid for the
  // reload hook. The lambda puts off the search for a player until the wizard asks about it.
  static const Table<C> table = make_timer_settings([] { return detect_player(); });
  return table;
}

}  // namespace quor::timer
