#include "sysinfo/wm_name.hpp"

#include <cstring>

#include "runtime/utf8.hpp"

namespace quor::sysinfo {

namespace {

using PropertyReply = XReply<xcb_get_property_reply_t>;

PropertyReply get_property(XConnection& x, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type, std::uint32_t length) {
  return PropertyReply{xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, window, property, type, 0, length), nullptr)};
}

// The value as trimmed UTF-8 text (malformed bytes replaced).
std::string text_of(const xcb_get_property_reply_t& reply) {
  const auto* bytes = static_cast<const char*>(xcb_get_property_value(&reply));
  const int length = xcb_get_property_value_length(&reply);
  const std::string text = utf8_lossy(std::string_view(bytes, length > 0 ? length : 0));
  return std::string(trim_space(text));
}

}  // namespace

std::optional<std::string> query_wm_name(XConnection& x) {
  const auto check_atom = x.atom("_NET_SUPPORTING_WM_CHECK");
  if (!check_atom) return std::nullopt;
  const auto check = get_property(x, x.root(), *check_atom, XCB_ATOM_WINDOW, 1);
  if (!check || check->format != 32 || xcb_get_property_value_length(check.get()) < 4)
    return std::nullopt;
  xcb_window_t window = 0;
  std::memcpy(&window, xcb_get_property_value(check.get()), sizeof window);
  if (window == 0) return std::nullopt;

  const auto net_wm_name = x.atom("_NET_WM_NAME");
  const auto utf8_string = x.atom("UTF8_STRING");
  if (!net_wm_name || !utf8_string) return std::nullopt;
  // A window that is gone, or a name of another type, answers nothing or an
  // error; only an answer with an empty value falls back to WM_NAME.
  const auto name = get_property(x, window, *net_wm_name, *utf8_string, 256);
  if (!name) return std::nullopt;
  if (std::string text = text_of(*name); !text.empty()) return text;
  const auto legacy = get_property(x, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 256);
  if (!legacy) return std::nullopt;
  if (std::string text = text_of(*legacy); !text.empty()) return text;
  return std::nullopt;
}

}  // namespace quor::sysinfo
