// quorWeather: the weather dockapp. The tile shows the temperature and the
// condition that quorData keeps in data.json; a left click opens the
// details (feels-like, humidity, wind, pressure, cloud). It fetches nothing
// itself.
#include <chrono>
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
#include "runtime/x11.hpp"
#include "weather/face.hpp"
#include "weather/popup.hpp"
#include "weather/settings.hpp"
#include "weather/weather_data.hpp"

namespace quor::weather {
namespace {

using std::chrono::steady_clock;

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorWeather"};
  WeatherConfig config = settings::start(weather_settings(), args);
  set_data_file_override(config.data_file);
  // A reload may change `size` in the file, but the window and its buffer
  // keep the start-up one.
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorweather",
       .class_name = "quorWeather",
       .data_daemon = DataDaemonHint{.hint = kDataDaemonHint, .hint_when_quiet = false},
       .popup = [](const Font& font) {
         return PopupSpec{.width = weather_popup_width(font), .height = kPopupHeight};
       }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  // Looked up at each look, so a data.json that appears later is found.
  const auto data_path = [&] {
    return data_file_path(args, data_file_override(), PathEnv::from_process());
  };
  DataFileWatch<WeatherRecord> data =
      DataFileWatch<WeatherRecord>(weather_member, steady_clock::now());
  WeatherKey shown;

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    data.refresh(data_path(), steady_clock::now());
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return weather_change_key(data.contents) != shown; };
  // Nothing shown follows the clock: only the next look at data.json.
  hooks.next_due = [&](DockLoop&, due::Moment) { return data.next_look(); };
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    const WeatherKey key = weather_change_key(data.contents);
    // An open popup follows the shown values, not every change of humidity
    // or wind; Expose and reopening bring those.
    if (key != shown) {
      if (auto ok = loop.redraw_popup(); !ok) return ok;
    }
    draw_weather_face(face, *font, data.contents, config);
    shown = key;
    return {};
  };
  hooks.render_popup = [&](DockLoop&, PixelBuffer& pixels) -> Result<void> {
    draw_weather_popup(pixels, *font, config, data.contents);
    return {};
  };
  hooks.default_click = toggle_popup_or_reload;
  // Only the middle click writes a missing settings file; a SIGHUP never
  // creates one.
  hooks.reload = reload_hook(weather_settings(), args, config, log,
                             {.written_at_sighup = false, .written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(500),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::weather

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::weather::run);
}
