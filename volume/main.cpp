// quorVolume: the sound level as a bar with its percentage, and a column of
// buttons that raise, mute and lower it (and mute the microphone). Every
// reading and every change is an outside mixer command (wpctl, pactl or
// amixer, or the user's own). The level is read at start, whenever the
// sound server's event stream says the sink changed (or, for commands of
// the user's own or with no stream running, every `interval` seconds), and
// shortly after each change the tile made, once no change it started is
// still running. Buttons, a click in the bar, the wheel and keys (while the
// tile has the focus) change it, each change running on its own; the
// middle click and SIGHUP reload the settings; the right click opens the
// mixer GUI found on PATH.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"
#include "volume/changes.hpp"
#include "volume/controls.hpp"
#include "volume/events.hpp"
#include "volume/face.hpp"
#include "volume/mixer.hpp"
#include "volume/settings.hpp"
#include "volume/setup.hpp"

namespace quor::volume {
namespace {

using Clock = std::chrono::steady_clock;
// A change shows in the reading this long after it.
constexpr auto kReadAfterChange = std::chrono::milliseconds(60);
// A pressed button stays lit at least this long.
constexpr auto kPressedLit = std::chrono::milliseconds(80);

std::optional<std::string> right_click_command(const VolumeConfig& config) {
  if (config.clicks.right_click) return config.clicks.right_click;
  return detect_mixer_gui();
}

Result<void> run(const std::vector<std::string>& args) {
  const auto& table = volume_settings();
  Logger log{"quorVolume"};
  VolumeConfig config = settings::start(table, args);
  log.follow(config);

  auto font = find_and_load_font(config.font, log);
  if (!font) return std::unexpected(font.error());
  std::optional<Mixer> mixer = setup_mixer(config, log);
  std::optional<std::string> right_click = right_click_command(config);
  // Fixed for the run: a reload may change `size`, not the window.
  const float scale = static_cast<float>(config.size) / 128.0f;
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorvolume",
                            .class_name = "quorVolume",
                            .event_mask = kKeyTileEventMask,
                            .font = false});
  if (!app) return std::unexpected(app.error());

  MixerState state;
  // The level the next change starts from until the next reading: several
  // wheel steps in one go add up.
  std::optional<std::uint32_t> kept_level;
  TileInput input;
  bool changed = false;
  std::optional<FaceRegion> pressed;
  Clock::time_point pressed_until{};
  Clock::time_point next_read = Clock::now();

  WatchSet watch;
  Changes changes(watch);
  std::optional<EventStream> events;
  // A reload keeps a running stream that still fits the mixer.
  const auto follow_mixer = [&] {
    auto source = event_source(mixer, config.mic_button);
    if (events && events->source() == source) return;
    events.reset();
    events.emplace(std::move(source), watch);
  };
  follow_mixer();

  const auto read_now = [&](due::Moment now) {
    MixerState reading = read_mixer_state(mixer, config.mic_button);
    kept_level.reset();
    if (reading != state) {
      state = reading;
      log.verbose("{}", describe_state(state));
      changed = true;
    }
    next_read = events->running() ? due::kNever : due::every_seconds(now, config.interval);
  };
  const auto change = [&](FaceRegion region) {
    if (mixer) {
      if (auto set = act_on(*mixer, region, kept_level ? kept_level : state.level,
                            static_cast<std::uint32_t>(config.step),
                            static_cast<std::uint32_t>(config.max),
                            [&](const Command& command, ChangeKind kind) {
                              changes.run(command, kind, Clock::now());
                            }))
        kept_level = set;
    }
    next_read = Clock::now() + kReadAfterChange;
  };
  // A button lit at once, its change, and the reading shortly after.
  const auto press = [&](DockLoop& loop, FaceRegion region) -> Result<void> {
    pressed = region;
    pressed_until = Clock::now() + kPressedLit;
    if (auto ok = loop.redraw_face(); !ok) return ok;
    change(region);
    return {};
  };
  const auto default_middle_click = [&](DockLoop& loop) -> Result<void> {
    const auto path = settings::settings_path(table, args);
    if (path && !settings::path_exists(*path))
      settings::write_if_missing(table, args, with_examples(config, mixer, real_template_probes()),
                                 log, /*written_shown_when_quiet=*/false);
    return loop.reload(ReloadTrigger::click);
  };
  input.press = [&](DockLoop& loop, int button, std::int32_t x, std::int32_t y) -> Result<void> {
    switch (button) {
      case 1:
        if (auto region =
                volume_hit_test(static_cast<float>(x), static_cast<float>(y),
                                static_cast<std::uint32_t>(config.max), config.mic_button, scale))
          return press(loop, *region);
        return {};
      case 2:
        if (config.clicks.middle_click) {
          spawn_click_command(config.clicks.middle_click);
          return {};
        }
        return default_middle_click(loop);
      case 3:
        spawn_click_command(right_click);
        return {};
      case 4:
      case 5:
        if (mixer) change(FaceRegion{button == 4 ? FaceRegion::Plus : FaceRegion::Minus});
        return {};
      default:
        return {};
    }
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    const auto now = Clock::now();
    changes.poll(now);
    if (events->poll(now)) next_read = std::min(next_read, now);
    // A reading taken while a change runs would give the level the next
    // step starts from before that change is made.
    if (now >= next_read && !changes.busy(now)) read_now(now);
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) {
    if (pressed && Clock::now() >= pressed_until) {
      pressed.reset();
      changed = true;
    }
    return std::exchange(changed, false);
  };
  hooks.watch_fd = [&](DockLoop&) { return watch.fd(); };
  hooks.next_due = [&](DockLoop&, due::Moment now) {
    // While a change runs, its end (on the watch set) or its becoming stuck
    // lets the reading go.
    const due::Moment read_at = changes.busy(now) ? due::kNever : next_read;
    return due::earliest({read_at, changes.next_due(now), events->next_due(),
                          pressed ? pressed_until : due::kNever});
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_volume_face(face, config, *font, state, pressed, input.focused);
    return {};
  };
  input.key = [&](DockLoop& loop, xcb_keycode_t keycode) -> Result<void> {
    const auto keysym = loop.keys().keysym(keycode);
    const auto region = keysym ? key_region(*keysym, config.mic_button) : std::nullopt;
    if (!region) return {};
    return press(loop, *region);
  };
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) {
    return input.handle(loop, event);
  };
  // SIGHUP and the middle click: the settings afresh with the command line
  // over them, and the mixer and the right-click program found again. The
  // font, the window and the key map stay.
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    config = settings::reload(table, args);
    log.follow(config);
    mixer = setup_mixer(config, log);
    follow_mixer();
    right_click = right_click_command(config);
    log.info("{}", reload_message(trigger));
    next_read = Clock::now();
    return {};
  };
  return dock_event_loop(
      *app, log, std::move(hooks),
      {.tick = std::chrono::milliseconds(50), .exit_message = ExitMessage::unless_quiet});
}

}  // namespace
}  // namespace quor::volume

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::volume::run);
}
