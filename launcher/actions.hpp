#pragma once
// What a mouse button or a key does to the launcher, decided from the
// settings and the loop's state alone; main.cpp carries it out.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "launcher/settings.hpp"

namespace quor::launcher {

struct ClickAction {
  enum class Kind {
    nothing,
    launch,  // flash button `button`, start its command, flash off
    run,     // start `command` (a middle or right command), no flash
    reload,  // the default middle click
  };
  Kind kind = Kind::nothing;
  int button = 0;
  std::optional<std::string> command;
};

// X button `x_button` pressed at tile pixel (x, y):
//   left    on a button: launch it;
//   middle  on a button with middleN: that; else middle_click; else reload;
//   right   on a button with rightN: that;
//   anything else, or off the buttons: nothing (the middle fallbacks aside).
ClickAction click_action(const LauncherConfig& config, int x_button, std::int32_t x, std::int32_t y,
                         float scale);

struct KeyAction {
  std::size_t selection = 0;  // the selection after the key (clamped first)
  bool activate = false;      // start the button at `selection`
};

// A key while the tile has the focus, among `count` listed buttons: Left/Up
// one back and Right/Down one on (wrapping, in list order), Space, Return and
// KP_Enter activate. None for other keys and for an empty list.
std::optional<KeyAction> key_action(std::size_t selection, std::size_t count, std::uint32_t keysym);

}  // namespace quor::launcher
