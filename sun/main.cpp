// quorSun: the sun dockapp. The tile shows a drawn sun with today's sunrise
// and sunset from quorData's data.json and an optional label; a left click
// opens the day's sun times with twilight and day length. Nothing shown
// depends on the clock, so the tile is drawn again only when the rise or
// set text changes, on Expose and after a reload.
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/data_file.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"
#include "sun/face.hpp"
#include "sun/popup.hpp"
#include "sun/settings.hpp"
#include "sun/sun_data.hpp"

namespace quor::sun {
namespace {

using std::chrono::steady_clock;

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorSun"};
  SunConfig config = settings::start(sun_settings(), args);
  set_data_file_override(config.data_file);
  // The window, the buffers and the font keep their start-up size and font
  // through reloads.
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorsun",
       .class_name = "quorSun",
       .data_daemon = DataDaemonHint{.hint = kDataDaemonHint, .hint_when_quiet = false},
       .popup = [](const Font& font) {
         return PopupSpec{.width = sun_popup_width(font), .height = kPopupHeight};
       }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  const auto data_path = data_file_path(args, data_file_override(), PathEnv::from_process());
  DataFileWatch<SunRecord> data = DataFileWatch<SunRecord>(sun_member, steady_clock::now());
  ShownTimes shown;

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    data.refresh(data_path, steady_clock::now());
    return {};
  };
  // Nothing shown follows the clock: only the next look at data.json.
  hooks.next_due = [&](DockLoop&, due::Moment) { return data.next_look(); };
  // Only rise and set are on the tile; new transit or twilight times alone
  // wait for the popup's next drawing. A change redraws the visible popup
  // too, just before the face.
  bool data_changed = false;
  hooks.redraw_due = [&](DockLoop&) {
    if (!shown.take_change(data.contents)) return false;
    data_changed = true;
    return true;
  };
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    if (std::exchange(data_changed, false)) {
      if (auto ok = loop.redraw_popup(); !ok) return ok;
    }
    draw_sun_face(face, *font, config, data.contents);
    return {};
  };
  hooks.render_popup = [&](DockLoop&, PixelBuffer& pixels) -> Result<void> {
    draw_sun_popup(pixels, *font, config, data.contents);
    return {};
  };
  hooks.default_click = toggle_popup_or_reload;
  // The default middle click writes a missing settings file from the running
  // settings first; a SIGHUP never writes. Both messages of the write follow
  // `quiet`.
  hooks.reload = reload_hook(sun_settings(), args, config, log,
                             {.written_at_sighup = false,
                              .written_shown_when_quiet = false,
                              .failure_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(500),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::sun

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::sun::run);
}
