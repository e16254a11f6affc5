// quorPager: one button per desktop of the EWMH window manager. A left
// click on a button asks the window manager to switch; the tile follows
// when the window manager updates its root property, seen through
// PropertyNotify and a poll every 500 ms. Presses off the buttons fall
// through to the slit. The loop sleeps until the next poll or an event.
#include <chrono>
#include <string>
#include <vector>

#include "pager/desktops.hpp"
#include "pager/face.hpp"
#include "pager/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::pager {
namespace {

using std::chrono::steady_clock;
constexpr auto kPollPeriod = std::chrono::milliseconds(500);

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorPager"};
  PagerConfig config = settings::start(pager_settings(), args);
  // The tile keeps its start-up size through reloads.
  const auto size = static_cast<std::uint32_t>(config.size);
  // Empty until before_window has a connection to watch with. The later callbacks and the hooks
  // dereference it unchecked, so they rely on that step having succeeded.
  std::optional<Desktops> desktops;
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorpager",
                            .class_name = "quorPager",
                            .input_child = false,
                            .before_window = [&](XConnection& x) -> Result<void> {
                              auto watched = Desktops::watch(x, size);
                              if (!watched) return std::unexpected(watched.error());
                              desktops.emplace(std::move(*watched));
                              return {};
                            },
                            .before_running =
                                [&](XConnection& x, const DockWindow& dock) {
                                  // The buttons are made here because this callback is given the
                                  // dock window, which before_window is not.
                                  return desktops->create_buttons(x, dock.window);
                                },
                            .running_text =
                                [&] {
                                  return fmt::format(
                                      "running ({0}x{0}, {1} desktops, current: {2})", size,
                                      desktops->count(), std::uint64_t{desktops->current()} + 1);
                                }});
  if (!app) return std::unexpected(app.error());
  // These names refer to the parts inside app and copy nothing, so app has to outlive the hooks
  // that use them.
  auto& [x, font, dock, popup, data_daemon] = *app;

  // What the tile shows; the first pass draws.
  std::uint32_t drawn_count = 0xffffffff;
  std::uint32_t drawn_current = 0xffffffff;
  // Ten seconds back is well past the poll period, so the first refresh polls at once.
  auto last_poll = steady_clock::now() - std::chrono::seconds(10);

  // The hooks capture the locals of this function by reference and must not be called after it
  // returns.
  DockHooks hooks;
  hooks.on_event = [&](DockLoop& loop, const xcb_generic_event_t& event) -> Result<bool> {
    switch (event_type(event)) {
      case XCB_BUTTON_PRESS: {
        const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
        // The lookup goes by the window the press was reported on, so no coordinates are compared.
        const auto button = desktops->button_of(press.event);
        if (!button) return false;
        // A configured command takes the place of the built-in action: with middle_click set,
        // button 2 runs it and does not reload.
        if (const auto& command = config.clicks.for_button(press.detail)) {
          spawn_click_command(command);
        } else if (press.detail == 1) {
          // Nothing is redrawn here. The tile keeps showing the old desktop until a property
          // change or a poll reports the new one.
          desktops->switch_to(x, button->desktop);
        } else if (press.detail == 2) {
          if (auto ok = loop.reload(ReloadTrigger::click); !ok) return std::unexpected(ok.error());
        }
        // A press on a button counts as handled even when it has neither a command nor a built-in
        // action, such as button 3 with right_click unset.
        return true;
      }
      case XCB_PROPERTY_NOTIFY: {
        auto changed =
            desktops->on_property(x, reinterpret_cast<const xcb_property_notify_event_t&>(event));
        if (!changed) return std::unexpected(changed.error());
        if (*changed) loop.request_redraw();
        return true;
      }
      default:
        return false;
    }
  };
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    const auto now = steady_clock::now();
    // An event can bring the loop here between polls; returning early keeps the polls at least 500
    // ms apart.
    if (now - last_poll < kPollPeriod) return {};
    // Moved on before the poll, so next_due counts the period from its start.
    last_poll = now;
    auto changed = desktops->poll(x);
    if (!changed) return std::unexpected(changed.error());
    // Whether the poll found a change is not passed on, because redraw_due compares the count and
    // the current desktop itself.
    return {};
  };
  hooks.next_due = [&](DockLoop&, due::Moment) { return due::every(last_poll, kPollPeriod); };
  hooks.redraw_due = [&](DockLoop&) {
    // Compared with what was last drawn, so a switch away and back between two passes costs no
    // redraw.
    return desktops->count() != drawn_count || desktops->current() != drawn_current;
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    // The colours are worked out from config at each redraw, not kept from the start.
    draw_pager_face(face, *font, pager_colors(config), desktops->count(), desktops->current(),
                    desktops->layout());
    // Without recording both values, redraw_due would stay true and the tile would be painted
    // again on each pass.
    drawn_count = desktops->count();
    drawn_current = desktops->current();
    return {};
  };
  hooks.reload =
      reload_hook(pager_settings(), args, config, log, {.written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(50),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = nullptr});
}

}  // namespace
}  // namespace quor::pager

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::pager::run);
}
