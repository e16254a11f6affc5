/*
 * Fetches the server's keycode table in one request and answers lookups from that copy, without
 * the connection. load_keyboard_map fills a KeyboardMap only once the reply has proved long
 * enough, and keysym then reads the flat list as rows of keysyms_per_keycode entries.
 */
#include "runtime/keyboard.hpp"

#include "runtime/x11.hpp"

namespace quor {

std::optional<std::uint32_t> KeyboardMap::keysym(std::uint8_t keycode, std::uint8_t column) const {
  if (keycode < min_keycode || column >= keysyms_per_keycode) {
    return std::nullopt;
  }
  // With min_keycode 8 and 7 keysyms per keycode, keycode 10 at column 1 is entry 2 * 7 + 1 = 15.
  const std::size_t index =
      static_cast<std::size_t>(keycode - min_keycode) * keysyms_per_keycode + column;
  if (index >= keysyms.size() || keysyms[index] == 0) {
    return std::nullopt;
  }
  return keysyms[index];
}

Result<KeyboardMap> load_keyboard_map(XConnection& x) {
  const xcb_setup_t* setup = x.setup();
  const std::uint8_t first = setup->min_keycode;
  // Worked out as int so that a maximum below the minimum shows as less than 1 instead of
  // wrapping.
  const int span = int{setup->max_keycode} - int{first} + 1;
  const auto count = static_cast<std::uint8_t>(span < 1 ? 1 : span);
  auto cookie = xcb_get_keyboard_mapping(x.get(), first, count);
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_get_keyboard_mapping_reply_t> reply{
      xcb_get_keyboard_mapping_reply(x.get(), cookie, &error)};
  // Owns the error from here on, so each return frees it.
  XReply<xcb_generic_error_t> owned_error{error};
  if (!reply) {
    // A lost connection also gives no reply, so its error is reported first.
    if (auto ok = x.check(); !ok) {
      return std::unexpected(ok.error());
    }
    return fail("X error {} reading the keyboard mapping",
                owned_error ? owned_error->error_code : 0);
  }
  const int length = xcb_get_keyboard_mapping_keysyms_length(reply.get());
  const std::size_t expected = std::size_t{reply->keysyms_per_keycode} * count;
  if (length < 0 || static_cast<std::size_t>(length) < expected) {
    return fail("short keyboard mapping reply ({} of {} keysyms)", length, expected);
  }
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply.get());
  KeyboardMap map;
  map.min_keycode = first;
  map.keysyms_per_keycode = reply->keysyms_per_keycode;
  map.keysyms.assign(keysyms, keysyms + length);
  return map;
}

}  // namespace quor
