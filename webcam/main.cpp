// quorWebCam: the latest snapshot of one camera, fitted into the tile. The
// snapshot file (rewritten by a capture script, such as the one quorData
// runs) is looked at every `interval` seconds and decoded only when it
// changed; once older than `stale_after` the picture is dimmed and badged
// with its age, and without one the tile reads NO SIGNAL. A left click opens
// the snapshot in an image viewer, a right click the live stream in a video
// player, a middle click or SIGHUP reloads the settings. Between looks the
// loop sleeps until the next one, the moment the picture turns stale, or
// the badge's next repaint.
#include <chrono>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"
#include "webcam/launch.hpp"
#include "webcam/settings.hpp"
#include "webcam/snapshot.hpp"
#include "webcam/tile.hpp"

namespace quor::webcam {
namespace {

using Clock = std::chrono::steady_clock;
using Wall = std::chrono::system_clock;

// While a badge is shown, its age is looked at this often; the tile is sent
// again only when the text changed.
constexpr auto kStaleRepaint = std::chrono::seconds(5);

// Checked in the foreground, before any fork, so that it is always seen.
std::filesystem::path require_snapshot_path(const WebCamConfig& config,
                                            const std::vector<std::string>& args,
                                            const Logger& log) {
  if (auto path = snapshot_path(config, args, PathEnv::from_process())) return *path;
  log.error("no snapshot image configured");
  Logger::line("Set image in the config, or use --image PATH / --camera NAME");
  std::exit(1);
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorWebCam"};
  WebCamConfig config = settings::start(webcam_settings(), args);
  log.follow(config);
  const std::filesystem::path watched = require_snapshot_path(config, args, log);

  // Found before the fork; read whole whatever its size (a CJK font for the
  // label may be large), and a font FreeType refuses is reported in its
  // words.
  constexpr FontMessages kFontMessages{.parse = "{}"};
  auto found =
      FontSearch::start(config.font).finish(kFontCandidates, kFontMessages, kNoFontFileLimit);
  if (!found) return std::unexpected(found.error());
  log.info("using font {}", found->path);
  auto font = Font::load(std::move(*found), kFontMessages);
  if (!font) return std::unexpected(font.error());
  // Fixed for the run: a reload does not resize the tile or change the file.
  const auto size = static_cast<std::uint32_t>(config.size);
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorwebcam", .class_name = "quorWebCam", .font = false, .running_text = [&] {
         return fmt::format("running ({0}x{0}), watching {1}", size, watched.string());
       }});
  if (!app) return std::unexpected(app.error());

  SnapshotFrame frame = open_snapshot(watched, size, log);
  std::string label = display_label(config, args);
  bool changed = false;
  TileLook drawn;

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (due::seconds_passed(frame.last_check, Clock::now(), config.interval))
      changed = refresh_snapshot(frame, size, false, log) || changed;
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) {
    return std::exchange(changed, false) ||
           tile_look(frame, config.stale_after, Wall::now()) != drawn;
  };
  hooks.next_due = [&](DockLoop&, due::Moment now) {
    const auto look = tile_look(frame, config.stale_after, Wall::now());
    return due::earliest({due::every_seconds(frame.last_check, config.interval),
                          stale_moment(frame, config.stale_after, Wall::now(), now),
                          look.badge.empty() ? due::kNever : now + kStaleRepaint});
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& tile) -> Result<void> {
    drawn = tile_look(frame, config.stale_after, Wall::now());
    draw_webcam_tile(tile, *font, frame, drawn, label, config.palette.dim);
    return {};
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 1) show_in_viewer(config, frame.path, log);
    if (button == 2) return loop.reload(ReloadTrigger::click);
    if (button == 3) play_stream(config, log);
    return {};
  };
  // A reload writes no missing file; it reads the snapshot again whatever
  // its stamp says.
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(webcam_settings(), args, config, log, trigger, {.written = false});
    label = display_label(config, args);
    refresh_snapshot(frame, size, true, log);
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(500),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::webcam

int main(int argc, char** argv) {
  quor::ignore_sigpipe();
  const auto args = quor::collect_args(argc, argv);
  if (auto ok = quor::webcam::run(args); !ok) quor::die(ok.error());
  return 0;
}
