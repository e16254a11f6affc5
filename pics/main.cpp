// quorPics: the pictures of a folder in turn, each fitted to the tile. The
// folder is read at start-up and at the end of every round; the picture
// changes every `interval` seconds and on a right click, a left click opens
// it in an image viewer and a middle click reloads the settings. Between
// changes the loop sleeps until the next timed advance, an event or SIGHUP.
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "pics/picture.hpp"
#include "pics/picture_list.hpp"
#include "pics/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/viewer.hpp"
#include "runtime/x11.hpp"

namespace quor::pics {
namespace {

using Clock = std::chrono::steady_clock;

// Checked in the foreground, before any fork, so that it is always seen.
void require_directory(const PicsConfig& config, const Logger& log) {
  if (config.directory) return;
  log.error("no directory configured");
  Logger::line(
      "Set directory in ${XDG_CONFIG_HOME:-~/.config}/quorPics/config or use "
      "--directory PATH");
  std::exit(1);
}

// The `viewer` setting, else the first installed known viewer, with the
// picture's path as its one argument.
void open_in_viewer(const std::filesystem::path& picture, const PicsConfig& config,
                    const Logger& log) {
  std::optional<std::string> viewer = config.viewer;
  if (!viewer || viewer->empty()) viewer = find_image_viewer();
  if (!viewer) {
    log.error("no image viewer found");
    return;
  }
  spawn_program_with_arg(*viewer, picture.string());
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorPics"};
  PicsConfig config = settings::start(pics_settings(), args);
  log.follow(config);
  require_directory(config, log);
  // Fixed for the run: a reload does not resize the tile or change the folder.
  const auto size = static_cast<std::uint32_t>(config.size);
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorpics", .class_name = "quorPics", .font = false});
  if (!app) return std::unexpected(app.error());

  PictureList list =
      build_picture_list(*config.directory, config.shuffle, log,
                         seed_from_wall_clock(std::chrono::system_clock::now()), Clock::now());
  load_current_picture(list, size, log);
  install_sighup_handler();

  bool advanced = false;
  const auto advance = [&] {
    advance_picture(list, size, config.shuffle, log, Clock::now());
    advanced = true;
  };
  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (config.interval > 0 && due::seconds_passed(list.last_change, Clock::now(), config.interval))
      advance();
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(advanced, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    if (config.interval == 0) return due::kNever;
    return due::every_seconds(list.last_change, config.interval);
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_pics_tile(face, list.current);
    return {};
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 1 && list.position < list.paths.size())
      open_in_viewer(list.paths[list.position], config, log);
    if (button == 2) return loop.reload(ReloadTrigger::click);
    if (button == 3) {
      advance();
      loop.request_redraw();
    }
    return {};
  };
  // Both reloads write a missing settings file from the running settings.
  hooks.reload = reload_hook(pics_settings(), args, config, log);
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(250),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::pics

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::pics::run);
}
