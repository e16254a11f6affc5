// quorClipDock: the clipboard daemon's dockapp. The tile shows quorClip's
// active context, its item count and one square per context; a left click
// opens the history popup (click an item to paste it, "[clear]" to wipe the
// context), a middle click refreshes, a right click switches to the next
// context. A subscription thread follows the daemon's events; the daemon is
// started when nothing answers on its socket.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "clip/src/bin/quorClipDock/daemon_start.hpp"
#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/bin/quorClipDock/face.hpp"
#include "clip/src/bin/quorClipDock/popup_control.hpp"
#include "clip/src/bin/quorClipDock/requests.hpp"
#include "clip/src/bin/quorClipDock/settings.hpp"
#include "clip/src/protocol/socket_path.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/x11.hpp"

namespace quor::clipdock {
namespace {

constexpr FontMessages kFontMessages{
    .cannot_read = "cannot read font '{}': {}",
    .too_large = "font file too large ({} bytes, max {})",
    .no_font = "no font found; install a monospace font or use --font <path>",
    .parse = "font: {}",
};

// The font given by --font or `font`, else fc-match's monospace font, else
// the first readable of the usual paths.
Result<Font> load_font(const ClipDockConfig& config, const Logger& log) {
  auto found = find_font(config.font, kFontCandidates, kFontMessages);
  if (!found) return std::unexpected(found.error());
  if (!config.font) log.info("using font {}", found->path);
  return Font::parse(std::move(found->bytes), kFontMessages);
}

// The daemon, started when nothing answers and auto_start allows it, read
// once; then the subscription thread follows its events.
Result<void> follow_daemon(const ClipDockConfig& config, const Logger& log,
                           const std::string& socket_path, SharedState& state,
                           std::jthread& subscription) {
  const EnsureOptions ensure{.socket_path = socket_path,
                             .auto_start = config.auto_start_daemon,
                             .log = log,
                             .program = choose_daemon_program(own_binary_path(), ::getuid())};
  ensure_daemon(ensure);
  refresh_state(socket_path, state);
  try {
    subscription = std::jthread([&state, socket_path, ensure](std::stop_token stop) {
      run_subscription(stop, socket_path, state,
                       {.ensure_daemon = [&ensure, stop] { ensure_daemon(ensure, stop); },
                        .wait = wait_or_stop});
    });
  } catch (const std::system_error& e) {
    return fail("cannot start the subscription thread: {}", e.what());
  }
  return {};
}

// Other arguments are ignored, but the options every other program of the
// suite has are refused: taken as given, `--write-config` would start the
// tile and a daemon instead of writing a file.
void refuse_other_programs_options(std::span<const std::string> args) {
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i] == "--write-config" || args[i] == "--configure")
      refuse_unknown_option("quorClipDock", args[i]);
}

Result<void> run(const std::vector<std::string>& args) {
  if (has_arg(args, "--help")) print_usage(clipdock_usage());
  refuse_other_programs_options(args);
  ClipDockConfig config = load_clipdock_config(args);
  apply_clipdock_cli_settings(config, args);
  Logger log{"quorClipDock"};

  // Fixed for the whole run: a reload does not move the dock to another
  // daemon.
  const std::string socket_path =
      config.socket_path ? *config.socket_path : clip::default_socket_path();
  std::optional<Font> font;
  SharedState state;
  // The subscription's news ends the main loop's sleep; nothing else is due
  // while no event comes.
  std::optional<WakeFd> wake;
  std::jthread subscription;
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorclipdock",
       .class_name = "quorClipDock",
       .pixel_format = PixelFormatCheck::skip,
       .fork_failed =
           [&] {
             log.error("cannot fork into the background ({}); running in the foreground",
                       std::strerror(errno));
           },
       .font = false,
       .after_background = [&]() -> Result<void> {
         auto loaded = load_font(config, log);
         if (!loaded) return std::unexpected(loaded.error());
         font.emplace(std::move(*loaded));
         auto made = WakeFd::create();
         if (!made) return std::unexpected(made.error());
         wake.emplace(std::move(*made));
         state.wake = &*wake;
         return follow_daemon(config, log, socket_path, state, subscription);
       }});
  if (!app) return std::unexpected(app.error());

  PopupControl popup(app->x, *font, config, state, socket_path);
  std::uint64_t seen_generation = 0;

  DockHooks hooks;
  hooks.redraw_due = [&](DockLoop&) {
    const std::uint64_t generation = state.generation.load();
    if (generation == seen_generation) return false;
    popup.view_changed();
    seen_generation = generation;
    return true;
  };
  hooks.next_due = [](DockLoop&, due::Moment) { return due::kNever; };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_face(face, *font, state.snapshot(), config.palette);
    return {};
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    switch (button) {
      case 1:
        return popup.toggle(app->dock.window);
      case 2:
        loop.request_redraw();
        refresh_state(socket_path, state);
        return {};
      case 3:
        loop.request_redraw();
        cycle_context(socket_path, state);
        return {};
      default:
        return {};
    }
  };
  hooks.reload = [&](DockLoop&, ReloadTrigger) -> Result<void> {
    config = load_clipdock_config(args);
    apply_clipdock_cli_settings(config, args);
    log.follow(config);
    log.info("config reloaded (SIGHUP)");
    return {};
  };
  // The popup is this program's own, so its events are handled before the
  // loop's tile dispatch.
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) {
    return popup.handle(loop, event);
  };

  auto ended = dock_event_loop(*app, log, std::move(hooks),
                               {.tick = std::chrono::milliseconds(80),
                                .exit_message = ExitMessage::never,
                                .clicks = nullptr,
                                .popup = nullptr,
                                .wake = &*wake});
  subscription.request_stop();
  return ended;
}

}  // namespace
}  // namespace quor::clipdock

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::clipdock::run);
}
