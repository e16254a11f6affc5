// quorExample: the smallest complete dockapp. It sits in the slit, draws its
// frame and a few lines of text, opens a popup on a left click, reloads its
// settings on a middle click and on SIGHUP, counts right clicks, and exits on
// the window manager's close request or when its window is destroyed.
#include "examples/face.hpp"
#include "examples/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/x11.hpp"

namespace quor::example {
namespace {

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorExample"};
  ExampleConfig config = settings::start(example_table(), args);
  // The background, the font, the tile with its hidden popup and the running
  // line; a program's own start-up steps are hooks of DockappStart.
  auto app = start_dockapp(
      log, config, args,
      {.instance = "quorexample", .class_name = "quorExample", .popup = [](const Font&) {
         return PopupSpec{.width = kPopupWidth, .height = kPopupHeight};
       }});
  if (!app) {
    return std::unexpected(app.error());
  }
  auto& [x, font, dock, popup, data_daemon] = *app;

  Counters counters;
  DockHooks hooks;
  hooks.redraw = [&](DockLoop& loop, PixelBuffer& face) -> Result<void> {
    draw_face(face, *font, config, counters);
    return loop.redraw_popup();
  };
  // Nothing here follows the clock: the loop sleeps until an event or a
  // signal.
  hooks.next_due = [](DockLoop&, due::Moment) { return due::kNever; };
  hooks.render_popup = [&](DockLoop&, PixelBuffer& pixels) -> Result<void> {
    draw_popup(pixels, *font, config, counters);
    return {};
  };
  // The usual left and middle clicks; the right one is counted.
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button != 3) return toggle_popup_or_reload(loop, button);
    ++counters.right_clicks;
    loop.request_redraw();
    return {};
  };
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(example_table(), args, config, log, trigger);
    ++counters.reloads;
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(100),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::example

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::example::run);
}
