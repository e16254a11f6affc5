/*
 * Brings a dockapp from its settings to a mapped tile, then hands it to the main loop. The slow
 * parts, the daemon check, the font search and the X connection, are started together and
 * collected later, while the program's optional steps run at fixed points in between. The first
 * failure returns at once, and what was built so far is released by its destructors. On success
 * everything moves into a Dockapp, which the second function lends to the loop.
 */
#include "runtime/dock_start.hpp"

#include <utility>

#include "runtime/cli.hpp"

namespace quor {

namespace {

// An empty step counts as success, so callers need not test for one.
Result<void> run_step(const std::function<Result<void>()>& step) {
  return step ? step() : Result<void>{};
}

std::string running_line(const DockappStart& start, std::uint32_t size) {
  return start.running_text ? start.running_text() : fmt::format("running ({}x{})", size, size);
}

}  // namespace

Result<Dockapp> start_dockapp(Logger& log, const DockConfig& config,
                              std::span<const std::string> args, const DockappStart& start) {
  log.follow(config);
  // The fork comes before the helpers and the connection, so that they belong to the process that
  // carries on. A failure returns here only when fork_failed is set, which is why it can be called
  // untested.
  if (config.background &&
      !daemonize(log, config.quiet, {.exit_on_fork_failure = !start.fork_failed}))
    start.fork_failed();
  if (auto ok = run_step(start.after_background); !ok) return std::unexpected(ok.error());

  DataDaemonCheck data_daemon = start.data_daemon ? DataDaemonCheck::start() : DataDaemonCheck{};
  std::optional<FontSearch> font_search;
  if (start.font) font_search.emplace(FontSearch::start(config.font, start.font_queries));
  // The result is not checked until the font has been dealt with, so when both fail the font's
  // error is the one returned.
  auto x = XConnection::open(start.pixel_format);
  // Dereferences start.data_daemon, so both calls test it first.
  const auto mark_hint = [&] {
    data_daemon.report_later(log, start.data_daemon->hint, start.data_daemon->hint_when_quiet);
  };
  if (start.data_daemon && !start.data_daemon->after_font) mark_hint();
  if (auto ok = run_step(start.while_connecting); !ok) return std::unexpected(ok.error());

  std::optional<Font> font;
  // With load_font the local font stays empty, and the popup below is then skipped even if the
  // program asks for one.
  if (font_search && start.load_font) {
    if (auto ok = start.load_font(*font_search); !ok) return std::unexpected(ok.error());
  } else if (font_search) {
    auto loaded = font_search->load(log);
    if (!loaded) return std::unexpected(loaded.error());
    font.emplace(std::move(*loaded));
  }
  if (auto ok = run_step(start.after_font); !ok) return std::unexpected(ok.error());
  if (start.data_daemon && start.data_daemon->after_font) mark_hint();

  const auto size = static_cast<std::uint32_t>(config.size);
  if (start.running_before_window) log.info("{}", running_line(start, size));
  // No step before this point may use the connection; everything after it may.
  if (!x) return std::unexpected(x.error());
  if (start.before_window) {
    if (auto ok = start.before_window(*x); !ok) return std::unexpected(ok.error());
  }
  auto dock = create_dock_window(*x, {.size = size,
                                      .instance = start.instance,
                                      .class_name = start.class_name,
                                      .slit = parse_dock_arg(args),
                                      .event_mask = start.event_mask,
                                      .input_child = start.input_child});
  if (!dock) return std::unexpected(dock.error());
  if (start.before_running) {
    if (auto ok = start.before_running(*x, *dock); !ok) return std::unexpected(ok.error());
  }
  install_sighup_handler();
  if (!start.running_before_window) log.info("{}", running_line(start, size));
  std::optional<PopupWindow> popup;
  if (start.popup && font) {
    PopupSpec wanted = start.popup(*font);
    if (wanted.name.empty()) wanted.name = start.class_name;
    auto made = create_popup(*x, dock->window, wanted);
    if (!made) return std::unexpected(made.error());
    popup.emplace(std::move(*made));
  }
  // The connection moves last, after the tile and popup have been made through it.
  return Dockapp{.x = std::move(*x),
                 .font = std::move(font),
                 .dock = *dock,
                 .popup = std::move(popup),
                 .data_daemon = std::move(data_daemon)};
}

Result<void> dock_event_loop(Dockapp& app, const Logger& log, DockHooks hooks,
                             DockLoopOptions options) {
  // The started popup overrides one the caller put in options; without it the caller's pointer is
  // kept. The loop holds pointers into app, so app must stay in place until this returns.
  if (app.popup) options.popup = &*app.popup;
  // The start-up lines held for pidof's answer wait no longer than the
  // first frame.
  hooks.after_first_frame = [&app, own = std::move(hooks.after_first_frame)](DockLoop& loop) {
    // The caller's hook was moved into this lambda before the assignment replaced it, and it may
    // be empty.
    if (own) own(loop);
    app.data_daemon.finish();
  };
  return dock_event_loop(app.x, app.dock, log, std::move(hooks), options);
}

}  // namespace quor
