// quorBattery: the charge of the laptop battery (the kernel's power-supply
// class) or of a UPS (NUT's upsc) as a ring in the slit. The source is read
// every `interval` seconds, and the tile is drawn again only when what it
// shows changed; a left click opens the details popup beside the tile, made
// anew at every opening with a fresh reading. The popup's rows are made only
// while it is open: the tile shows none of them, so with the popup closed a
// change of a detail alone draws nothing. Between readings the loop sleeps
// until the next one is due.
#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "battery/face.hpp"
#include "battery/popup.hpp"
#include "battery/settings.hpp"
#include "battery/source.hpp"
#include "battery/status.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::battery {
namespace {

using std::chrono::steady_clock;

// The start-up lines about the first reading.
void report_source(const Logger& log, const BatteryConfig& config, SourcePlaces& places,
                   const PowerStatus& status) {
  if (status.source == StatusSource::ups) {
    log.verbose("using UPS '{}'", status.device);
  } else if (status.source == StatusSource::battery) {
    log.verbose("using sysfs battery '{}'", status.device);
  } else if (status.error) {
    log.verbose("no data ({})", *status.error);
  }
  if (ups_chosen_without_upsc(config, places)) {
    log.info("warning \u2014 'upsc' not found in PATH");
  }
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorBattery"};
  BatteryConfig config = settings::start(battery_settings(), args);
  SourcePlaces places = SourcePlaces::from_process("/");
  PowerStatus status;
  // The window and the font stay those of start-up; a reload changes the
  // rest (colours, source, names, interval, click commands).
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorbattery", .class_name = "quorBattery", .after_font = [&]() -> Result<void> {
         status = read_power_status(config, places, DetailLines::left_out);
         report_source(log, config, places, status);
         return {};
       }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, _, data_daemon] = *app;

  auto last_read = steady_clock::now();
  bool changed = false;
  PopupBesideTile popup;
  const auto shown_lines = [&] {
    return popup.is_open() ? DetailLines::made : DetailLines::left_out;
  };
  // Takes a new reading; a change of what is shown asks for a redraw. The
  // rows count only while the popup shows them.
  const auto take_reading = [&](DetailLines lines) {
    PowerStatus next = read_power_status(config, places, lines);
    if (!popup.is_open()) status.details = next.details;
    changed = changed || !same_power_status(status, next);
    status = std::move(next);
  };

  const PopupRender render_popup = [&](PopupWindow& p) -> Result<void> {
    draw_battery_popup(p.buffer, *font, status, config.palette.color, config.palette.dim);
    return {};
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (due::seconds_passed(last_read, steady_clock::now(), config.interval)) {
      take_reading(shown_lines());
      last_read = steady_clock::now();
    }
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(changed, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    return due::every_seconds(last_read, config.interval);
  };
  // A changed reading, an Expose of the tile or a reload: the open popup
  // shows the same reading as the tile. Its failure is left to the next
  // request that needs the connection.
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    (void)popup.redraw(loop.x(), render_popup);
    draw_battery_face(face, *font, config, status);
    return {};
  };
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) {
    return popup.take_event(loop.x(), event, loop.keys(), render_popup);
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 1) {
      if (popup.is_open()) return popup.close(loop.x());
      // The popup shows a fresh reading; when it differs from the tile's,
      // the tile follows (the interval is not restarted).
      take_reading(DetailLines::made);
      const BatteryPopupSize size = battery_popup_size(*font, status);
      return popup.open(loop.x(), loop.dock().window,
                        {.width = size.width,
                         .height = size.height,
                         .name = "quorBattery",
                         .border_colour = config.palette.dim,
                         .rows_fixed = kPopupChrome,
                         .row_pitch = kPopupRowPitch},
                        render_popup);
    }
    if (button == 2) return loop.reload(ReloadTrigger::click);
    return {};
  };
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(battery_settings(), args, config, log, trigger);
    status = read_power_status(config, places, shown_lines());
    last_read = steady_clock::now();
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::always,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::battery

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::battery::run);
}
