// quorSolarSystem: the planets around the Sun in the slit. The tile shows
// the Sun, a faint ring per orbit on a logarithmic scale and each planet as
// a coloured dot where the published elements put it; the positions are
// computed every `interval` seconds (taken once at start-up). A left click
// opens the distances popup beside the tile, with fresh positions.
#include <chrono>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/text.hpp"
#include "runtime/x11.hpp"
#include "solar/distances.hpp"
#include "solar/ephemeris.hpp"
#include "solar/orbit_view.hpp"
#include "solar/settings.hpp"
#include "solar/updates.hpp"

namespace quor::solar {
namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorSolarSystem"};
  SolarConfig config = settings::start(solar_settings(), args);
  // Fixed for the run: a reload may change `size`, `font` or `interval` in
  // the file, but the window, the font and the updates keep these.
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorsolarsystem", .class_name = "quorSolarSystem"});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, _, data_daemon] = *app;
  PositionUpdates updates(config.interval, steady_clock::now(), system_clock::now());

  const auto sample_width =
      static_cast<std::uint32_t>(text_width(*font, kMeasuringSample, kPopupTextPx));
  PopupBesideTile popup;
  std::uint16_t diagram = 0;
  const PopupRender render_popup = [&](PopupWindow& p) -> Result<void> {
    draw_distances_popup(p.buffer, *font, updates.snapshot(), config.palette.dim, diagram);
    return {};
  };
  // The open popup follows the tile when a redraw was asked for (an Expose
  // of the tile, a reload), not at every update of the positions.
  bool updated = false;
  bool popup_follows = false;

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (updates.refresh(steady_clock::now(), system_clock::now())) updated = true;
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(updated, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) { return updates.next_due(); };
  // A set clock or a resume from suspend: the positions of the moment, on
  // the tile and in the open popup, and the interval starts again.
  hooks.clock_changed = [&](DockLoop&) {
    updates.renew(steady_clock::now(), system_clock::now());
    popup_follows = true;
  };
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    // A failure here is left to the next request that needs the connection.
    if (std::exchange(popup_follows, false)) (void)popup.redraw(loop.x(), render_popup);
    draw_solar_tile(face, updates.snapshot(), config.palette);
    return {};
  };
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) -> Result<bool> {
    if (event_type(event) == XCB_EXPOSE &&
        reinterpret_cast<const xcb_expose_event_t&>(event).window == loop.dock().window)
      popup_follows = true;
    return popup.take_event(loop.x(), event, loop.keys(), render_popup);
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 2) return loop.reload(ReloadTrigger::click);
    if (button != 1) return {};
    if (popup.is_open()) return popup.close(loop.x());
    // Opening shows the positions of the moment and restarts the interval.
    updates.renew(steady_clock::now(), system_clock::now());
    auto room = popup_room(loop.x(), loop.dock().window);
    if (!room) return std::unexpected(room.error());
    const DistancesLayout layout =
        distances_popup_layout(sample_width, room->where.monitor, room->where.tile, room->frame);
    diagram = layout.diagram;
    loop.request_redraw();
    return popup.open(loop.x(), loop.dock().window,
                      {.width = layout.width,
                       .height = layout.height,
                       .name = "quorSolarSystem",
                       .border_colour = config.palette.dim,
                       .placer = [](const TileOnMonitor& where, std::uint32_t width,
                                    std::uint32_t height, const FrameExtents& frame) {
                         return distances_popup_place(where.monitor, where.tile, width, height,
                                                      frame, where.neighbours);
                       }},
                      render_popup);
  };
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(solar_settings(), args, config, log, trigger, {.written_at_sighup = false});
    popup_follows = true;
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::always,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::solar

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::solar::run);
}
