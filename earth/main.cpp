// quorEarth: a world map shaded by the day/night terminator for the current
// UTC time, the next sunrise or sunset from quorData's data.json and an
// optional label, in the slit; a left click opens the sun popup, a middle
// click reloads the settings.
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "earth/face.hpp"
#include "earth/settings.hpp"
#include "earth/sun_data.hpp"
#include "earth/terminator.hpp"
#include "embedded/earth_png.hpp"
#include "runtime/cli.hpp"
#include "runtime/data_file.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/paths.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/x11.hpp"

namespace quor::earth {
namespace {

using std::chrono::sys_seconds;

// The wall clock, which a test can set: QUOR_EARTH_TEST_NOW=<seconds since
// the epoch> starts it at that instant, from where it runs on, so that a
// test reads back the pixels of a known sun position and sees the minute
// change when it chooses. A test hook only; unset in normal use.
class WallClock {
 public:
  WallClock() {
    if (const char* start = std::getenv("QUOR_EARTH_TEST_NOW")) {
      // Up to the end of year 9999.
      if (const auto seconds = parse_unsigned(start); seconds && *seconds <= 253402300799) {
        offset_ = std::chrono::seconds{static_cast<std::int64_t>(*seconds)} -
                  std::chrono::floor<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch());
      }
    }
  }
  sys_seconds now() const {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() + offset_);
  }
  std::chrono::seconds offset() const { return offset_; }

 private:
  std::chrono::seconds offset_{0};
};

std::int64_t utc_minute(sys_seconds t) {
  return std::chrono::floor<std::chrono::minutes>(t).time_since_epoch().count();
}

// The local wall-clock time of day in minutes, in the system time zone.
std::int32_t local_minutes(sys_seconds t) {
  const std::time_t seconds = t.time_since_epoch().count();
  std::tm local{};
  if (!::localtime_r(&seconds, &local)) {
    return 0;
  }
  return local.tm_hour * 60 + local.tm_min;
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorEarth"};
  EarthConfig config = settings::start(earth_settings(), args);
  set_data_file_override(config.data_file);
  // pidof and fc-match run while the texture is decoded and X is connected;
  // what they lead to is said in the usual order, the lines from pidof's
  // on once the tile is drawn.
  std::optional<EarthTexture> texture;
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorearth",
                            .class_name = "quorEarth",
                            .data_daemon = DataDaemonHint{.hint = kDataDaemonHint},
                            .while_connecting = [&]() -> Result<void> {
                              auto decoded = decode_earth_texture(embedded::earth_png());
                              if (!decoded) return std::unexpected(decoded.error());
                              texture.emplace(std::move(*decoded));
                              log.info("loaded earth texture ({}x{})", texture->texture_width,
                                       texture->texture_height);
                              return {};
                            },
                            .popup =
                                [](const Font& font) {
                                  const PopupSize size = earth_popup_size(font);
                                  return PopupSpec{.width = size.width, .height = size.height};
                                }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  // Neither the command line, the data_file setting of start-up nor the
  // environment change while running, so the data file's path is fixed.
  const auto data_path = data_file_path(args, data_file_override(), PathEnv::from_process());
  DataFileWatch<SunContents> sun_data =
      DataFileWatch<SunContents>(take_sun, std::chrono::steady_clock::now());
  const WallClock clock;
  std::optional<std::int64_t> drawn_minute;
  // The face's instant while the open popup is redrawn with it.
  std::optional<sys_seconds> face_time;

  const auto scene = [&](sys_seconds now) {
    return EarthScene{*texture, subsolar_point(now), shown_sun_data(sun_data), *font,
                      config.palette};
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    sun_data.refresh(data_path, std::chrono::steady_clock::now());
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return utc_minute(clock.now()) != drawn_minute; };
  hooks.next_due = [&](DockLoop&, due::Moment) { return sun_data.next_look(); };
  // The terminator and the next sun event follow the minute; a set clock
  // or a resume redraws at once.
  hooks.next_wall_due = [&](DockLoop&, due::Wall now) {
    return earth_next_minute(now, clock.offset());
  };
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    const sys_seconds now = clock.now();
    drawn_minute = utc_minute(now);
    draw_earth_face(face, scene(now), config.label, local_minutes(now));
    face_time = now;
    auto shown = loop.redraw_popup();
    face_time.reset();
    return shown;
  };
  hooks.render_popup = [&](DockLoop&, PixelBuffer& pixels) -> Result<void> {
    draw_earth_popup(pixels, scene(face_time.value_or(clock.now())));
    return {};
  };
  hooks.default_click = toggle_popup_or_reload;
  hooks.reload = reload_hook(earth_settings(), args, config, log);
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(500),
                          .exit_message = ExitMessage::always,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::earth

int main(int argc, char** argv) {
  ::tzset();
  return quor::run_main(argc, argv, quor::earth::run);
}
