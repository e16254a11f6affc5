// quorMoon: the moon-phase dockapp. The tile shows the moon disc shaded for
// the phase computed from the clock, the phase name and the lit percentage;
// a left click opens the moon data quorData published (rise, set, transit,
// next full and new moon).
//
// Test hook: QUOR_MOON_NOW, seconds since the Unix epoch, fixes the clock
// the phase is computed from (read once, here, never by the drawing code).
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "embedded/moon_png.hpp"
#include "moon/face.hpp"
#include "moon/phase.hpp"
#include "moon/popup.hpp"
#include "moon/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/data_file.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/x11.hpp"

namespace quor::moon {
namespace {

using std::chrono::steady_clock;
using std::chrono::system_clock;

// The clock the phase comes from: the system clock, or the fixed instant of
// the test hook.
std::function<system_clock::time_point()> phase_clock() {
  if (const char* fixed = std::getenv("QUOR_MOON_NOW")) {
    if (auto seconds = parse_unsigned(fixed)) {
      const auto at = system_clock::time_point(std::chrono::seconds(*seconds));
      return [at] { return at; };
    }
  }
  return [] { return system_clock::now(); };
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorMoon"};
  MoonConfig config = settings::start(moon_settings(), args);
  set_data_file_override(config.data_file);

  // Fixed for the run: a reload may change `size` in the file, but the
  // window, the geometry, the texture and the name choice keep this one.
  const auto size = static_cast<std::uint32_t>(config.size);
  const MoonFaceGeometry geometry = moon_face_geometry(size);
  const bool long_names = size > 127;
  std::optional<Result<MoonTexture>> texture;
  // fc-match and pidof run while the texture is scaled and X is connected;
  // what they lead to is said in the usual order (a texture that failed
  // after the font's lines, the hint after it, then the running line), the
  // lines from pidof's on once the tile is drawn. Quiet skips the check.
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quormoon",
       .class_name = "quorMoon",
       .data_daemon = config.quiet ? std::nullopt
                                   : std::optional<DataDaemonHint>{{.hint = kDataDaemonHint,
                                                                    .after_font = true}},
       .while_connecting = [&]() -> Result<void> {
         texture.emplace(load_moon_texture(embedded::moon_png(), geometry.disc_size));
         return {};
       },
       .after_font = [&]() -> Result<void> {
         if (!*texture) return std::unexpected(texture->error());
         return {};
       },
       .running_text =
           [&] {
             return fmt::format("running ({0}x{0}, moon {1}px, {2})", size, geometry.disc_size,
                                config.southern ? "southern" : "northern");
           },
       .running_before_window = true,
       .popup =
           [](const Font& font) {
             return PopupSpec{.width = moon_popup_width(font), .height = kPopupHeight};
           }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;
  const auto data_path = data_file_path(args, data_file_override(), PathEnv::from_process());
  DataFileWatch<MoonRecord> data = DataFileWatch<MoonRecord>(moon_member, steady_clock::now());

  const auto now_utc = phase_clock();
  PhaseWatch phase_watch(steady_clock::now());

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    data.refresh(data_path, steady_clock::now());
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) {
    return phase_watch.due(steady_clock::now(), [&] { return moon_phase(now_utc()).illumination; });
  };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    return due::earliest({data.next_look(), phase_watch.next_look()});
  };
  // A set clock or a resume from suspend: the redraw the loop makes after
  // it computes the phase from the clock as it now reads.
  hooks.clock_changed = [](DockLoop&) {};
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    const MoonPhase phase = moon_phase(now_utc());
    draw_moon_face(face, *font, geometry, (*texture)->texels, phase.fraction, phase.illumination,
                   long_names ? phase.name : phase.short_name, config);
    phase_watch.drawn(phase.illumination);
    return {};
  };
  hooks.render_popup = [&](DockLoop&, PixelBuffer& pixels) -> Result<void> {
    draw_moon_popup(pixels, *font, config, data.contents);
    return {};
  };
  hooks.default_click = toggle_popup_or_reload;
  // Both reloads write a missing settings file; unlike quorEarth, quiet
  // hides the line saying so (a failure is still shown).
  hooks.reload =
      reload_hook(moon_settings(), args, config, log, {.written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(500),
                          .refresh_before_events = true,
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::moon

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::moon::run);
}
