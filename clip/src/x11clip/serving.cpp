// Serving CLIPBOARD from the served set, INCR sends to requestors, and taking
// the selection over when its owner exits.
#include <algorithm>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "clip/src/x11clip/engine.hpp"
#include "clip/src/x11clip/xcb_util.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

using ServedSet = std::map<std::string, std::shared_ptr<const Bytes>>;

Result<> sent(ClipboardEngine& engine) {
  if (int code = xcb_connection_has_error(engine.conn); code != 0) {
    return fail(connection_error_text(code));
  }
  return {};
}

void send_selection_notify(ClipboardEngine& engine, const xcb_selection_request_event_t& ev,
                           xcb_atom_t property) {
  // SendEvent always carries 32 bytes.
  union {
    xcb_selection_notify_event_t ev;
    char bytes[32];
  } notify;
  std::memset(&notify, 0, sizeof notify);
  notify.ev.response_type = XCB_SELECTION_NOTIFY;
  notify.ev.time = ev.time;
  notify.ev.requestor = ev.requestor;
  notify.ev.selection = engine.atoms.CLIPBOARD;
  notify.ev.target = ev.target;
  notify.ev.property = property;
  xcb_send_event(engine.conn, 0, ev.requestor, XCB_EVENT_MASK_NO_EVENT, notify.bytes);
}

Result<> answer_targets(ClipboardEngine& engine, const xcb_selection_request_event_t& ev,
                        xcb_atom_t property, const ServedSet& served) {
  std::vector<xcb_atom_t> list{engine.atoms.TARGETS, engine.atoms.TIMESTAMP};
  std::vector<xcb_intern_atom_cookie_t> cookies;
  cookies.reserve(served.size());
  for (const auto& [name, value] : served) {
    cookies.push_back(
        xcb_intern_atom(engine.conn, 0, static_cast<std::uint16_t>(name.size()), name.data()));
  }
  for (auto cookie : cookies) {
    xcb_generic_error_t* error = nullptr;
    XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(engine.conn, cookie, &error));
    XReply<xcb_generic_error_t> owned_error(error);
    if (reply) list.push_back(reply->atom);
  }
  xcb_change_property(engine.conn, XCB_PROP_MODE_REPLACE, ev.requestor, property, XCB_ATOM_ATOM, 32,
                      static_cast<std::uint32_t>(list.size()), list.data());
  return sent(engine);
}

// The engine's INCR sends are registered and stepped on the event loop's
// thread only, so a check of the room left stays true until the send is
// registered.
void register_transfer(ClipboardEngine& engine, OutgoingTransfer transfer) {
  std::lock_guard lock(engine.state);
  // A new request for the same requestor and property replaces a stale send.
  std::erase_if(engine.outgoing, [&](const OutgoingTransfer& t) {
    return t.requestor == transfer.requestor && t.property == transfer.property;
  });
  engine.outgoing.push_back(std::move(transfer));
}

// Whether one more send of `value` stays within the limits on what the daemon
// holds for requestors; a send it would replace does not count. What is held
// is each distinct value a send keeps alive, however far along it is.
bool has_room(ClipboardEngine& engine, xcb_window_t requestor, xcb_atom_t property,
              const std::shared_ptr<const Bytes>& value) {
  std::lock_guard lock(engine.state);
  std::size_t count = 0;
  std::vector<const Bytes*> held{value.get()};
  std::uint64_t bytes = value->size();
  for (const auto& t : engine.outgoing) {
    if (t.requestor == requestor && t.property == property) continue;
    ++count;
    if (std::find(held.begin(), held.end(), t.value.get()) == held.end()) {
      held.push_back(t.value.get());
      bytes += t.value->size();
    }
  }
  return count < engine.limits.max_outgoing_transfers && bytes <= engine.limits.max_outgoing_bytes;
}

Result<> answer_value(ClipboardEngine& engine, const xcb_selection_request_event_t& ev,
                      xcb_atom_t property, const ServedSet& served, bool& refused) {
  auto cookie = xcb_get_atom_name(engine.conn, ev.target);
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(engine.conn, cookie, &error));
  XReply<xcb_generic_error_t> owned_error(error);
  if (!reply) {
    refused = true;
    return sent(engine);
  }
  std::string name = utf8_lossy(
      std::string_view(xcb_get_atom_name_name(reply.get()),
                       static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))));
  auto it = served.find(name);
  if (it == served.end()) {
    refused = true;
    return {};
  }
  const std::shared_ptr<const Bytes>& value = it->second;
  if (value->size() <= kIncrThreshold) {
    xcb_change_property(engine.conn, XCB_PROP_MODE_REPLACE, ev.requestor, property, ev.target, 8,
                        static_cast<std::uint32_t>(value->size()), value->data());
    return sent(engine);
  }
  expire_outgoing(engine, std::chrono::steady_clock::now());
  if (!has_room(engine, ev.requestor, property, value)) {
    refused = true;
    return {};
  }
  const auto length = static_cast<std::uint32_t>(value->size());
  xcb_change_property(engine.conn, XCB_PROP_MODE_REPLACE, ev.requestor, property, engine.atoms.INCR,
                      32, 1, &length);
  // PropertyChange shows us each deletion, StructureNotify the requestor's
  // window going away with a transfer still held for it.
  const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(engine.conn, ev.requestor, XCB_CW_EVENT_MASK, &mask);
  if (auto ok = sent(engine); !ok) return ok;
  OutgoingTransfer transfer;
  transfer.value = value;
  transfer.requestor = ev.requestor;
  transfer.property = property;
  transfer.type = ev.target;
  transfer.last_progress = std::chrono::steady_clock::now();
  register_transfer(engine, std::move(transfer));
  return {};
}

}  // namespace

Result<> answer_selection_request(ClipboardEngine& engine,
                                  const xcb_selection_request_event_t& ev) {
  const xcb_atom_t property = ev.property == XCB_ATOM_NONE ? ev.target : ev.property;
  ServedSet served;
  std::uint32_t ownership_time = 0;
  {
    std::lock_guard lock(engine.state);
    served = engine.served;
    ownership_time = engine.ownership_time;
  }
  bool refused = false;
  Result<> written;
  if (ev.requestor == engine.window) {
    // Our own conversion reaching us: a capture must never copy the daemon's
    // own data back into the history.
    refused = true;
  } else if (ev.target == engine.atoms.TARGETS) {
    written = answer_targets(engine, ev, property, served);
  } else if (ev.target == engine.atoms.TIMESTAMP) {
    xcb_change_property(engine.conn, XCB_PROP_MODE_REPLACE, ev.requestor, property,
                        XCB_ATOM_INTEGER, 32, 1, &ownership_time);
    written = sent(engine);
  } else {
    written = answer_value(engine, ev, property, served, refused);
  }
  if (!written) return written;
  send_selection_notify(engine, ev, refused ? xcb_atom_t{XCB_ATOM_NONE} : property);
  return detail::flush(engine);
}

Result<> outgoing_step(ClipboardEngine& engine, xcb_window_t window, xcb_atom_t property) {
  std::shared_ptr<const Bytes> value;
  std::size_t offset = 0;
  std::size_t n = 0;
  xcb_atom_t type = XCB_ATOM_NONE;
  {
    std::lock_guard lock(engine.state);
    auto it = std::find_if(engine.outgoing.begin(), engine.outgoing.end(), [&](const auto& t) {
      return t.requestor == window && t.property == property;
    });
    if (it == engine.outgoing.end()) return {};
    n = std::min(it->remaining(), it->chunk_size);
    offset = it->offset;
    it->offset += n;
    it->last_progress = std::chrono::steady_clock::now();
    value = it->value;
    type = it->type;
  }
  xcb_change_property(engine.conn, XCB_PROP_MODE_REPLACE, window, property, type, 8,
                      static_cast<std::uint32_t>(n), value->data() + offset);
  if (auto flushed = detail::flush(engine); !flushed) return flushed;
  if (n == 0) {
    std::lock_guard lock(engine.state);
    auto it = std::find_if(engine.outgoing.begin(), engine.outgoing.end(), [&](const auto& t) {
      return t.requestor == window && t.property == property;
    });
    if (it != engine.outgoing.end()) engine.outgoing.erase(it);
  }
  return {};
}

void requestor_destroyed(ClipboardEngine& engine, xcb_window_t window) {
  std::lock_guard lock(engine.state);
  std::erase_if(engine.outgoing, [&](const auto& t) { return t.requestor == window; });
}

void expire_outgoing(ClipboardEngine& engine, std::chrono::steady_clock::time_point now) {
  std::lock_guard lock(engine.state);
  std::erase_if(engine.outgoing, [&](const auto& t) {
    return now - t.last_progress >= engine.limits.outgoing_timeout;
  });
}

Result<> owner_gone(ClipboardEngine& engine, CaptureSink& sink, bool verbose) {
  bool capturing = false;
  {
    std::lock_guard lock(engine.state);
    capturing = engine.capture.has_value();
  }
  if (capturing) commit_capture(engine, sink);
  std::uint32_t t = 0;
  {
    std::unique_lock lock(engine.state);
    if (engine.owned || engine.served.empty()) {
      lock.unlock();
      engine.say(verbose, "previous CLIPBOARD owner exited (nothing to serve)");
      return {};
    }
  }
  engine.say(verbose, "previous CLIPBOARD owner exited — taking ownership");
  {
    std::lock_guard lock(engine.state);
    t = engine.last_time;
    engine.owned = true;
    engine.ownership_time = t;
  }
  xcb_set_selection_owner(engine.conn, engine.window, engine.atoms.CLIPBOARD, t);
  return detail::flush(engine);
}

void ownership_lost(ClipboardEngine& engine, xcb_window_t owner, bool verbose) {
  {
    std::lock_guard lock(engine.state);
    engine.owned = false;
  }
  engine.say(verbose, fmt::format("lost CLIPBOARD ownership (cleared by 0x{:x})", owner));
}

Result<> serve_targets(ClipboardEngine& engine, TargetMap targets) {
  ServedSet served;
  for (auto& [name, bytes] : targets) {
    served.emplace(name, std::make_shared<const Bytes>(std::move(bytes)));
  }
  std::uint32_t t = 0;
  {
    std::lock_guard lock(engine.state);
    t = engine.last_time;
    engine.served = std::move(served);
    engine.owned = true;
    engine.ownership_time = t;
  }
  xcb_set_selection_owner(engine.conn, engine.window, engine.atoms.CLIPBOARD, t);
  // The server ignores an ownership dated before the selection's last change,
  // and a release (at CurrentTime) may be newer than every time the event
  // loop has seen so far. When nobody holds CLIPBOARD after our request, take
  // it at the server's time; the loop learns that time from the notification
  // of our own ownership. A selection another client holds is left to it.
  auto cookie = xcb_get_selection_owner(engine.conn, engine.atoms.CLIPBOARD);
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(engine.conn, cookie, &error));
  XReply<xcb_generic_error_t> owned_error(error);
  if (!reply) {
    engine.wake_loop();
    return fail(error != nullptr ? detail::x_error_text(*error)
                                 : connection_error_text(xcb_connection_has_error(engine.conn)));
  }
  if (reply->owner == XCB_WINDOW_NONE) {
    {
      std::lock_guard lock(engine.state);
      engine.adopt_ownership_time = true;
    }
    xcb_set_selection_owner(engine.conn, engine.window, engine.atoms.CLIPBOARD, XCB_CURRENT_TIME);
  }
  // The reply above may have come with events, now in xcb's queue where the
  // loop's poll() does not see them.
  engine.wake_loop();
  return detail::flush(engine);
}

Result<> release_clipboard(ClipboardEngine& engine) {
  {
    std::lock_guard lock(engine.state);
    engine.served.clear();
    engine.owned = false;
  }
  xcb_set_selection_owner(engine.conn, XCB_WINDOW_NONE, engine.atoms.CLIPBOARD, XCB_CURRENT_TIME);
  return detail::flush(engine);
}

}  // namespace quor::clip
