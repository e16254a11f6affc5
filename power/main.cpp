// quorPowerControl: the lock and power button. The left click runs the lock
// command and the right click a screensaver-settings or suspend command, both
// fixed at start-up (command line, settings file, else the first program
// found); the middle click runs its command or reloads the settings. Nothing
// on the tile follows the clock: the loop sleeps until an event or a signal.
#include <chrono>
#include <string>
#include <vector>

#include "power/settings.hpp"
#include "power/tile.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::power {
namespace {

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorPowerControl"};
  PowerConfig config = settings::start(power_settings(), args);
  log.follow(config);

  // Buttons 1 and 3 are fixed here for the whole run; button 2 follows
  // reloads.
  ClickCommands clicks;
  clicks.left_click = resolve_click_command(config.lock_command, kLockCommands, "lock command",
                                            "no lock command found (left-click disabled)", log);
  clicks.right_click =
      resolve_click_command(config.clicks.right_click, kRightClickCommands, "right-click command",
                            "no right-click command found (right-click disabled)", log);
  clicks.middle_click = config.clicks.middle_click;
  // The tile keeps its start-up size through reloads.
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorpowercontrol", .class_name = "quorPowerControl", .running_text = [&] {
         return fmt::format("running ({0}x{0}, lock: {1}, right-click: {2})", config.size,
                            clicks.left_click.value_or("none"),
                            clicks.right_click.value_or("none"));
       }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  DockHooks hooks;
  hooks.next_due = [](DockLoop&, due::Moment) { return due::kNever; };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_power_tile(face, *font, config);
    return {};
  };
  // The middle button reloads; the others have only their commands.
  hooks.default_click = toggle_popup_or_reload;
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    // Only the middle click writes a missing file; SIGHUP never writes.
    reload_config(power_settings(), args, config, log, trigger,
                  {.written_at_sighup = false, .written_shown_when_quiet = false});
    clicks.middle_click = config.clicks.middle_click;
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &clicks});
}

}  // namespace
}  // namespace quor::power

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::power::run);
}
