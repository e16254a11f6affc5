/*
 * Turns a click or a key press into a description of what to do and carries out nothing itself. A
 * click goes through the layout's hit test to a button number and then, by X button, to a command.
 * A key works on a position in the list of buttons that have a command, not on a button number.
 */
#include "launcher/actions.hpp"

#include <xcb/xcb.h>

#include <algorithm>

#include "launcher/layout.hpp"
#include "runtime/keyboard.hpp"

namespace quor::launcher {

ClickAction click_action(const LauncherConfig& config, int x_button, std::int32_t x, std::int32_t y,
                         float scale) {
  using Kind = ClickAction::Kind;
  // Buttons without a command are not in the list and so are never hit: button->command is set
  // wherever button is not null.
  const auto hit = hit_button(x, y, listed_buttons(config), scale);
  const LauncherButton* button =
      hit ? &config.buttons[static_cast<std::size_t>(*hit - 1)] : nullptr;
  switch (x_button) {
    case 1:
      if (button) return {Kind::launch, *hit, button->command};
      return {};
    case 2:
      if (button && button->middle) return {Kind::run, *hit, button->middle};
      if (config.middle_click) return {Kind::run, 0, config.middle_click};
      return {Kind::reload, 0, std::nullopt};
    case 3:
      if (button && button->right) return {Kind::run, *hit, button->right};
      return {};
    default:
      return {};
  }
}

std::optional<KeyAction> key_action(std::size_t selection, std::size_t count,
                                    std::uint32_t keysym) {
  if (count == 0) return std::nullopt;
  selection = std::min(selection, count - 1);
  switch (keysym) {
    case kKeysymLeft:
    case kKeysymUp:
      // Adding count first keeps the unsigned value from wrapping below zero: with 4 buttons, 0
      // goes to (0 + 4 - 1) % 4 = 3.
      return KeyAction{(selection + count - 1) % count, false};
    case kKeysymRight:
    case kKeysymDown:
      return KeyAction{(selection + 1) % count, false};
    case kKeysymSpace:
    case kKeysymReturn:
    case kKeysymKpEnter:
      return KeyAction{selection, true};
    default:
      return std::nullopt;
  }
}

}  // namespace quor::launcher
