#pragma once
// Small helpers the engine's files share for talking to xcb.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <xcb/xcb.h>

#include "clip/src/x11clip/engine.hpp"
#include "runtime/error.hpp"
#include "runtime/x11.hpp"

namespace quor::clip::detail {

// The text of an X protocol error.
std::string x_error_text(const xcb_generic_error_t& error);

// Flushes and reports a broken connection by its text.
Result<> flush(ClipboardEngine& engine);

struct PropertyValue {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  Bytes bytes;
};

// GetProperty of the whole value, with delete as asked; waits for the reply.
Result<PropertyValue> get_property(ClipboardEngine& engine, xcb_window_t window,
                                   xcb_atom_t property, bool remove);

// The server time an event carries, when it carries one.
std::optional<std::uint32_t> event_time(const ClipboardEngine& engine,
                                        const xcb_generic_event_t& event);

}  // namespace quor::clip::detail
