// quorSystemInfo: uptime, memory and one or two mounts in the slit. A left
// click opens a popup beside the tile with the host, kernel, window manager
// and desktop, memory and swap, the popup mounts, the process count and the
// top processes. The facts are refreshed every `interval` seconds (a reload
// may change it), the process table only while the popup shows it; between
// refreshes the loop sleeps.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/paths.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"
#include "sysinfo/face.hpp"
#include "sysinfo/facts.hpp"
#include "sysinfo/info_popup.hpp"
#include "sysinfo/processes.hpp"
#include "sysinfo/settings.hpp"
#include "sysinfo/wm_name.hpp"

namespace quor::sysinfo {
namespace {

using std::chrono::steady_clock;

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorSystemInfo"};
  SysInfoConfig config = settings::start(sysinfo_settings(), args);
  // The tile keeps its start-up size: a reload does not resize it.
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorsysteminfo", .class_name = "quorSystemInfo"});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, _, data_daemon] = *app;

  const std::filesystem::path root = "/";
  SystemFacts facts = new_system_facts(root, DesktopEnv::from_process());
  // Started before the window manager (the usual order in a start-up
  // script), the name is not there yet: each opening of the popup asks
  // again until one is found.
  bool wm_known = false;
  const auto learn_wm_name = [&](XConnection& conn) {
    if (wm_known) return;
    if (auto name = query_wm_name(conn)) {
      facts.wm_name = std::move(*name);
      wm_known = true;
    }
  };
  learn_wm_name(x);
  // The process table is walked only for the popup, at its opening.
  refresh_facts(facts, config, root, ProcessTable::skip);
  const std::optional<std::string> home = PathEnv::from_process().home;

  auto last_refresh = steady_clock::now();
  bool refreshed = false;
  PopupBesideTile popup;
  PopupRows rows;  // of the open popup, as many as fitted at its opening
  const PopupRender render_popup = [&](PopupWindow& p) -> Result<void> {
    draw_info_popup(p.buffer, *font, build_popup_lines(facts, config.process_sort, rows), config);
    return {};
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (due::seconds_passed(last_refresh, steady_clock::now(), config.interval)) {
      refresh_facts(facts, config, root, popup.is_open() ? ProcessTable::walk : ProcessTable::skip);
      last_refresh = steady_clock::now();
      refreshed = true;
    }
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(refreshed, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    return due::every_seconds(last_refresh, config.interval);
  };
  // A refresh, an Expose of the tile or a reload: the open popup is drawn
  // again at the size it opened with; its failure is left to the next
  // request that needs the connection.
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    (void)popup.redraw(x, render_popup);
    draw_sysinfo_face(face, *font, config, facts, home);
    return {};
  };
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) {
    return popup.take_event(loop.x(), event, loop.keys(), render_popup);
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 1) {
      if (popup.is_open()) return popup.close(loop.x());
      learn_wm_name(loop.x());
      refresh_processes(facts, config, root);
      auto room = popup_room(loop.x(), loop.dock().window);
      if (!room) return std::unexpected(room.error());
      const FittedInfoPopup fitted =
          fit_info_popup(*font, facts, config.process_sort, room->room.width, room->room.height);
      rows = fitted.rows;
      return popup.open(loop.x(), loop.dock().window,
                        {.width = fitted.width,
                         .height = fitted.height,
                         .name = "quorSystemInfo",
                         .border_colour = config.palette.dim},
                        render_popup);
    }
    if (button == 2) return loop.reload(ReloadTrigger::click);
    return {};
  };
  // Only the middle click writes a missing settings file, and the line
  // saying so follows `quiet`; SIGHUP only loads.
  hooks.reload = reload_hook(sysinfo_settings(), args, config, log,
                             {.written_at_sighup = false, .written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::sysinfo

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::sysinfo::run);
}
