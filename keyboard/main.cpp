// quorKeyboardLayout: the active keyboard layout of the X session as a flag
// or a short label, with one dot per layout of its list. It never talks XKB
// itself: `setxkbmap -query` says which layout is active, and a left click
// runs `setxkbmap` with the next layout of the list. setxkbmap keeps the
// layout it set in the root window's _XKB_RULES_NAMES, which is where
// `-query` reads it, so the tile asks again only when that property changes
// (a switch made elsewhere shows at once) and sleeps otherwise. A right
// click opens the character map found at start-up; the middle click and
// SIGHUP reload.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "keyboard/face.hpp"
#include "keyboard/flags.hpp"
#include "keyboard/layouts.hpp"
#include "keyboard/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::keyboard {
namespace {

using Flags = std::vector<std::optional<FlagImage>>;

// Flags for the entries from flags.size() on, in order.
void render_new_flags(Flags& flags, const std::vector<LayoutEntry>& layouts, FlagBox box) {
  for (std::size_t i = flags.size(); i < layouts.size(); ++i)
    flags.push_back(render_flag(layout_spec_text(layouts[i]), box));
}

// The first installed character-map program, announced unless quiet.
std::optional<std::string> find_charmap(const Logger& log) {
  auto found = first_installed(kCharmapPrograms);
  if (found)
    log.info("right-click charmap: {}", *found);
  else
    log.info("no charmap program found (right-click disabled)");
  return found;
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorKeyboardLayout"};
  KeyboardConfig config = settings::start(keyboard_settings(), args);
  log.follow(config);
  if (config.layouts.empty()) {
    config.layouts = built_in_layouts();
    log.info("no layouts configured, using built-in list ({} layouts)", config.layouts.size());
  }
  // Fixed for the run: a reload may change `size`, but not the window, the
  // buffer or the flag box.
  const FlagBox box = flag_box(static_cast<std::uint32_t>(config.size));
  LayoutQuery query;
  std::size_t current = 0;
  Flags flags;
  std::optional<std::string> charmap;
  auto app = start_dockapp(log, config, args,
                           {.instance = "quorkeyboardlayout",
                            .class_name = "quorKeyboardLayout",
                            .after_font = [&]() -> Result<void> {
                              current = query.current_layout(config.layouts, log, config.quiet);
                              render_new_flags(flags, config.layouts, box);
                              if (!config.clicks.right_click) charmap = find_charmap(log);
                              return {};
                            },
                            .running_text =
                                [&] {
                                  std::string names;
                                  for (const auto& name : layout_display_names(config.layouts))
                                    names += (names.empty() ? "" : ", ") + name;
                                  return fmt::format("running ({0}x{0}, layouts: {1})", config.size,
                                                     names);
                                }});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;

  auto rules_names = RootPropertyWatch::start(x, "_XKB_RULES_NAMES");
  if (!rules_names) return std::unexpected(rules_names.error());
  // Asked again once the watch is in place: a switch made since the
  // start-up query would otherwise go unseen.
  bool query_due = true;
  bool changed = false;

  DockHooks hooks;
  hooks.on_event = [&](DockLoop&, const xcb_generic_event_t& event) -> Result<bool> {
    if (!rules_names->changed_by(event)) return false;
    query_due = true;
    return true;
  };
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    if (!std::exchange(query_due, false)) return {};
    const std::size_t listed = config.layouts.size();
    const std::size_t active = query.current_layout(config.layouts, log, /*quiet=*/true);
    render_new_flags(flags, config.layouts, box);
    // An appended layout changes the dots even when the index stays (the
    // first entry of a list a reload left empty).
    if (active != current || config.layouts.size() != listed) {
      current = active;
      changed = true;
    }
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(changed, false); };
  hooks.next_due = [](DockLoop&, due::Moment) { return due::kNever; };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_keyboard_face(face, *font, config, current, flags);
    return {};
  };
  hooks.default_click = [&](DockLoop& loop, int button) -> Result<void> {
    if (button == 1 && config.layouts.size() >= 2) {
      const std::size_t next = (current + 1) % config.layouts.size();
      if (switch_layout(config.layouts[next], log)) {
        current = next;
        loop.request_redraw();
      }
    } else if (button == 2) {
      return loop.reload(ReloadTrigger::click);
    } else if (button == 3) {
      spawn_click_command(charmap);
    }
    return {};
  };
  // Both reloads write a missing settings file from the running settings
  // first (layouts appended by queries included). The font, the size, the
  // flag box and the character map stay; the list and its flags are new,
  // and an index past the new list's end falls back to its first entry
  // until the query that follows finds the active layout in the new list.
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    reload_config(keyboard_settings(), args, config, log, trigger,
                  {.written_shown_when_quiet = false});
    flags.clear();
    render_new_flags(flags, config.layouts, box);
    if (current >= config.layouts.size()) current = 0;
    query_due = true;
    return {};
  };
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::keyboard

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::keyboard::run);
}
