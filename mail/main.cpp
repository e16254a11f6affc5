// quorMail: unread mail of up to three Maildir trees. Every `interval`
// seconds the loop counts the message files of every `new` folder and draws
// the tile when a count changed; in between it sleeps. The left click opens
// the mail client, the right click the compose command, both found at
// start-up when not configured; the middle click reloads the settings and
// counts again.
#include <chrono>
#include <string>
#include <vector>

#include "mail/face.hpp"
#include "mail/maildirs.hpp"
#include "mail/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::mail {
namespace {

using std::chrono::steady_clock;

void announce_dirs(const MailConfig& config, const Logger& log) {
  for (const auto& dir : config.dirs) log.info("monitoring {} ({})", dir.label, dir.path);
  if (config.dirs.empty()) {
    log.info("no mail directories found");
    log.info("  Configure with: quorMail --configure");
    log.info("  Or set maildir1 in ${{XDG_CONFIG_HOME:-~/.config}}/quorMail/config");
  }
}

std::vector<std::string> paths_of(const std::vector<MailDir>& dirs) {
  std::vector<std::string> paths;
  for (const auto& d : dirs) paths.push_back(d.path);
  return paths;
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorMail"};
  MailConfig config = settings::start(mail_settings(), args);
  log.follow(config);
  announce_dirs(config, log);

  // The clicks of buttons 1 and 3 are fixed here; button 2 follows reloads.
  ClickCommands clicks;
  clicks.left_click = resolve_click_command(config.clicks.left_click, kMailClients, "mail client",
                                            "no mail client found (left-click disabled)", log);
  clicks.right_click =
      resolve_click_command(config.clicks.right_click, kComposeCommands, "compose command",
                            "no compose command found (right-click disabled)", log);
  clicks.middle_click = config.clicks.middle_click;
  // Size and interval keep their start-up values through reloads.
  const std::uint64_t interval = config.interval;
  UnreadCounts counts;
  auto last_count = steady_clock::now();
  auto app = start_dockapp(log, config, args,
                           {.instance = "quormail",
                            .class_name = "quorMail",
                            .before_running = [&](XConnection&, const DockWindow&) -> Result<void> {
                              // The first walk of a large tree takes a while;
                              // a SIGHUP meanwhile is a reload once the loop
                              // runs, never the end of the program.
                              install_sighup_handler();
                              count_all_unread(config.dirs, counts);
                              last_count = steady_clock::now();
                              return {};
                            },
                            .running_text =
                                [&] {
                                  return fmt::format(
                                      "running ({0}x{0}, {1} unread, left: {2}, right: {3})",
                                      config.size, counts.total, clicks.left_click.value_or("none"),
                                      clicks.right_click.value_or("none"));
                                }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  bool changed = false;
  const auto recount = [&] {
    UnreadCounts fresh;
    count_all_unread(config.dirs, fresh);
    last_count = steady_clock::now();
    if (fresh != counts) changed = true;
    counts = std::move(fresh);
  };

  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (due::seconds_passed(last_count, steady_clock::now(), interval)) recount();
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(changed, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) { return due::every_seconds(last_count, interval); };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_mail_tile(face, *font, config, counts);
    return {};
  };
  // The middle button reloads; the others have only their commands.
  hooks.default_click = toggle_popup_or_reload;
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    const auto before = paths_of(config.dirs);
    reload_config(mail_settings(), args, config, log, trigger, {.written_shown_when_quiet = false});
    // A file that names no directory watches the detected one, as at
    // start-up, rather than nothing until a restart.
    if (config.dirs.empty()) config.dirs = detect_mail_dir();
    clicks.middle_click = config.clicks.middle_click;
    // The middle click is the user's "refresh": it counts at once. Rows must
    // never show the count of another directory.
    if (trigger == ReloadTrigger::click || paths_of(config.dirs) != before) recount();
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &clicks});
}

}  // namespace
}  // namespace quor::mail

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::mail::run);
}
