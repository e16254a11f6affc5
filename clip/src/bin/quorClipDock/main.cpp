// quorClipDock: the clipboard daemon's dockapp. The tile shows quorClip's
// active context, its item count and one square per context; a left click
// opens the history popup (click an item to paste it, "[clear]" to wipe the
// context), a middle click refreshes, a right click switches to the next
// context. A subscription thread follows the daemon's events; the daemon is
// started when nothing answers on its socket.
#include <cerrno>
#include <chrono>
#include <cstring>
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
  log.follow(config);

  if (config.background && !daemonize(log, config.quiet, {.exit_on_fork_failure = false})) {
    log.error("cannot fork into the background ({}); running in the foreground",
              std::strerror(errno));
  }

  // Fixed for the whole run: a reload does not move the dock to another
  // daemon.
  const std::string socket_path =
      config.socket_path ? *config.socket_path : clip::default_socket_path();
  auto font = load_font(config, log);
  if (!font) return std::unexpected(font.error());

  SharedState state;
  // The subscription's news ends the main loop's sleep; nothing else is due
  // while no event comes.
  auto wake = WakeFd::create();
  if (!wake) return std::unexpected(wake.error());
  state.wake = &*wake;
  const EnsureOptions ensure{.socket_path = socket_path,
                             .auto_start = config.auto_start_daemon,
                             .log = log,
                             .program = choose_daemon_program(own_binary_path(), ::getuid())};
  ensure_daemon(ensure);
  refresh_state(socket_path, state);
  std::jthread subscription;
  try {
    subscription = std::jthread([&state, socket_path, ensure](std::stop_token stop) {
      run_subscription(stop, socket_path, state,
                       {.ensure_daemon = [&ensure, stop] { ensure_daemon(ensure, stop); },
                        .wait = wait_or_stop});
    });
  } catch (const std::system_error& e) {
    return fail("cannot start the subscription thread: {}", e.what());
  }

  auto x = XConnection::open(PixelFormatCheck::skip);
  if (!x) return std::unexpected(x.error());
  auto dock = create_dock_window(*x, {.size = static_cast<std::uint32_t>(config.size),
                                      .instance = "quorclipdock",
                                      .class_name = "quorClipDock",
                                      .slit = parse_dock_arg(args)});
  if (!dock) return std::unexpected(dock.error());
  log.info("running ({}x{})", config.size, config.size);
  install_sighup_handler();

  PopupControl popup(*x, *font, config, state, socket_path);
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
        return popup.toggle(dock->window);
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

  auto ended = dock_event_loop(*x, *dock, log, std::move(hooks),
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
