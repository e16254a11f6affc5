// quorVolume's settings table: the loader's bounds and word rules, the
// command-line overrides (with the unknown back-end line), the annotated
// file byte for byte with each detected back-end and with none, a rewrite
// that keeps every setting, and the wizard with piped answers.
#include "volume/settings.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/tests/piped_terminal.hpp"

namespace quor::volume {
namespace {

using settings::parse;
using settings::render;

// Builds the probes a settings table asks about the machine, with fixed answers, so no test
// depends on the mixers, fonts or programs installed where it runs. An argument left empty means
// that probe finds nothing. The lambdas capture by value because the table keeps using them after
// this function has returned.
TemplateProbes probes(std::optional<std::string> backend, std::optional<std::string> font = {},
                      std::optional<std::string> gui = {}) {
  return {.backend = [backend](const VolumeConfig& c) -> std::optional<Mixer> {
            if (!backend) return std::nullopt;
            // The commands are built from the record being written, not from fixed text, so its
            // device, step and max show in the annotated lines: step 5 and max 100 give wpctl's
            // "5%+" and "-l 1.00". The casts lose nothing, since the loader keeps step at 50 or
            // less and max at 200 or less.
            return backend_commands(*backend, c.device, c.mic_device,
                                    static_cast<std::uint32_t>(c.step),
                                    static_cast<std::uint32_t>(c.max));
          },
          .font = [font] { return font; },
          .mixer_gui = [gui] { return gui; }};
}

// What --write-config writes for a record.
std::string written(const settings::Table<VolumeConfig>& table, VolumeConfig c) {
  // The hook gets the local copy, so whatever it changes in the record before rendering does not
  // reach the caller's.
  table.before_write(c);
  return render(table, c);
}

TEST(VolumeSettings, FileBoundsAndWords) {
  const auto table = make_volume_settings(probes({}));
  struct Case {
    std::string_view file;
    std::uint64_t step, max, interval;
  };
  // A value out of bounds or malformed is skipped and the last good one stays. In the first row
  // all five steps fail, leaving the default 5. In the fourth, max = 49 comes after a valid 200
  // and leaves 200, not the default 100. The third row sits on the limits, which are allowed, and
  // the last has more digits than 64 bits can hold and must not wrap into range.
  const Case cases[] = {
      {"step = 0\nstep = 51\nstep = -5\nstep = 5x\nstep = +\n", 5, 100, 1},
      {"step = +7\nmax = 250\ninterval = 0\n", 7, 100, 1},
      {"step = 50\nmax = 50\ninterval = 60\n", 50, 50, 60},
      {"max = 200\ninterval = 61\nmax = 49\n", 5, 200, 1},
      {"step = 99999999999999999999999\n", 5, 100, 1},
  };
  for (const auto& c : cases) {
    // The rows share the same expectations, so the trace names the file text that failed.
    SCOPED_TRACE(c.file);
    const auto config = parse(table, c.file);
    EXPECT_EQ(config.step, c.step);
    EXPECT_EQ(config.max, c.max);
    EXPECT_EQ(config.interval, c.interval);
  }

  // Word rules differ by setting: the theme name matches in any case, while "Auto" is no back-end
  // and "yes" is no boolean here. The color line follows the theme and replaces only the main
  // color, so the dim color is still the theme's. Text values keep their inner spaces and percent
  // signs, and an empty value leaves the command unset.
  auto c = parse(table,
                 "backend = Auto\nverbose = yes\ntheme = ZENBURN\ncolor = 1, 2, 3\n"
                 "device = Front Mic\nget_volume = echo 5%\nmic_button = true\n"
                 "set_volume =\nright_click = pavucontrol -t 3\n");
  EXPECT_FALSE(c.backend);
  EXPECT_FALSE(c.verbose);
  EXPECT_EQ(c.color, (Rgb{1, 2, 3}));
  EXPECT_EQ(c.dim_color, kZenburnDimColor);
  EXPECT_EQ(c.device, "Front Mic");
  EXPECT_EQ(c.get_volume, "echo 5%");
  EXPECT_FALSE(c.set_volume);
  EXPECT_TRUE(c.mic_button);
  EXPECT_EQ(c.clicks.right_click, "pavucontrol -t 3");
  EXPECT_TRUE(c.palette.zenburn);

  // The last valid line wins: amixer replaces auto, and the unknown alsa after it is ignored.
  c = parse(table, "backend = auto\nbackend = amixer\nbackend = alsa\n");
  EXPECT_EQ(c.backend, "amixer");
  c = parse(table, "backend = auto\n");
  // An explicit auto is stored as a word, distinct from the unset back-end that "Auto" left above.
  // That difference is what lets a rewrite keep the user's line live.
  EXPECT_EQ(c.backend, "auto");
  // A live backend line, auto included.
  EXPECT_NE(written(table, c).find("\nbackend = auto\n"), std::string::npos);
}

TEST(VolumeSettings, CommandLineOverrides) {
  const auto table = make_volume_settings(probes({}));
  auto c = parse(table, "color = 1, 2, 3\ndevice = Master\nstep = 7\n");
  // The first element is the program name. The list mixes good options with ones that must change
  // nothing: a step above 50, an empty device, an empty font, and a closing --device with no value
  // after it, which must not read past the end.
  const std::vector<std::string> args{
      "quorVolume", "--theme",      "zenburn", "--step", "99",   "--size",
      "128",        "--device",     "",        "--mic",  "--bg", "--backend",
      "pactl",      "--mic-device", "Mic 2",   "--font", "",     "--device"};
  settings::apply_overrides(table, c, args);
  EXPECT_EQ(c.color, kZenburnColor);  // the option wins over the file
  EXPECT_EQ(c.dim_color, kZenburnDimColor);
  EXPECT_EQ(c.step, 7u);  // 99 is out of bounds
  EXPECT_EQ(c.size, 128u);
  EXPECT_EQ(c.device, "Master");  // empty, and last without a value
  EXPECT_TRUE(c.mic_button);
  EXPECT_TRUE(c.background);
  EXPECT_EQ(c.backend, "pactl");
  EXPECT_EQ(c.mic_device, "Mic 2");
  EXPECT_FALSE(c.font);

  // An unknown back-end is said, also when quiet, and the setting kept.
  testing::internal::CaptureStderr();
  // Applied to the same record as before, so the pactl set by the first call is the value that has
  // to survive.
  settings::apply_overrides(table, c,
                            std::vector<std::string>{"quorVolume", "--quiet", "--backend", "alsa"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quorVolume: unknown backend 'alsa' (auto, wpctl, pactl, amixer)\n");
  EXPECT_EQ(c.backend, "pactl");
}

// The expected file is kept in three pieces around the parts that vary with the back-end. This one
// ends with a newline, so the backend line follows directly. Its font example is the path the
// probe returns, so it matches only when the test passes that same path.
constexpr std::string_view kHead = R"(# quorVolume configuration
# See: quorVolume --help

# Window size in pixels, 64 to 1024 (64, 96 and 128 are the classic sizes)
# size = 96

# Font file path (default: fontconfig monospace, then DejaVu/Liberation/Noto)
# font = /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf

# Color theme: zenburn
# theme =

# Main color (R, G, B)
# color = 0, 255, 0

# Dim color (R, G, B)
# dim_color = 0, 200, 0

# Mixer backend: auto (default), wpctl (PipeWire), pactl (PulseAudio /
# pipewire-pulse), or amixer (ALSA). auto takes the first one that answers.
)";

// Starts with a newline, which makes the blank line after the mic commands. The right_click
// example is the probed GUI, so this text holds only for a probe that finds pavucontrol.
constexpr std::string_view kTail = R"(
# Middle click command (default: reload config)
# middle_click =

# Right click command (default: open a mixer GUI — pavucontrol, pavucontrol-qt,
# qpwgraph or kmix, whichever is installed)
# right_click = pavucontrol

# Show extra diagnostic output
# verbose = false

# Suppress informational messages
# quiet = false

# Run in the background
# background = true
)";

// The backend line comes without a newline, but both command blocks must end with one: the text
// after each begins with a newline of its own to make the blank line.
std::string middle(std::string_view backend_line, std::string_view commands,
                   std::string_view mic_commands) {
  return std::string(backend_line) + R"(

# Sink / control the backend acts on. Defaults: @DEFAULT_AUDIO_SINK@ for
# wpctl, @DEFAULT_SINK@ for pactl, Master for amixer.
# device =

# Volume step in percent for the +/- buttons and the scroll wheel (1-50)
# step = 5

# Highest level the buttons and bar clicks will set, in percent (50-200).
# Above 100 the bar shows a tick at 100%.
# max = 100

# Seconds between mixer re-reads (1-60); picks up changes made elsewhere
# interval = 1

# Per-verb command overrides. Leave unset to use the detected backend.
# set_volume: {} is replaced by the target percent.
# get_volume: must print the level as NN% or 'Volume: 0.NN', plus [MUTED],
#             'Mute: yes' or [off] when muted.
)" + std::string(commands) +
         R"(
# Microphone mute button: adds a fourth button (between the speaker and -)
# that toggles the microphone; it lights up with a slash while muted.
# mic_button = false

# Source / capture control the mic button acts on. Defaults:
# @DEFAULT_AUDIO_SOURCE@ for wpctl, @DEFAULT_SOURCE@ for pactl, Capture for amixer.
# mic_device =

# Mic verb overrides. get_mic: must print [MUTED], 'Mute: yes' or [off] when
# the microphone is muted.
)" + std::string(mic_commands);
}

TEST(VolumeSettings, AnnotatedFileNamesWhatWasFound) {
  const std::string font = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";
  struct Case {
    std::optional<std::string> backend;
    std::string_view backend_line, commands, mic_commands;
  };
  // The expected commands follow from the default record: no device set, so each back-end's own
  // default names appear, with step 5 and max 100. Without a mixer the same keys are listed with
  // no value, so the user still sees what can be set.
  const Case cases[] = {
      {"wpctl", "# backend = auto   (currently detected: wpctl)",
       "# volume_up = wpctl set-volume -l 1.00 @DEFAULT_AUDIO_SINK@ 5%+\n"
       "# volume_down = wpctl set-volume @DEFAULT_AUDIO_SINK@ 5%-\n"
       "# set_volume = wpctl set-volume @DEFAULT_AUDIO_SINK@ {}%\n"
       "# mute_toggle = wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle\n"
       "# get_volume = wpctl get-volume @DEFAULT_AUDIO_SINK@\n",
       "# mic_mute_toggle = wpctl set-mute @DEFAULT_AUDIO_SOURCE@ toggle\n"
       "# get_mic = wpctl get-volume @DEFAULT_AUDIO_SOURCE@\n"},
      {"pactl", "# backend = auto   (currently detected: pactl)",
       "# volume_up = pactl set-sink-volume @DEFAULT_SINK@ +5%\n"
       "# volume_down = pactl set-sink-volume @DEFAULT_SINK@ -5%\n"
       "# set_volume = pactl set-sink-volume @DEFAULT_SINK@ {}%\n"
       "# mute_toggle = pactl set-sink-mute @DEFAULT_SINK@ toggle\n"
       "# get_volume = pactl get-sink-volume @DEFAULT_SINK@ ; pactl get-sink-mute @DEFAULT_SINK@\n",
       "# mic_mute_toggle = pactl set-source-mute @DEFAULT_SOURCE@ toggle\n"
       "# get_mic = pactl get-source-mute @DEFAULT_SOURCE@\n"},
      {"amixer", "# backend = auto   (currently detected: amixer)",
       "# volume_up = amixer -q set Master 5%+\n"
       "# volume_down = amixer -q set Master 5%-\n"
       "# set_volume = amixer -q set Master {}%\n"
       "# mute_toggle = amixer -q set Master toggle\n"
       "# get_volume = amixer get Master\n",
       "# mic_mute_toggle = amixer -q set Capture toggle\n"
       "# get_mic = amixer get Capture\n"},
      {std::nullopt, "# backend = auto   (no mixer detected right now)",
       "# volume_up =\n# volume_down =\n# set_volume =\n# mute_toggle =\n# get_volume =\n",
       "# mic_mute_toggle =\n# get_mic =\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.backend.value_or("none"));
    const auto table = make_volume_settings(probes(c.backend, font, "pavucontrol"));
    // Compares the whole file, so any change to the template's wording or spacing must be made in
    // the expected pieces too.
    EXPECT_EQ(written(table, VolumeConfig{}),
              std::string(kHead) + middle(c.backend_line, c.commands, c.mic_commands) +
                  std::string(kTail));
  }
  // Nothing found at all: the bare example lines.
  const auto bare = written(make_volume_settings(probes({})), VolumeConfig{});
  // The newline and # in the needle prove that the example is a commented line of its own, not a
  // live setting.
  EXPECT_NE(bare.find("\n# font = /path/to/font.ttf\n"), std::string::npos);
  EXPECT_NE(bare.find("\n# right_click =\n"), std::string::npos);
}

TEST(VolumeSettings, RewriteKeepsEverySetting) {
  // The probes find other things than the file names (wpctl against amixer, kmix against rc), so a
  // detected value written over a user's setting would show.
  const auto table = make_volume_settings(probes("wpctl", "/f.ttf", "kmix"));
  const std::string file =
      "size = 64\nfont = /my/font.ttf\ntheme = zenburn\ncolor = 1, 2, 3\ndim_color = 4, 5, 6\n"
      "backend = amixer\ndevice = Front Mic\nstep = 7\nmax = 150\ninterval = 3\n"
      "volume_up = u\nvolume_down = d\nset_volume = s {}\nmute_toggle = m\nget_volume = g\n"
      "mic_button = true\nmic_device = Capture 2\nmic_mute_toggle = mm\nget_mic = gm\n"
      "middle_click = mc\nright_click = rc\nverbose = true\nquiet = true\nbackground = true\n";
  const auto loaded = parse(table, file);
  const std::string text = written(table, loaded);
  const auto again = parse(table, text);
  // Comparing rendered text covers the settings without comparing records field by field. It
  // cannot notice a setting that render leaves out altogether, as that would be missing on both
  // sides; the lines searched for below cover that.
  EXPECT_EQ(render(table, again), render(table, loaded));
  for (std::string_view line :
       {"\nsize = 64\n", "\nfont = /my/font.ttf\n", "\nbackend = amixer\n", "\nset_volume = s {}\n",
        "\nmic_button = true\n", "\nright_click = rc\n", "\nbackground = true\n",
        "\ninterval = 3\n", "\nmic_device = Capture 2\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

TEST(VolumeSettings, WizardAnswers) {
  const auto table = make_volume_settings(probes({}));
  struct Case {
    std::string answers;
    std::string said;
    std::uint64_t size, step, max;
    std::optional<std::string> backend;
    bool mic, background;
  };
  // Answers go one per line in prompt order: size, main color, dim color, back-end, step, maximum,
  // mic button, background. An empty line keeps the current value. In the third row "1,2" fails
  // for want of a third part, and "YES" leaves the mic button off. In the last row auto clears the
  // back-end, where the file's loader stores the word.
  const Case cases[] = {
      {"\n\n\n\n\n\n\n\n", "", 96, 5, 100, "pactl", false, true},
      {"128\n1,2,3\n4, 5, 6\nwpctl\n+10\n150\nyes\nn\n", "", 128, 10, 150, "wpctl", true, false},
      {"abc\nred\n1,2\nALSA\n0\n250\nYES\nY\n",
       "  Invalid size, keeping 96\n  Invalid color, keeping current\n"
       "  Invalid color, keeping current\n  Unknown backend, keeping current\n"
       "  Invalid step, keeping 5\n  Invalid maximum, keeping 100\n",
       96, 5, 100, "pactl", false, true},
      {"63\n\n\nauto\n-\n+\n",
       "  Invalid size, keeping 96\n  Invalid step, keeping 5\n"
       "  Invalid maximum, keeping 100\n",
       96, 5, 100, std::nullopt, false, true},  // end of input keeps the rest
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answers);
    VolumeConfig config;
    // Both differ from the defaults, so a kept value can be told from one reset to its default.
    config.backend = "pactl";
    config.background = true;
    test::PipedTerminal t(c.answers);
    settings::run_configure_wizard(table, config, t.terminal);
    EXPECT_EQ(config.size, c.size);
    EXPECT_EQ(config.step, c.step);
    EXPECT_EQ(config.max, c.max);
    EXPECT_EQ(config.backend, c.backend);
    EXPECT_EQ(config.mic_button, c.mic);
    EXPECT_EQ(config.background, c.background);
    const std::string out = t.output();
    EXPECT_TRUE(
        out.starts_with("quorVolume: interactive configuration\n\n"
                        "Window size (64-1024) [96]: "))
        << out;
    // The messages follow the prompts on their lines.
    std::string messages;
    // Piped answers are not echoed, so a prompt and the complaint about its answer share a line,
    // as in "[96]:   Invalid size, keeping 96". Each line is cut from the complaint's first word
    // on. Prompts after the last newline are not looked at.
    std::size_t from = 0;
    for (std::size_t nl; (nl = out.find('\n', from)) != std::string::npos; from = nl + 1) {
      const std::string_view line(out.data() + from, nl - from);
      for (std::string_view word : {"  Invalid", "  Unknown"})
        if (const auto at = line.find(word); at != std::string_view::npos)
          messages += std::string(line.substr(at)) + "\n";
    }
    // Checks order and number as well as wording; for the first two rows it means no complaint at
    // all.
    EXPECT_EQ(messages, c.said);
  }
  // The prompts, in order, with the current values.
  VolumeConfig config;
  // With no input every read meets the end at once, yet the wizard still goes through all its
  // prompts and keeps the defaults.
  test::PipedTerminal t("");
  settings::run_configure_wizard(table, config, t.terminal);
  EXPECT_EQ(t.output(),
            "quorVolume: interactive configuration\n\n"
            "Window size (64-1024) [96]: Main color R,G,B [0, 255, 0]: "
            "Dim color R,G,B [0, 200, 0]: Mixer backend (auto, wpctl, pactl, amixer) [auto]: "
            "Volume step in percent (1-50) [5]: Maximum level in percent (50-200) [100]: "
            "Show a microphone mute button? (y/n) [n]: Run in background? (y/n) [n]: ");
}

TEST(VolumeSettings, MixerGuiProbe) {
  std::vector<std::string> probed;
  // Makes a lookup that finds one program only and notes each name it is asked for. It holds a
  // view of the name, which is fine for the string literals passed here.
  const auto finds = [&](std::string_view found) {
    return [&probed, found](std::string_view name) {
      probed.emplace_back(name);
      return name == found;
    };
  };
  // The last candidate is the one found, so the whole search order gets noted. The result is a
  // command to run, not just a name: this program needs the word sound to open the right panel.
  EXPECT_EQ(detect_mixer_gui(finds("gnome-control-center")), "gnome-control-center sound");
  EXPECT_EQ(probed, (std::vector<std::string>{"pavucontrol", "pavucontrol-qt", "qpwgraph", "kmix",
                                              "gnome-control-center"}));
  // The probe list keeps growing with these calls, so its contents are checked only after the
  // first.
  EXPECT_EQ(detect_mixer_gui(finds("qpwgraph")), "qpwgraph");
  EXPECT_EQ(detect_mixer_gui(finds("none")), std::nullopt);
}

}  // namespace
}  // namespace quor::volume
