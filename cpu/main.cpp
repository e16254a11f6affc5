// quorCPU: the processor load in the slit. The tile shows the usage of the
// whole machine as a percentage and a bar, and the 1-, 5- and 15-minute load
// averages; a left click opens a popup beside the tile with the usage of
// every core. /proc is sampled every `interval` seconds (taken once at
// start-up; an interval that spans a suspend starts the usages afresh);
// between samples the loop sleeps until the next one is due.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "cpu/face.hpp"
#include "cpu/sampler.hpp"
#include "cpu/settings.hpp"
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

namespace quor::cpu {
namespace {

using std::chrono::steady_clock;

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorCPU"};
  CpuConfig config = settings::start(cpu_settings(), args);
  // Fixed for the run: a reload may change `size`, `font` or `interval` in
  // the file, but the window, the font and the sampling keep these.
  auto app = start_dockapp(log, config, args, {.instance = "quorcpu", .class_name = "quorCPU"});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, _, data_daemon] = *app;
  // Test hook: QUOR_CPU_TEST_ROOT names a tree whose proc/stat and
  // proc/loadavg stand for the machine's (a fixture of many cores).
  const char* test_root = std::getenv("QUOR_CPU_TEST_ROOT");
  const std::filesystem::path root = test_root ? test_root : "/";
  CpuMonitor monitor = new_cpu_monitor(root);

  const std::uint64_t interval = config.interval;
  auto last_sample = steady_clock::now();
  due::Stamp last_stamp = due::Stamp::now();
  bool sampled = false;
  PopupBesideTile popup;
  cpu::CpuPopupLayout layout;  // of the open popup
  const PopupRender render_popup = [&](PopupWindow& p) -> Result<void> {
    draw_cpu_popup(p.buffer, *font, monitor, config, layout);
    return {};
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (due::seconds_passed(last_sample, steady_clock::now(), interval)) {
      const due::Stamp stamp = due::Stamp::now();
      if (due::suspended_between(last_stamp, stamp))
        restart_cpu_monitor(monitor, root);
      else
        sample_cpu_monitor(monitor, root);
      last_stamp = stamp;
      last_sample = steady_clock::now();
      sampled = true;
    }
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(sampled, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    return due::every_seconds(last_sample, interval);
  };
  // A new sample, an Expose of the tile or a reload: the open popup shows
  // the same figures as the tile (it keeps the size it opened with). Its
  // failure is left to the next request that needs the connection.
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    (void)popup.redraw(loop.x(), render_popup);
    draw_cpu_face(face, *font, monitor, config);
    return {};
  };
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) {
    return popup.take_event(loop.x(), event, loop.keys(), render_popup);
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 1) {
      if (popup.is_open()) return popup.close(loop.x());
      // Laid out for the room beside the tile of the moment: a machine with
      // many cores gets columns rather than a popup taller than its screen.
      auto room = popup_room(loop.x(), loop.dock().window);
      if (!room) return std::unexpected(room.error());
      layout = cpu_popup_layout(*font, monitor, room->room.width, room->room.height);
      return popup.toggle(loop.x(), loop.dock().window,
                          {.width = layout.width,
                           .height = layout.height,
                           .name = "quorCPU",
                           .border_colour = config.palette.dim},
                          render_popup);
    }
    if (button == 2) return loop.reload(ReloadTrigger::click);
    return {};
  };
  hooks.reload = reload_hook(cpu_settings(), args, config, log);
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::always,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::cpu

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::cpu::run);
}
