// quorLauncher: one to four launcher buttons in one tile, each showing its
// icon. A left click flashes the button and starts its command; middle and
// right clicks run the button's own commands, else the middle click runs
// `middle_click` or reloads. With the keyboard focus the tile shows a frame,
// the arrows move the selection and Space or Return start it. Nothing on the
// tile changes by itself, so between events the loop sleeps.
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "launcher/actions.hpp"
#include "launcher/icons.hpp"
#include "launcher/layout.hpp"
#include "launcher/settings.hpp"
#include "launcher/tile.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::launcher {
namespace {

// How long a started button stays lit; the loop handles nothing meanwhile.
constexpr auto kFlash = std::chrono::milliseconds(100);

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorLauncher"};
  LauncherConfig config = settings::start(launcher_settings(), args);
  // Fixed for the run: a reload changes neither the window nor the cells.
  // Icons are scaled for the settings' `size`, the reloaded one after a
  // reload, and centred in the cells.
  const auto size = static_cast<std::uint32_t>(config.size);
  const float scale = tile_scale(size);
  IconSet icons;
  // The icon lines come before any X error.
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorlauncher",
                            .class_name = "quorLauncher",
                            .event_mask = kKeyTileEventMask,
                            .font = false,
                            .while_connecting = [&]() -> Result<void> {
                              icons = load_button_icons(config, size, log);
                              return {};
                            }});
  if (!app) return std::unexpected(app.error());

  TileInput input;
  // Clamped to the current list wherever it is used: a reload keeps it.
  std::size_t selection = 0;
  // Set for the draws of a flash: the button lit then (or none).
  std::optional<std::optional<int>> flash;

  const auto selected = [&]() -> std::optional<int> {
    const auto list = listed_buttons(config);
    if (!input.focused || list.empty()) return std::nullopt;
    return list[std::min(selection, list.size() - 1)];
  };
  const auto draw_lit = [&](DockLoop& loop, std::optional<int> lit) {
    flash = lit;
    auto ok = loop.redraw_face();
    flash.reset();
    return ok;
  };

  DockHooks hooks;
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_launcher_tile(face, config, icons, flash ? *flash : selected(), input.focused);
    return {};
  };
  hooks.next_due = [](DockLoop&, due::Moment) { return due::kNever; };

  input.press = [&](DockLoop& loop, int x_button, std::int32_t px,
                    std::int32_t py) -> Result<void> {
    const ClickAction action = click_action(config, x_button, px, py, scale);
    switch (action.kind) {
      case ClickAction::Kind::launch: {
        if (auto ok = draw_lit(loop, action.button); !ok) return ok;
        spawn_click_command(action.command);
        std::this_thread::sleep_for(kFlash);
        // Unlit, the selection too, until the next redraw brings it back.
        return draw_lit(loop, std::nullopt);
      }
      case ClickAction::Kind::run:
        spawn_click_command(action.command);
        return {};
      case ClickAction::Kind::reload:
        return loop.reload(ReloadTrigger::click);
      case ClickAction::Kind::nothing:
        return {};
    }
    return {};
  };
  input.key = [&](DockLoop& loop, xcb_keycode_t keycode) -> Result<void> {
    const auto list = listed_buttons(config);
    const auto keysym = loop.keys().keysym(keycode);
    if (!keysym) return {};
    const auto action = key_action(selection, list.size(), *keysym);
    if (!action) return {};
    selection = action->selection;
    loop.request_redraw();
    if (!action->activate) return {};
    const int number = list[selection];
    if (auto ok = draw_lit(loop, number); !ok) return ok;
    spawn_click_command(config.buttons[static_cast<std::size_t>(number - 1)].command);
    std::this_thread::sleep_for(kFlash);
    return {};
  };
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) {
    return input.handle(loop, event);
  };
  // Both reloads write a missing settings file from the running settings
  // first (the written line hidden when quiet, a failure never), then the
  // icons are found and decoded afresh, their lines before "config
  // reloaded".
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(
        launcher_settings(), args, config, log, trigger, {.written_shown_when_quiet = false},
        [&] { icons = load_button_icons(config, static_cast<std::uint32_t>(config.size), log); });
    return {};
  };
  return dock_event_loop(
      *app, log, std::move(hooks),
      {.tick = std::chrono::milliseconds(50), .exit_message = ExitMessage::unless_quiet});
}

}  // namespace
}  // namespace quor::launcher

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::launcher::run);
}
