#pragma once
// The main loop every dockapp runs, one thread, never blocking on X:
//
//   repeat:
//     drain pending X events and dispatch them
//     then: take the SIGHUP flag (reload) once a tick has passed since a
//           pass first saw it, refresh, redraw when forced or due (and send
//           the face with one PutImage)
//     sleep until the program's next due moment, an X event, a signal or a
//     wake-up from one of the program's threads, whichever comes first
//
// What is due is the program's answer, not a loop of its own: `next_due`
// returns the next data look, sample, blink or frame on the monotonic
// clock, and `next_wall_due` the next minute or second shown, or an alarm,
// on the wall clock (runtime/due.hpp has the rules: every period, a fixed
// schedule, the wall clock's next boundary, the earliest of several). A
// program with nothing due for minutes sleeps for minutes. A wall-clock
// deadline rides on a timer of the wall clock, which also ends the sleep
// when the clock is set or the machine resumes: the loop then calls
// `clock_changed`, redraws, and asks both deadlines again.
//
// Programs differ in data and hooks, not in copies of this loop:
//
//   quor::DockHooks hooks;
//   hooks.refresh = [&](quor::DockLoop&) -> quor::Result<void> { reader.poll(); return {}; };
//   hooks.redraw_due = [&](quor::DockLoop&) { return minute_changed(); };
//   hooks.next_due = [&](quor::DockLoop&, quor::due::Moment) { return reader.next_look(); };
//   hooks.next_wall_due = [&](quor::DockLoop&, quor::due::Wall now) {
//     return quor::due::next_minute(now);
//   };
//   hooks.redraw = [&](quor::DockLoop& loop, quor::PixelBuffer& face) {
//     draw_face(face, ...);                     // the loop sends it afterwards
//     return loop.redraw_popup();               // quorEarth keeps its popup current
//   };
//   hooks.render_popup = [&](quor::DockLoop&, quor::PixelBuffer& pixels) { ...; return {}; };
//   hooks.default_click = quor::toggle_popup_or_reload;
//   hooks.reload = quor::reload_hook(table(), args, config, log);
//   quor::DockLoopOptions options{.tick = std::chrono::milliseconds(500),
//                                 .clicks = &config.clicks, .popup = &popup};
//   return quor::dock_event_loop(x, dock, log, hooks, options);
//
// The dispatch: button 1/2/3 on the tile run the configured click command
// (spawn_click_command) or else `default_click`; any button in the popup,
// its close request, Escape and a real focus loss hide the popup; Expose of
// the tile forces a redraw, Expose of the visible popup redraws it at once;
// the window manager's close request on the tile ends the loop ("exiting"),
// and so does the destruction of the tile, silently. `on_event` sees every
// event first and can take it over (quorLauncher's keys and focus,
// quorClipDock's own popup, quorPager's slit clicks).
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/due.hpp"
#include "runtime/error.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/log.hpp"
#include "runtime/pixel_buffer.hpp"
#include "runtime/popup.hpp"
#include "runtime/settings.hpp"
#include "runtime/shm_image.hpp"
#include "runtime/wake.hpp"
#include "runtime/x11.hpp"

namespace quor {

class DockLoop;

enum class ReloadTrigger { sighup, click };

// What a reload prints: the signal is named, the click is not.
constexpr std::string_view reload_message(ReloadTrigger trigger) {
  return trigger == ReloadTrigger::sighup ? "config reloaded (SIGHUP)" : "config reloaded";
}

struct DockHooks {
  // Once per pass (after a pending reload): refresh the program's data;
  // throttles itself, since events make passes too.
  std::function<Result<void>(DockLoop&)> refresh;
  // Once per pass after refresh: the program's own redraw trigger.
  std::function<bool(DockLoop&)> redraw_due;
  // After each pass: the moment the program next has something due, on the
  // monotonic clock, given the present one. A moment already past makes
  // another pass at once; due::kNever sleeps until an event, a signal or a
  // wake-up. Absent: one tick after the pass.
  std::function<due::Moment(DockLoop&, due::Moment now)> next_due;
  // After each pass, beside next_due: the next moment on the wall clock at
  // which what is shown changes, given the present one; due::kNeverWall for
  // none. A moment already past makes another pass at once.
  std::function<due::Wall(DockLoop&, due::Wall now)> next_wall_due;
  // The wall clock was set, or the machine resumed from a suspend: called at
  // the start of the next pass, after a pending reload and before refresh,
  // to work out anew what follows the clock; the loop redraws the face
  // after it. A program whose face follows the wall clock sets this or
  // next_wall_due (quorMoon, whose redraw computes the phase afresh, an
  // empty one); with neither, the loop hears of no change of the clock.
  std::function<void(DockLoop&)> clock_changed;
  // Once, when the first pass's drawing has been sent to the X server:
  // start-up work that need not keep the tile waiting (the data dockapps
  // print the start-up lines held for pidof's answer).
  std::function<void(DockLoop&)> after_first_frame;
  // After each pass: a descriptor whose readiness to read makes the next
  // pass at once (quorTimer's sound player: its pidfd, readable when it
  // exits), or -1 for none. Absent: none.
  std::function<int(DockLoop&)> watch_fd;
  // Draws the whole face into the buffer; the loop sends it afterwards with
  // one PutImage. An error ends the loop.
  std::function<Result<void>(DockLoop&, PixelBuffer&)> redraw;
  // Button 1, 2 or 3 on the tile when no click command is configured for it.
  std::function<Result<void>(DockLoop&, int button)> default_click;
  // Reloads the settings (see reload_config); the loop forces a redraw after.
  std::function<Result<void>(DockLoop&, ReloadTrigger)> reload;
  // Draws the popup's content into its buffer (show, Expose, redraw_popup).
  std::function<Result<void>(DockLoop&, PixelBuffer&)> render_popup;
  // Sees every event before the standard dispatch; returning true means the
  // event was handled and the loop does nothing more with it.
  std::function<Result<bool>(DockLoop&, const xcb_generic_event_t&)> on_event;
};

enum class ExitMessage {
  always,        // quorEarth: "exiting" even when quiet
  unless_quiet,  // most others
  never,         // quorClipDock
};

struct DockLoopOptions {
  // The program's tick: 500 ms in the data dockapps, 200 ms quorCPU, 80 ms
  // quorClipDock, 50 ms quorVolume and quorLauncher, a frame in quorMatrix.
  // The unit its settings count time in, and the sleep between passes of a
  // program without a next_due hook.
  std::chrono::milliseconds tick{500};
  // quorMoon refreshes its data at the start of every pass, before events,
  // and clears the forced-redraw flag there too, so the start-up frame must
  // come from its redraw_due (its first phase check fires).
  bool refresh_before_events = false;
  ExitMessage exit_message = ExitMessage::always;
  // The running settings' click commands; the pointee may be reassigned by a
  // reload. Null: no commands, every click goes to default_click.
  const ClickCommands* clicks = nullptr;
  // The program's popup, created hidden before the loop; null when it has
  // none or manages its own.
  PopupWindow* popup = nullptr;
  // How the popup is shown (grab, focus).
  ShowOptions show{};
  // Woken by the program's own threads when they bring news (quorClipDock's
  // subscription); the loop then makes a pass at once. Null: none.
  const WakeFd* wake = nullptr;
  // Where the wall-clock deadline and the clock's notices come from; null:
  // the kernel's timer (make_wall_timer), made when the program has a
  // next_wall_due or clock_changed hook. The tests pass a fake.
  WallDeadline* wall_deadline = nullptr;
  // The face goes through a shared-memory segment where the server allows
  // it (SharedImage): for a tile sent whole many times a second, quorMatrix.
  bool shared_memory = false;
};

class DockLoop {
 public:
  DockLoop(XConnection& x, const DockWindow& dock, const Logger& log, DockHooks hooks,
           DockLoopOptions options);

  // Runs until the tile is closed or destroyed (a normal end) or an error.
  Result<void> run();

  // --- For hooks ---
  XConnection& x() { return x_; }
  const DockWindow& dock() const { return dock_; }
  const Logger& log() const { return log_; }
  PixelBuffer& face() { return face_; }
  PopupWindow* popup() { return options_.popup; }
  const KeyboardMap& keys() const { return keys_; }

  // The next pass redraws the face.
  void request_redraw() { redraw_forced_ = true; }
  // Ends the loop after the current event or pass, as a normal end.
  void stop() { running_ = false; }
  // Draws (hooks.redraw) and sends the face now.
  Result<void> redraw_face();
  // Runs the reload hook now and forces a redraw (the default middle click).
  Result<void> reload(ReloadTrigger trigger);

  Result<void> show_popup();
  Result<void> hide_popup();
  Result<void> toggle_popup();
  // Renders and sends the popup when it is visible.
  Result<void> redraw_popup();

 private:
  Result<void> dispatch(const xcb_generic_event_t& event);
  Result<void> drain_events();
  Result<void> idle_step();
  Result<void> sleep_until_due();
  Result<void> arm_wall_deadline();
  Result<void> close_requested();
  PopupRender popup_renderer();

  XConnection& x_;
  const DockWindow& dock_;
  const Logger& log_;
  DockHooks hooks_;
  DockLoopOptions options_;
  PixelBuffer face_;
  SharedImage shared_face_;
  KeyboardMap keys_;
  std::unique_ptr<WallDeadline> own_wall_;
  WallDeadline* wall_ = nullptr;
  // The wall clock was set: the next pass calls clock_changed and redraws.
  bool clock_changed_ = false;
  bool redraw_forced_ = true;
  bool running_ = true;
  // The last sleep ended without the X socket becoming readable: the next
  // pass takes only the events xcb has read already.
  bool socket_quiet_ = false;
  // When the pending SIGHUP is taken: one tick after the pass that first saw
  // it, so that the signals of that tick give one reload.
  std::optional<due::Moment> reload_at_;
};

// The input of a tile that works its own buttons and keys (quorLauncher,
// quorVolume), for DockHooks::on_event: every button pressed on the tile
// goes to `press` with its place on the tile (the input child starts 4
// pixels in); a key goes to `key` only while the tile has the keyboard focus
// (its window made with kKeyTileEventMask); a FocusIn or FocusOut of the
// tile that counts (focus_change_counts) sets `focused` and asks for a
// redraw. Those events are taken (true); any other goes on to the loop's
// own dispatch (false).
struct TileInput {
  bool focused = false;
  std::function<Result<void>(DockLoop&, int button, std::int32_t x, std::int32_t y)> press;
  std::function<Result<void>(DockLoop&, xcb_keycode_t keycode)> key;

  Result<bool> handle(DockLoop& loop, const xcb_generic_event_t& event);
};

// The usual default click: the left button shows or hides the popup (when
// the loop has one), the middle one reloads; the others do nothing.
Result<void> toggle_popup_or_reload(DockLoop& loop, int button);

// Builds a DockLoop and runs it: the last step of every dockapp's main.
Result<void> dock_event_loop(XConnection& x, const DockWindow& dock, const Logger& log,
                             DockHooks hooks, DockLoopOptions options);

// What a reload does when the settings file is missing: it writes the
// running settings there (settings::write_if_missing), and programs differ
// in when and in what `quiet` hides of the line saying so.
struct MissingSettings {
  // False: no reload writes it (quorWebCam).
  bool written = true;
  // False: only the middle click writes it, a SIGHUP never does (quorSun,
  // quorWeather, quorSystemInfo).
  bool written_at_sighup = true;
  bool written_shown_when_quiet = true;
  bool failure_shown_when_quiet = true;  // false in quorSun alone
};

// The reload step shared by SIGHUP and the default middle click: writes the
// running settings when the file is missing, loads the file over fresh
// defaults, re-applies the command-line overrides (so options given at
// start-up keep winning; the palette follows), follows the new quiet/verbose
// flags, redoes what the program builds from its settings (`redo`:
// quorLauncher's icons, whose lines come before the reload's) and prints
// reload_message unless quiet. The font, the tile size and the background
// choice were consumed at start-up and do not change. The loop redraws
// after it.
template <typename C, typename Redo>
void reload_config(const settings::Table<C>& table, std::span<const std::string> args, C& config,
                   Logger& log, ReloadTrigger trigger, MissingSettings missing, Redo&& redo) {
  if (missing.written && (trigger == ReloadTrigger::click || missing.written_at_sighup)) {
    settings::write_if_missing(table, args, config, log, missing.written_shown_when_quiet,
                               missing.failure_shown_when_quiet);
  }
  config = settings::reload(table, args);
  log.follow(config);
  redo();
  log.info("{}", reload_message(trigger));
}
template <typename C>
void reload_config(const settings::Table<C>& table, std::span<const std::string> args, C& config,
                   Logger& log, ReloadTrigger trigger, MissingSettings missing = {}) {
  reload_config(table, args, config, log, trigger, missing, [] {});
}

// The reload hook of a program with nothing of its own to redo: `args`,
// `config` and `log` must outlive the loop.
template <typename C>
std::function<Result<void>(DockLoop&, ReloadTrigger)> reload_hook(const settings::Table<C>& table,
                                                                  std::span<const std::string> args,
                                                                  C& config, Logger& log,
                                                                  MissingSettings missing = {}) {
  return [&table, args, &config, &log, missing](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(table, args, config, log, trigger, missing);
    return {};
  };
}

}  // namespace quor
