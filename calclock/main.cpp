// quorCalClock: the calendar clock dockapp. The tile shows the weekday, the
// month, the day and the time in the system time zone or at a fixed UTC
// offset. The loop sleeps until the next second (with seconds) or minute
// begins on the wall clock, reads the clock and draws the face when what it
// shows changed; Expose, reloads, a set clock and a resume from suspend
// draw at once.
#include <chrono>
#include <string>
#include <vector>

#include "calclock/clock.hpp"
#include "calclock/face.hpp"
#include "calclock/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::calclock {
namespace {

using std::chrono::system_clock;

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorCalClock"};
  CalClockConfig config = settings::start(calclock_settings(), args);
  // The tile keeps its start-up size through reloads.
  auto app =
      start_dockapp(log, config, args,
                    {.instance = "quorcalclock", .class_name = "quorCalClock", .running_text = [&] {
                       return fmt::format("running ({0}x{0}, {1}, {2}, {3})", config.size,
                                          config.twelve_hour ? "12h" : "24h",
                                          config.seconds ? "seconds" : "no seconds",
                                          config.short_month ? "short month" : "full month");
                     }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  RedrawState state;

  DockHooks hooks;
  hooks.redraw_due = [&](DockLoop&) {
    return take_redraw(config.seconds, time_in_system_zone(system_clock::now()), state);
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_calclock_face(face, *font, config,
                       clock_texts(config, shown_time(config, system_clock::now())));
    return {};
  };
  hooks.next_due = [](DockLoop&, due::Moment) { return due::kNever; };
  hooks.next_wall_due = [&](DockLoop&, due::Wall now) { return next_redraw(config.seconds, now); };
  // The middle button reloads; the others have only their commands.
  hooks.default_click = toggle_popup_or_reload;
  hooks.reload =
      reload_hook(calclock_settings(), args, config, log, {.written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.exit_message = ExitMessage::unless_quiet, .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::calclock

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::calclock::run);
}
