/*
 * Mirrors the root window's desktop count and current desktop, and keeps one input window per
 * button in step with them. watch() fills the cached state and layout, which create_buttons() then
 * turns into windows inside the tile. Later changes arrive through on_property() or poll(), and
 * both use set_count() to replace the layout and windows together. button_of() relies on those two
 * lists sharing their order, while switch_to() sends a request and leaves the cached desktop alone
 * until the property is read again.
 */
#include "pager/desktops.hpp"

#include <algorithm>

namespace quor::pager {

Result<Desktops> Desktops::watch(XConnection& x, std::uint32_t tile_size) {
  Desktops d;
  auto count = x.atom("_NET_NUMBER_OF_DESKTOPS");
  if (!count) return std::unexpected(count.error());
  auto current = x.atom("_NET_CURRENT_DESKTOP");
  if (!current) return std::unexpected(current.error());
  d.count_atom_ = *count;
  d.current_atom_ = *current;
  d.size_ = tile_size;
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  // Events are selected before the first reads, so a change made in between still arrives as an
  // event instead of being missed.
  xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, mask);
  d.count_ = d.read_count(x);
  d.current_ = d.read_current(x);
  d.layout_ = tile_layout(d.count_, tile_size);
  return d;
}

std::uint32_t Desktops::read_count(XConnection& x) const {
  return std::min(read_cardinal_property(x, x.root(), count_atom_).value_or(1), kMaxDesktops);
}

std::uint32_t Desktops::read_current(XConnection& x) const {
  return read_cardinal_property(x, x.root(), current_atom_).value_or(0);
}

Result<void> Desktops::create_buttons(XConnection& x, xcb_window_t tile) {
  tile_ = tile;
  return create_windows(x);
}

Result<void> Desktops::create_windows(XConnection& x) {
  xcb_connection_t* c = x.get();
  // Every rectangle of a layout has the same size: all windows or none.
  if (layout_.empty() || layout_.front().width <= 0 || layout_.front().height <= 0) return {};
  for (const ButtonRect& b : layout_) {
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_BUTTON_PRESS};
    // The checked request waits for the server's answer, so a failure is known before the id is
    // stored; windows_ therefore holds created windows alone.
    auto created = xcb_request_check(
        c, xcb_create_window_checked(
               c, XCB_COPY_FROM_PARENT, w, tile_, static_cast<std::int16_t>(b.x),
               static_cast<std::int16_t>(b.y), static_cast<std::uint16_t>(b.width),
               static_cast<std::uint16_t>(b.height), 0, XCB_WINDOW_CLASS_INPUT_ONLY,
               XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask));
    if (created) {
      const int code = created->error_code;
      // libxcb leaves the error for the caller to free, so its code is copied out first.
      std::free(created);
      return fail("cannot create a button window (X error {})", code);
    }
    windows_.push_back(w);
    xcb_map_window(c, w);
  }
  return x.flush();
}

void Desktops::destroy_windows(XConnection& x) {
  for (const xcb_window_t w : windows_) xcb_destroy_window(x.get(), w);
  windows_.clear();
}

Result<bool> Desktops::set_count(XConnection& x, std::uint32_t count) {
  // An unchanged count returns early, so regular polling doesn't tear down and recreate the
  // buttons.
  if (count == count_) return false;
  count_ = count;
  layout_ = tile_layout(count_, size_);
  destroy_windows(x);
  if (auto ok = create_windows(x); !ok) return std::unexpected(ok.error());
  return true;
}

Result<bool> Desktops::on_property(XConnection& x, const xcb_property_notify_event_t& event) {
  if (event.window != x.root()) return false;
  if (event.atom == current_atom_) {
    const std::uint32_t current = read_current(x);
    const bool changed = current != current_;
    current_ = current;
    return changed;
  }
  if (event.atom == count_atom_) return set_count(x, read_count(x));
  return false;
}

Result<bool> Desktops::poll(XConnection& x) {
  const std::uint32_t count = read_count(x);
  const std::uint32_t current = read_current(x);
  auto rebuilt = set_count(x, count);
  if (!rebuilt) return rebuilt;
  // A rebuild counts as a change even when the current desktop stayed the same.
  const bool changed = *rebuilt || current != current_;
  current_ = current;
  return changed;
}

std::optional<ButtonRect> Desktops::button_of(xcb_window_t window) const {
  const auto at = std::find(windows_.begin(), windows_.end(), window);
  if (at == windows_.end()) return std::nullopt;
  // The window's position is the layout index: a match at offset 2 gives layout_[2].
  return layout_[static_cast<std::size_t>(at - windows_.begin())];
}

void Desktops::switch_to(XConnection& x, std::uint32_t desktop) const {
  if (desktop == current_) return;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.sequence = 0;
  message.window = x.root();
  message.type = current_atom_;
  message.data.data32[0] = desktop;  // data32[1]: CurrentTime
  // The request goes to the root with the substructure masks, as EWMH prescribes, so that the
  // window manager receives it.
  xcb_send_event(x.get(), 0, x.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  (void)x.flush();
}

}  // namespace quor::pager
