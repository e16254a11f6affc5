// quorVolume's mixer: the level and mute parsing of the three mixers'
// answers and of odd text, the built-in command lines with their quoting,
// the template fill, choosing and setting up a back-end with a scripted
// query, and the change rules (steps, bar levels, keys) with a recorder.
#include "volume/mixer.hpp"

#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "runtime/files.hpp"
#include "runtime/log.hpp"
#include "tests/harness/temp_home.hpp"
#include "volume/controls.hpp"
#include "volume/setup.hpp"

namespace quor::volume {
namespace {

TEST(VolumeMixer, LevelAndMuteFromText) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> level;
    bool muted;
  };
  const Case cases[] = {
      {"Volume: 0.45\n", 45, false},
      {"Volume: 0.45 [MUTED]\n", 45, true},
      {"Volume: 1.50\n", 150, false},
      {"Volume: 12.5\n", 999, false},
      {"Volume: 0.005\n", 1, false},  // 0.5 rounds away from zero
      {"Volume: +0.3\n", 30, false},
      {"Volume: -0.3\n", std::nullopt, false},
      {"Volume: inf\n", std::nullopt, false},
      {"Volume: nan\n", std::nullopt, false},
      {"Volume: loud 0.5\n", std::nullopt, false},
      {"Volume:\xC2\xA0"
       "0.25\n",
       25, false},  // no-break space is white space
      {"Volume: 0.5x\n", std::nullopt, false},
      {"Volume: Volume: 0.5\n", std::nullopt, false},  // only up to the second Volume:
      {"Volume:\n", std::nullopt, false},
      // amixer: the first channel, [off] on any channel
      {"  Front Left: Playback 26214 [40%] [on]\n  Front Right: Playback 39321 [60%] [off]\n", 40,
       true},
      // pactl's two answers joined
      {"Volume: front-left: 26214 /  40% / -23.88 dB,   front-right: 26214 /  40% / -23.88 dB\n"
       "        balance 0.00\n\nMute: yes\n\n",
       40, true},
      {"Mute: no\n", std::nullopt, false},
      // a '%' after a non-digit, and digits past 32 bits, are passed over
      {"[%] 99999999999% then 7%", 7, false},
      {"x 4294967295%", 4294967295u, false},
      {"both 20% and Volume: 0.9", 20, false},
      {"[muted] MUTE: YES [Off]", std::nullopt, false},  // markers are exact
      {"", std::nullopt, false},
      {"\xFF\xFE 5\xEF\xBF\xBD% [off]", std::nullopt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_level(c.text), c.level);
    EXPECT_EQ(has_mute_marker(c.text), c.muted);
  }
  // Megabytes of noise give nothing, fast.
  const std::string noise(4 << 20, '%');
  EXPECT_EQ(parse_level(noise), std::nullopt);
}

// The built-in commands as the template shows them, and the same words run
// without a shell.
TEST(VolumeMixer, BuiltInCommandLines) {
  const auto lines = [](const std::vector<Command>& commands) {
    std::vector<std::string> out;
    for (const auto& c : commands) out.push_back(c.line);
    return out;
  };
  const auto wpctl = backend_commands("wpctl", std::nullopt, std::nullopt, 5, 150);
  ASSERT_TRUE(wpctl);
  EXPECT_EQ(
      lines({wpctl->get_volume.front(), wpctl->volume_up, wpctl->volume_down, wpctl->set_volume,
             wpctl->mute_toggle, wpctl->get_mic.front(), wpctl->mic_mute_toggle}),
      (std::vector<std::string>{
          "wpctl get-volume @DEFAULT_AUDIO_SINK@",
          "wpctl set-volume -l 1.50 @DEFAULT_AUDIO_SINK@ 5%+",
          "wpctl set-volume @DEFAULT_AUDIO_SINK@ 5%-", "wpctl set-volume @DEFAULT_AUDIO_SINK@ {}%",
          "wpctl set-mute @DEFAULT_AUDIO_SINK@ toggle", "wpctl get-volume @DEFAULT_AUDIO_SOURCE@",
          "wpctl set-mute @DEFAULT_AUDIO_SOURCE@ toggle"}));
  EXPECT_EQ(wpctl->volume_up.argv, (std::vector<std::string>{"wpctl", "set-volume", "-l", "1.50",
                                                             "@DEFAULT_AUDIO_SINK@", "5%+"}));
  EXPECT_EQ(wpctl->get_volume.size(), 1u);
  EXPECT_EQ(wpctl->name, "wpctl");
  EXPECT_EQ(backend_commands("wpctl", {}, {}, 7, 100)->volume_up.line,
            "wpctl set-volume -l 1.00 @DEFAULT_AUDIO_SINK@ 7%+");

  const auto pactl = backend_commands("pactl", "alsa_output.x", "mic.1", 3, 100);
  EXPECT_EQ(lines(pactl->get_volume),
            (std::vector<std::string>{"pactl get-sink-volume alsa_output.x",
                                      "pactl get-sink-mute alsa_output.x"}));
  EXPECT_EQ(
      lines({pactl->volume_up, pactl->volume_down, pactl->set_volume, pactl->mute_toggle,
             pactl->get_mic.front(), pactl->mic_mute_toggle}),
      (std::vector<std::string>{
          "pactl set-sink-volume alsa_output.x +3%", "pactl set-sink-volume alsa_output.x -3%",
          "pactl set-sink-volume alsa_output.x {}%", "pactl set-sink-mute alsa_output.x toggle",
          "pactl get-source-mute mic.1", "pactl set-source-mute mic.1 toggle"}));

  // A control with a space, or shell text, stays one word: quoted in the
  // line, as it is in the argument vector.
  const auto amixer = backend_commands("amixer", "it's; rm x", "Front Mic", 5, 100);
  EXPECT_EQ(lines({amixer->get_volume.front(), amixer->volume_up, amixer->set_volume,
                   amixer->mute_toggle, amixer->get_mic.front(), amixer->mic_mute_toggle}),
            (std::vector<std::string>{
                "amixer get 'it'\\''s; rm x'", "amixer -q set 'it'\\''s; rm x' 5%+",
                "amixer -q set 'it'\\''s; rm x' {}%", "amixer -q set 'it'\\''s; rm x' toggle",
                "amixer get 'Front Mic'", "amixer -q set 'Front Mic' toggle"}));
  EXPECT_EQ(amixer->set_volume.argv,
            (std::vector<std::string>{"amixer", "-q", "set", "it's; rm x", "{}%"}));
  EXPECT_EQ(backend_commands("amixer", {}, {}, 5, 100)->get_mic.front().argv,
            (std::vector<std::string>{"amixer", "get", "Capture"}));
  EXPECT_FALSE(backend_commands("alsa", {}, {}, 5, 100));
  EXPECT_FALSE(backend_commands("WPCTL", {}, {}, 5, 100));
}

TEST(VolumeMixer, ShellWordsAndTemplates) {
  EXPECT_EQ(shell_word("@DEFAULT_AUDIO_SINK@"), "@DEFAULT_AUDIO_SINK@");
  EXPECT_EQ(shell_word("alsa_output.pci-0000_00_1f.3.analog-stereo"),
            "alsa_output.pci-0000_00_1f.3.analog-stereo");
  EXPECT_EQ(shell_word("hw:0,1+x=/y"), "hw:0,1+x=/y");
  EXPECT_EQ(shell_word("$(reboot)"), "'$(reboot)'");
  EXPECT_EQ(shell_word(""), "''");
  EXPECT_EQ(shell_word("'"), "''\\'''");

  EXPECT_EQ(fill_template("set {} and {}", "42"), "set 42 and 42");
  EXPECT_EQ(fill_template("{{}}", "7"), "{7}");
  EXPECT_EQ(fill_template("{}{}", "{}"), "{}{}");  // the value is not filled again
  EXPECT_EQ(fill_template("none", "1"), "none");
  EXPECT_EQ(fill_template(Command{.line = "set x {}%", .argv = {"set", "x", "{}%"}}, "40"),
            (Command{.line = "set x 40%", .argv = {"set", "x", "40%"}}));
}

// Answers by command line; anything not listed fails. Notes what ran.
struct ScriptedQuery {
  std::map<std::string, std::string> answers;
  std::vector<std::string> asked{};
  QueryFn fn() {
    return [this](const Command& command) -> std::optional<std::string> {
      asked.push_back(command.line);
      auto it = answers.find(command.line);
      if (it == answers.end()) return std::nullopt;
      return it->second;
    };
  }
  QueriesFn lists() {
    return [this](const std::vector<Command>& commands) { return run_queries(commands, fn()); };
  }
};

TEST(VolumeMixer, ReadingRunsTheQueriesInTurn) {
  Mixer pactl = *backend_commands("pactl", {}, {}, 5, 100);
  ScriptedQuery q{.answers = {{"pactl get-sink-volume @DEFAULT_SINK@", "Volume: 30% x"},
                              {"pactl get-sink-mute @DEFAULT_SINK@", "Mute: yes"},
                              {"pactl get-source-mute @DEFAULT_SOURCE@", "Mute: no"}}};
  EXPECT_EQ(read_mixer_state(pactl, true, q.lists()),
            (MixerState{.level = 30, .muted = true, .mic_muted = false}));
  EXPECT_EQ(read_mixer_state(pactl, false, q.lists()), (MixerState{.level = 30, .muted = true}));
  EXPECT_EQ(q.asked.size(), 5u);  // the mic only with the button

  // Either pactl query failing: no level, not muted; the mic is still read.
  q.answers.erase("pactl get-sink-mute @DEFAULT_SINK@");
  q.asked.clear();
  EXPECT_EQ(read_mixer_state(pactl, true, q.lists()), (MixerState{.mic_muted = false}));
  q.answers.clear();
  q.asked.clear();
  EXPECT_EQ(read_mixer_state(pactl, true, q.lists()), MixerState{});
  EXPECT_EQ(q.asked, (std::vector<std::string>{"pactl get-sink-volume @DEFAULT_SINK@",
                                               "pactl get-source-mute @DEFAULT_SOURCE@"}));
  // No mixer: nothing runs.
  EXPECT_EQ(read_mixer_state(std::nullopt, true, q.lists()), MixerState{});
  EXPECT_EQ(q.asked.size(), 2u);
  EXPECT_EQ(run_queries({}, q.fn()), std::nullopt);
}

// Real processes: the outputs joined in order, a built-in command's words
// reaching it unchanged, and any failure failing the reading, a query that
// chatters past its cap (`yes`) among them.
TEST(VolumeMixer, QueriesRunAsProcesses) {
  const Command built_in{.line = "unused", .argv = {"printf", "%s", "a 'b' $c"}};
  EXPECT_EQ(run_queries_at_once({shell_command("echo 30%"), built_in}), "30%\n\na 'b' $c\n");
  EXPECT_EQ(run_query(built_in), "a 'b' $c");
  struct Case {
    const char* what;
    std::vector<Command> commands;
  };
  const Case failing[] = {
      {"a status", {shell_command("echo 30%"), shell_command("echo x; exit 3")}},
      {"not installed", {Command{.line = "x", .argv = {"quor-no-such-mixer"}}}},
      {"chattering", {shell_command("yes 50%")}},
      {"none", {}},
  };
  for (const auto& c : failing) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(run_queries_at_once(c.commands), std::nullopt);
  }
}

TEST(VolumeMixer, ChoosingAndSettingUpTheBackEnd) {
  Logger log{"quorVolume"};
  log.set_quiet(true);
  VolumeConfig config;
  ScriptedQuery q{.answers = {{"amixer get Master", "[50%]"}}};
  // auto: the candidates in turn, pactl by its first query alone.
  EXPECT_EQ(choose_backend(config, q.fn())->name, "amixer");
  EXPECT_EQ(q.asked, (std::vector<std::string>{"wpctl get-volume @DEFAULT_AUDIO_SINK@",
                                               "pactl get-sink-volume @DEFAULT_SINK@",
                                               "amixer get Master"}));
  // The configured device in every probe.
  config.device = "Speaker";
  q.asked.clear();
  EXPECT_FALSE(choose_backend(config, q.fn()));
  EXPECT_EQ(q.asked.back(), "amixer get Speaker");
  // A named back-end runs nothing.
  config.backend = "pactl";
  q.asked.clear();
  EXPECT_EQ(choose_backend(config, q.fn())->name, "pactl");
  EXPECT_TRUE(q.asked.empty());

  // Overrides over the found back-end, the name kept.
  config = VolumeConfig{};
  config.get_volume = "my-query";
  config.mic_mute_toggle = "my-mic";
  const auto mixer = setup_mixer(config, log, q.fn());
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer->name, "amixer");
  // The user's own commands run through a shell, the back-end's without.
  EXPECT_EQ(mixer->get_volume, std::vector<Command>{shell_command("my-query")});
  EXPECT_EQ(mixer->mic_mute_toggle, shell_command("my-mic"));
  EXPECT_EQ(mixer->mute_toggle.argv,
            (std::vector<std::string>{"amixer", "-q", "set", "Master", "toggle"}));

  // Nothing answers: only the configured commands, named config; none at
  // all, no mixer.
  q.answers.clear();
  config = VolumeConfig{};
  config.volume_up = "up";
  config.volume_down = "down";
  EXPECT_EQ(setup_mixer(config, log, q.fn()), (Mixer{.volume_up = shell_command("up"),
                                                     .volume_down = shell_command("down"),
                                                     .name = "config"}));
  EXPECT_FALSE(setup_mixer(VolumeConfig{}, log, q.fn()));
}

// Notes each change's line, a level set outright marked "=".
struct Recorder {
  std::vector<std::string> ran;
  RunFn fn() {
    return [this](const Command& command, ChangeKind kind) {
      ran.push_back((kind == ChangeKind::level ? "=" : "") + command.line);
    };
  }
};

TEST(VolumeMixer, StepsAndBarLevels) {
  const Mixer wpctl = *backend_commands("wpctl", {}, {}, 5, 100);
  struct Case {
    std::optional<std::uint32_t> level;
    std::int32_t delta;
    std::uint32_t max;
    std::optional<std::uint32_t> kept;
    std::vector<std::string> ran;
  };
  const Case cases[] = {
      {100, 5, 100, 100, {}},  // at the top already: nothing runs
      {98, 5, 100, 100, {"=wpctl set-volume @DEFAULT_AUDIO_SINK@ 100%"}},
      {3, -5, 100, 0, {"=wpctl set-volume @DEFAULT_AUDIO_SINK@ 0%"}},
      {160, -5, 150, 150, {"=wpctl set-volume @DEFAULT_AUDIO_SINK@ 150%"}},
      {4294967295u, 5, 200, 200, {"=wpctl set-volume @DEFAULT_AUDIO_SINK@ 200%"}},
      {std::nullopt, 5, 100, std::nullopt, {"wpctl set-volume -l 1.00 @DEFAULT_AUDIO_SINK@ 5%+"}},
      {std::nullopt, -5, 100, std::nullopt, {"wpctl set-volume @DEFAULT_AUDIO_SINK@ 5%-"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.level.value_or(12345) << " " << c.delta);
    Recorder r;
    EXPECT_EQ(step_volume(wpctl, c.level, c.delta, c.max, r.fn()), c.kept);
    EXPECT_EQ(r.ran, c.ran);
  }

  // Without set_volume the up and down commands; empty ones run nothing.
  Recorder r;
  const Mixer config{
      .volume_up = shell_command("up"), .volume_down = shell_command("down"), .name = "config"};
  EXPECT_EQ(step_volume(config, 50, 5, 100, r.fn()), std::nullopt);
  EXPECT_EQ(step_volume(config, 50, 0, 100, r.fn()), std::nullopt);
  EXPECT_EQ(step_volume(Mixer{.name = "config"}, 50, 5, 100, r.fn()), std::nullopt);
  EXPECT_EQ(r.ran, (std::vector<std::string>{"up", "down"}));

  // The bar: capped at max, also when unchanged; two "{}" both filled.
  r.ran.clear();
  EXPECT_EQ(set_volume_level(shell_command("set {} {}"), 180, 150, r.fn()), 150u);
  EXPECT_EQ(set_volume_level(shell_command("set {}"), 40, 150, r.fn()), 40u);
  EXPECT_EQ(set_volume_level(Command{}, 40, 150, r.fn()), std::nullopt);
  EXPECT_EQ(r.ran, (std::vector<std::string>{"=set 150 150", "=set 40"}));
}

TEST(VolumeMixer, KeysAndRegionsAct) {
  struct Key {
    std::uint32_t keysym;
    std::optional<FaceRegion::Kind> plain;
    std::optional<FaceRegion::Kind> with_mic;
  };
  using K = FaceRegion;
  const Key keys[] = {
      {'+', K::Plus, K::Plus},
      {'=', K::Plus, K::Plus},
      {0xffab, K::Plus, K::Plus},
      {0xff52, K::Plus, K::Plus},
      {0xff53, K::Plus, K::Plus},
      {0x1008ff13, K::Plus, K::Plus},
      {'-', K::Minus, K::Minus},
      {0xffad, K::Minus, K::Minus},
      {0xff54, K::Minus, K::Minus},
      {0xff51, K::Minus, K::Minus},
      {0x1008ff11, K::Minus, K::Minus},
      {' ', K::Mute, K::Mute},
      {'m', K::Mute, K::Mute},
      {0xff0d, K::Mute, K::Mute},
      {0xff8d, K::Mute, K::Mute},
      {0x1008ff12, K::Mute, K::Mute},
      {'c', std::nullopt, K::Mic},
      {0x1008ffb2, std::nullopt, K::Mic},
      {'M', std::nullopt, std::nullopt},
      {'x', std::nullopt, std::nullopt},
      {0xff1b, std::nullopt, std::nullopt},
  };
  const auto kind = [](std::optional<FaceRegion> r) {
    return r ? std::optional<FaceRegion::Kind>(r->kind) : std::nullopt;
  };
  for (const auto& k : keys) {
    SCOPED_TRACE(k.keysym);
    EXPECT_EQ(kind(key_region(k.keysym, false)), k.plain);
    EXPECT_EQ(kind(key_region(k.keysym, true)), k.with_mic);
  }

  const Mixer amixer = *backend_commands("amixer", {}, {}, 5, 100);
  Recorder r;
  EXPECT_EQ(act_on(amixer, {K::Plus}, 40, 5, 100, r.fn()), 45u);
  EXPECT_EQ(act_on(amixer, {K::Minus}, 45, 5, 100, r.fn()), 40u);
  EXPECT_EQ(act_on(amixer, {K::Mute}, 40, 5, 100, r.fn()), std::nullopt);
  EXPECT_EQ(act_on(amixer, {K::Mic}, 40, 5, 100, r.fn()), std::nullopt);
  EXPECT_EQ(act_on(amixer, {K::Bar, 95}, 40, 5, 100, r.fn()), 95u);
  EXPECT_EQ(act_on(Mixer{.name = "config"}, {K::Mute}, 40, 5, 100, r.fn()), std::nullopt);
  EXPECT_EQ(r.ran,
            (std::vector<std::string>{"=amixer -q set Master 45%", "=amixer -q set Master 40%",
                                      "amixer -q set Master toggle", "amixer -q set Capture toggle",
                                      "=amixer -q set Master 95%"}));
}

TEST(VolumeMixer, VerboseText) {
  EXPECT_EQ(describe_state({.level = 42, .muted = false, .mic_muted = true}),
            "level Some(42) muted false mic muted Some(true)");
  EXPECT_EQ(describe_state({}), "level None muted false mic muted None");
}

}  // namespace
}  // namespace quor::volume
