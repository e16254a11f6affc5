// quorTimer: one countdown or alarm at a time on a dock tile. A left click
// on the idle tile opens the set-timer popup; a running timer counts down
// on the tile (left click pauses and resumes, middle click cancels, right
// click restarts the last one); at its end the sound of its level plays,
// the tile blinks and the alert popup opens. The loop sleeps until the
// shown second changes, the next blink, the end of CANCEL, the player's
// exit or an event; an alarm's seconds ride on the wall clock, and a set
// clock or a resume from suspend ends the sleep at once (a countdown that
// ended while the machine slept rings then). The player is the program's
// child and never outlives it.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/wake.hpp"
#include "runtime/x11.hpp"
#include "timer/alert.hpp"
#include "timer/face.hpp"
#include "timer/keys.hpp"
#include "timer/machine.hpp"
#include "timer/settings.hpp"
#include "timer/setup.hpp"
#include "timer/sound.hpp"
#include "timer/timer.hpp"

namespace quor::timer {
namespace {

// SIGTERM and SIGINT end the program as the window manager's close does:
// the loop stops, and the player dies with its handle.
std::atomic<bool> g_stop{false};
std::atomic<int> g_stop_wake{-1};

extern "C" void on_stop_signal(int) {
  g_stop.store(true);
  wake_fd(g_stop_wake.load());
}

Result<WakeFd> install_stop_handlers() {
  auto wake = WakeFd::create();
  if (!wake) return wake;
  g_stop_wake.store(wake->fd());
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  return wake;
}

// The two popups, each made at its opening and destroyed at its closing.
class PopupSlot {
 public:
  bool is_open() const { return window_.has_value(); }
  bool holds(xcb_window_t window) const { return window_ && window_->window == window; }

  // Placed by the usual rule, clear of `other` when that one is open.
  Result<void> open(XConnection& x, xcb_window_t dock, std::uint16_t width, std::uint16_t height,
                    std::uint32_t border, const PopupRender& render, const PopupSlot& other) {
    auto made = create_popup(x, dock,
                             {.width = width,
                              .height = height,
                              .name = "quorTimer",
                              .border_pixel = x_pixel(border),
                              .placer = [&other](const TileOnMonitor& where, std::uint32_t w,
                                                 std::uint32_t h, const FrameExtents& frame) {
                                std::vector<ScreenRect> avoid;
                                if (const auto shown = other.shown()) avoid.push_back(*shown);
                                avoid.insert(avoid.end(), where.neighbours.begin(),
                                             where.neighbours.end());
                                return place_popup(where.monitor, where.tile, w, h, frame, avoid);
                              }});
    if (!made) return std::unexpected(made.error());
    window_ = std::move(*made);
    auto shown =
        show_popup(x, *window_, dock, render, {.grab_keyboard = false, .take_focus = true});
    if (!shown) {
      (void)close(x);
      return shown;
    }
    return {};
  }
  Result<void> redraw(XConnection& x, const PopupRender& render) {
    if (!window_) return {};
    return redraw_popup(x, *window_, render);
  }
  Result<void> close(XConnection& x) {
    if (!window_) return {};
    PopupWindow window = std::move(*window_);
    window_.reset();
    return destroy_popup(x, window);
  }
  // Its window manager's frame changed: placed again for it.
  Result<bool> follow_frame(XConnection& x, const xcb_generic_event_t& event) {
    if (!window_) return false;
    return follow_popup_frame(x, *window_, event);
  }
  // What the screen shows of it, while open.
  std::optional<ScreenRect> shown() const {
    if (!window_) return std::nullopt;
    return shown_rect(*window_);
  }
  bool is_close_request(const xcb_client_message_event_t& message) const {
    return window_ && message.window == window_->window &&
           is_delete_request(message, window_->wm_protocols, window_->wm_delete_window);
  }

 private:
  std::optional<PopupWindow> window_;
};

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorTimer"};
  TimerConfig config = settings::start(timer_settings(), args);
  std::optional<WakeFd> stop_wake;
  // The tile keeps its start-up size through reloads.
  auto app = start_dockapp(log, config, args,
                           {.instance = "quortimer",
                            .class_name = "quorTimer",
                            .after_background = [&]() -> Result<void> {
                              auto wake = install_stop_handlers();
                              if (!wake) return std::unexpected(wake.error());
                              stop_wake.emplace(std::move(*wake));
                              return {};
                            }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  Now pass_now = Now::read();
  TimerMachine machine(pass_now);
  bool face_changed = false;
  std::optional<SoundPlayer> player;
  SetupPopup setup;
  PopupSlot setup_window;
  PopupSlot alert_window;
  TimerSpec alert_spec;  // what the alert popup shows
  bool alert_playing = false;

  const PopupRender render_setup = [&](PopupWindow& w) -> Result<void> {
    draw_setup_popup(w.buffer, *font, setup, config.palette.color, config.palette.dim);
    return {};
  };
  const PopupRender render_alert = [&](PopupWindow& w) -> Result<void> {
    draw_alert_popup(w.buffer, *font, alert_spec, alert_playing, config.palette.color,
                     config.palette.dim);
    return {};
  };
  auto playing = [&] { return player && sound_playing(*player); };
  auto alerting = [&] { return std::holds_alternative<Alerting>(machine.state()); };

  auto open_alert = [&](const TimerSpec& spec, bool shows_playing) -> Result<void> {
    alert_spec = spec;
    alert_playing = shows_playing;
    // Clear of an open set-timer popup, whose fields and buttons stay usable.
    return alert_window.open(x, dock.window, kAlertWidth, alert_height(*font, spec),
                             config.palette.color, render_alert, setup_window);
  };
  auto stop_the_sound = [&]() -> Result<void> {
    if (player) stop_sound(*player);
    player.reset();
    if (!alerting()) return {};
    alert_playing = false;
    return alert_window.redraw(x, render_alert);
  };
  auto dismiss = [&](DockLoop& loop) -> Result<void> {
    player.reset();
    if (auto closed = alert_window.close(x); !closed) return closed;
    if (machine.dismiss()) loop.request_redraw();
    return {};
  };
  // The end of a timer: its sound (a new one stops the held one first) and
  // the alert popup; each failure is told and the alert goes on.
  auto expire = [&](const TimerSpec& spec) -> Result<void> {
    const auto command = config.player ? config.player : detect_player();
    if (!command) {
      log.error("no audio player found");
    } else if (auto file = find_sound_file(config, spec.importance, timer_config_dir()); !file) {
      log.error("no audio file configured for importance {}", importance_word(spec.importance));
    } else {
      player.reset();
      const std::uint64_t repeats =
          spec.importance == Importance::Critical ? config.critical_loop_count : 1;
      player = play_sound(*command, *file, repeats, log);
    }
    if (alert_window.is_open()) return {};
    if (auto opened = open_alert(spec, playing()); !opened)
      log.error("could not open alert popup: {}", opened.error().message);
    return {};
  };
  auto answer_setup = [&](DockLoop& loop, const SetupAnswer& answer,
                          const SetupPopup& before) -> Result<void> {
    switch (answer.kind) {
      case SetupAnswer::Kind::Redraw:
        if (setup == before) return {};
        return setup_window.redraw(x, render_setup);
      case SetupAnswer::Kind::Close:
        return setup_window.close(x);
      case SetupAnswer::Kind::Start:
        if (auto closed = setup_window.close(x); !closed) return closed;
        machine.start(*answer.spec, Now::read());
        loop.request_redraw();
        return {};
    }
    return {};
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop& loop) -> Result<void> {
    if (g_stop.load()) loop.stop();
    pass_now = Now::read();
    if (player) poll_sound(*player);
    const PassResult pass = machine.pass(pass_now);
    face_changed |= pass.redraw;
    if (pass.expired) return expire(*pass.expired);
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(face_changed, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    // The boot clock first: the moment found is late by the time between
    // the readings, never early (which would make a pass with nothing due).
    const due::Boot boot = due::BootClock::now();
    const due::Moment mono = std::chrono::steady_clock::now();
    return due::from_boot(machine.next_due({boot, std::chrono::system_clock::now()}), boot, mono);
  };
  hooks.next_wall_due = [&](DockLoop&, due::Wall now) {
    return machine.next_wall_due({due::BootClock::now(), now});
  };
  hooks.watch_fd = [&](DockLoop&) { return player ? player->child.pidfd() : -1; };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_timer_face(face, *font, config.palette, machine.state(), pass_now, machine.blink());
    return {};
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    const TileAction action = machine.click(button, config.clicks, Now::read());
    switch (action) {
      case TileAction::RunCommand:
        spawn_click_command(config.clicks.for_button(button));
        return {};
      case TileAction::Reload:
        return loop.reload(ReloadTrigger::click);
      case TileAction::OpenSetup:
        if (!setup_window.is_open()) {
          setup = SetupPopup::opened(config.importance);
          if (auto opened = setup_window.open(x, dock.window, kSetupWidth, kSetupHeight,
                                              config.palette.dim, render_setup, alert_window);
              !opened)
            return opened;
        }
        break;
      case TileAction::OpenAlert:
        if (const auto* alert = std::get_if<Alerting>(&machine.state());
            alert && !alert_window.is_open()) {
          if (auto opened = open_alert(alert->spec, playing()); !opened)
            log.error("could not open alert popup: {}", opened.error().message);
        }
        break;
      case TileAction::Cancelled:
        player.reset();
        if (auto closed = alert_window.close(x); !closed) return closed;
        break;
      case TileAction::Changed:
      case TileAction::Nothing:
        break;
    }
    loop.request_redraw();
    return {};
  };
  // The popups' own events; losing the focus or another button closes
  // nothing here.
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) -> Result<bool> {
    for (PopupSlot* slot : {&setup_window, &alert_window}) {
      auto followed = slot->follow_frame(x, event);
      if (!followed || *followed) return followed;
    }
    switch (event_type(event)) {
      case XCB_BUTTON_PRESS: {
        const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (setup_window.holds(press.event)) {
          if (press.detail != 1) return true;
          const SetupPopup before = setup;
          auto answer = setup_popup_click(setup, press.event_x, press.event_y, Now::read(), log);
          if (auto ok = answer_setup(loop, answer, before); !ok) return std::unexpected(ok.error());
          return true;
        }
        if (alert_window.holds(press.event)) {
          if (press.detail != 1) return true;
          const auto height = static_cast<std::uint16_t>(alert_height(*font, alert_spec));
          Result<void> ok;
          switch (alert_popup_hit(height, press.event_x, press.event_y)) {
            case AlertHit::StopSound:
              ok = stop_the_sound();
              break;
            case AlertHit::Dismiss:
              ok = dismiss(loop);
              break;
            case AlertHit::Nothing:
              break;
          }
          if (!ok) return std::unexpected(ok.error());
          return true;
        }
        return false;
      }
      case XCB_KEY_PRESS: {
        const auto& key = reinterpret_cast<const xcb_key_press_event_t&>(event);
        const PopupKey pressed = translate_key(loop.keys(), key.detail, key.state);
        Result<void> ok;
        if (setup_window.holds(key.event)) {
          const SetupPopup before = setup;
          ok = answer_setup(loop, setup_popup_key(setup, pressed, Now::read(), log), before);
        } else if (alert_window.holds(key.event)) {
          if (pressed.kind == PopupKey::Kind::Enter || pressed.kind == PopupKey::Kind::Escape)
            ok = dismiss(loop);
          else if (pressed == PopupKey{PopupKey::Kind::Character, 's'} ||
                   pressed == PopupKey{PopupKey::Kind::Character, 'S'})
            ok = stop_the_sound();
        } else {
          return false;
        }
        if (!ok) return std::unexpected(ok.error());
        return true;
      }
      case XCB_EXPOSE: {
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
        Result<void> ok;
        if (setup_window.holds(expose.window)) {
          if (expose.count == 0) ok = setup_window.redraw(x, render_setup);
        } else if (alert_window.holds(expose.window)) {
          if (expose.count == 0 && alerting()) {
            alert_playing = playing();
            ok = alert_window.redraw(x, render_alert);
          }
        } else {
          return false;
        }
        if (!ok) return std::unexpected(ok.error());
        return true;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        Result<void> ok;
        if (setup_window.is_close_request(message))
          ok = setup_window.close(x);
        else if (alert_window.is_close_request(message))
          ok = dismiss(loop);
        else
          return false;
        if (!ok) return std::unexpected(ok.error());
        return true;
      }
      default:
        return false;
    }
  };
  // Only the default middle click writes a missing file, whatever quiet
  // says; SIGHUP only reads.
  hooks.reload = reload_hook(timer_settings(), args, config, log, {.written_at_sighup = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(100),
                          .exit_message = ExitMessage::never,
                          .wake = &*stop_wake});
}

}  // namespace
}  // namespace quor::timer

int main(int argc, char** argv) {
  quor::ignore_sigpipe();
  const auto args = quor::collect_args(argc, argv);
  if (auto ok = quor::timer::run(args); !ok) quor::die(ok.error());
  return 0;
}
