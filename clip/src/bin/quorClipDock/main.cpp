// quorClipDock: the clipboard daemon's dockapp. The tile shows quorClip's
// active context, its item count and one square per context; a left click
// opens the history popup (click an item to paste it, "[clear]" to wipe the
// context), a middle click refreshes, a right click switches to the next
// context. A subscription thread follows the daemon's events; the daemon is
// started when nothing answers on its socket.
#include <xcb/xcb.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <variant>
#include <vector>

#include "clip/src/bin/quorClipDock/daemon_start.hpp"
#include "clip/src/bin/quorClipDock/dock_state.hpp"
#include "clip/src/bin/quorClipDock/face.hpp"
#include "clip/src/bin/quorClipDock/history_popup.hpp"
#include "clip/src/bin/quorClipDock/popup_window.hpp"
#include "clip/src/bin/quorClipDock/requests.hpp"
#include "clip/src/bin/quorClipDock/settings.hpp"
#include "clip/src/protocol/socket_path.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/font.hpp"
#include "runtime/keyboard.hpp"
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

FaceColours colours_of(const ClipDockConfig& config) {
  return {config.color.packed(), config.dim_color.packed()};
}

// The font given by --font or `font`, else fc-match's monospace font, else
// the first readable of the usual paths.
Result<Font> load_font(const ClipDockConfig& config, const Logger& log) {
  auto found = find_font(config.font, kFontCandidates, kFontMessages);
  if (!found) return std::unexpected(found.error());
  if (!config.font) log.info("using font {}", found->path);
  return Font::parse(std::move(found->bytes), kFontMessages);
}

// Paste requests run off the main thread so that a click never waits for
// the daemon; each thread lives for one request and is joined at exit.
class PasteWorkers {
 public:
  void start(const std::string& socket_path, const std::string& context, const std::string& id) {
    reap();
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
      threads_.push_back({std::jthread([=] {
                            paste_item(socket_path, context, id);
                            done->store(true);
                          }),
                          done});
    } catch (const std::system_error&) {
      // No thread to be had: the paste still happens, at the cost of a wait.
      paste_item(socket_path, context, id);
    }
  }

 private:
  void reap() {
    std::erase_if(threads_, [](const Worker& w) { return w.done->load(); });
  }
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> threads_;
};

Result<void> run(const std::vector<std::string>& args) {
  if (has_arg(args, "--help")) print_usage(clipdock_usage());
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

  std::optional<OpenPopup> popup;
  std::uint64_t seen_generation = 0;
  PasteWorkers pastes;

  const auto redraw_popup = [&]() -> Result<void> {
    return redraw_history_popup(*x, *popup, *font, state.snapshot(), colours_of(config));
  };
  const auto clamp_scroll = [&](std::size_t item_count) {
    popup->view.scroll = std::min(popup->view.scroll, max_scroll(popup->view, item_count));
  };
  const auto close_popup = [&]() -> Result<void> {
    auto ok = close_history_popup(*x, *popup);
    popup.reset();
    return ok;
  };

  // A click in the open popup: "[clear]" wipes the context and keeps the
  // popup; an item is pasted on a thread of its own and closes it; anything
  // else just closes it.
  const auto popup_click = [&](DockLoop& loop,
                               const xcb_button_press_event_t& press) -> Result<void> {
    const DockState snapshot = state.snapshot();
    const PopupHit hit = popup_hit(popup->view, snapshot, *font, press.event_x,
                                   static_cast<std::uint16_t>(press.event_y));
    if (std::holds_alternative<HitClear>(hit)) {
      clear_context(socket_path, snapshot.active_context);
      refresh_state(socket_path, state);
      clamp_scroll(state.snapshot().items.size());
      (void)redraw_popup();
      loop.request_redraw();
      return {};
    }
    if (const auto* item = std::get_if<HitItem>(&hit)) {
      pastes.start(socket_path, snapshot.active_context, snapshot.items[item->index].id);
    }
    return close_popup();
  };

  DockHooks hooks;
  hooks.redraw_due = [&](DockLoop&) {
    const std::uint64_t generation = state.generation.load();
    if (generation == seen_generation) return false;
    if (popup) {
      clamp_scroll(state.snapshot().items.size());
      (void)redraw_popup();
    }
    seen_generation = generation;
    return true;
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_face(face, *font, state.snapshot(), colours_of(config));
    return {};
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    switch (button) {
      case 1: {
        if (popup) return close_popup();
        auto opened = open_history_popup(*x, dock->window, *font, state.snapshot(),
                                         config.popup_items, colours_of(config));
        if (!opened) return std::unexpected(opened.error());
        popup = std::move(*opened);
        return {};
      }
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
  // The popup is this program's own, so its events are handled here before
  // the loop's tile dispatch.
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) -> Result<bool> {
    if (!popup) return false;
    const xcb_window_t window = popup->window.window;
    switch (event_type(event)) {
      case XCB_BUTTON_PRESS: {
        const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
        if (press.event != window) return false;
        if (press.detail == 4) {
          if (popup->view.scroll > 0) --popup->view.scroll;
          (void)redraw_popup();
        } else if (press.detail == 5) {
          popup->view.scroll = std::min(popup->view.scroll + 1,
                                        max_scroll(popup->view, state.snapshot().items.size()));
          (void)redraw_popup();
        } else if (auto ok = popup_click(loop, press); !ok) {
          return std::unexpected(ok.error());
        }
        return true;
      }
      case XCB_CLIENT_MESSAGE: {
        const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
        if (message.window != window || !is_delete_request(message, popup->window.wm_protocols,
                                                           popup->window.wm_delete_window)) {
          return false;
        }
        if (auto ok = close_popup(); !ok) return std::unexpected(ok.error());
        return true;
      }
      case XCB_CONFIGURE_NOTIFY: {
        const auto& configure = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
        if (configure.window != window) return false;
        if (configure.width != popup->view.width || configure.height != popup->view.height) {
          resize_history_popup(*x, *popup, configure.width, configure.height,
                               state.snapshot().items.size());
          (void)redraw_popup();
        }
        return true;
      }
      case XCB_DESTROY_NOTIFY: {
        const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
        if (destroyed.window != window) return false;
        popup.reset();
        return true;
      }
      case XCB_EXPOSE: {
        const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
        if (expose.window != window) return false;
        if (expose.count != 0) return true;
        if (auto ok = redraw_popup(); !ok) return std::unexpected(ok.error());
        return true;
      }
      case XCB_FOCUS_OUT:
      case XCB_KEY_PRESS: {
        // A real loss of focus, or Escape by its keysym (keycodes differ
        // between keyboards).
        if (!is_popup_close_event(popup->window, event, loop.keys())) return false;
        if (event_type(event) == XCB_KEY_PRESS &&
            reinterpret_cast<const xcb_key_press_event_t&>(event).event != window) {
          return false;
        }
        if (auto ok = close_popup(); !ok) return std::unexpected(ok.error());
        return true;
      }
      default:
        return false;
    }
  };

  auto ended = dock_event_loop(*x, *dock, log, std::move(hooks),
                               {.tick = std::chrono::milliseconds(80),
                                .exit_message = ExitMessage::never,
                                .clicks = nullptr,
                                .popup = nullptr});
  subscription.request_stop();
  return ended;
}

}  // namespace
}  // namespace quor::clipdock

int main(int argc, char** argv) {
  quor::ignore_sigpipe();
  const auto args = quor::collect_args(argc, argv);
  if (auto ok = quor::clipdock::run(args); !ok) {
    quor::die(ok.error());
  }
  return 0;
}
