// Set-up of the engine: connection, XFIXES, the clipboard window, the atoms
// and the first server time; plus the helpers the event loop and the serving
// side share.
#include "clip/src/x11clip/engine.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <fmt/format.h>
#include <xcb/xfixes.h>

#include "clip/src/x11clip/xcb_util.hpp"
#include "runtime/files.hpp"
#include "runtime/log.hpp"

namespace quor::clip {

// This also covers a set-up that fails midway: the engine already holds the connection then, and
// dropping the engine closes it.
ClipboardEngine::~ClipboardEngine() {
  if (conn != nullptr) xcb_disconnect(conn);
}

// Zero is CurrentTime in X11 and names no instant, so it is ignored. Otherwise last_time only
// moves forward, and an older event handled late cannot set it back.
void ClipboardEngine::note_time(std::uint32_t t) {
  if (t == 0) return;
  std::lock_guard lock(state);
  if (t >= last_time) last_time = t;
}

// The log callback gets the bare line; standard error gets it with a prefix and a newline.
void ClipboardEngine::say(bool verbose, std::string_view line) const {
  if (!verbose) return;
  if (log) {
    log(line);
  } else {
    write_all(2, fmt::format("quorClip: {}\n", line));
  }
}

// Copies the bytes while holding the lock, so the caller can read the result without it.
TargetMap ClipboardEngine::served_copy() {
  std::lock_guard lock(state);
  TargetMap out;
  for (const auto& [name, value] : served) out.emplace(name, *value);
  return out;
}

std::size_t ClipboardEngine::outgoing_count() {
  std::lock_guard lock(state);
  return outgoing.size();
}

// Counts what the transfers still have to send, not their full size.
std::uint64_t ClipboardEngine::outgoing_bytes() {
  std::lock_guard lock(state);
  std::uint64_t total = 0;
  for (const auto& t : outgoing) total += t.remaining();
  return total;
}

// The answer holds only for the moment of the call; once the lock is released the capture may
// start or end.
bool ClipboardEngine::capturing() {
  std::lock_guard lock(state);
  return capture.has_value();
}

namespace detail {

std::string x_error_text(const xcb_generic_error_t& error) {
  return fmt::format("X11 error {} (request {}.{}, resource 0x{:x})", error.error_code,
                     error.major_code, error.minor_code, error.resource_id);
}

// Sends the buffered requests and reports a broken connection. Success does not mean the server
// accepted them: errors for single requests arrive later.
Result<> flush(ClipboardEngine& engine) {
  if (xcb_flush(engine.conn) <= 0 || xcb_connection_has_error(engine.conn) != 0) {
    return fail(connection_error_text(xcb_connection_has_error(engine.conn)));
  }
  return {};
}

// Reads the property whole in one request. With remove set, the server deletes it in the same
// step, which in an INCR transfer also tells the sender to go on with the next chunk. A property
// that does not exist is no failure: type and format come back as 0 and bytes is empty.
Result<PropertyValue> get_property(ClipboardEngine& engine, xcb_window_t window,
                                   xcb_atom_t property, bool remove) {
  auto cookie = xcb_get_property(engine.conn, remove ? 1 : 0, window, property,
                                 XCB_GET_PROPERTY_TYPE_ANY, 0, 0xFFFFFFFFu);
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(engine.conn, cookie, &error));
  if (error != nullptr) {
    // xcb hands the error over to the caller, so it is wrapped at once to be freed after its text
    // is built.
    XReply<xcb_generic_error_t> owned_error(error);
    return fail(x_error_text(*error));
  }
  // Neither a reply nor an error means that the connection itself failed.
  if (!reply) return fail(connection_error_text(xcb_connection_has_error(engine.conn)));
  PropertyValue value;
  value.type = reply->type;
  value.format = reply->format;
  const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
  // The data lies inside the reply and is freed with it, hence the copy.
  value.bytes.assign(data, static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
  return value;
}

std::optional<std::uint32_t> event_time(const ClipboardEngine& engine,
                                        const xcb_generic_event_t& event) {
  // The top bit only marks events sent by another client with SendEvent; without the mask those
  // would match no case.
  const std::uint8_t type = event.response_type & 0x7f;
  // The server assigns XFIXES event numbers at run time, so they cannot be case labels. The test
  // for 0 matters because errors have response type 0 and would match while the base is still
  // unset.
  if (engine.xfixes_first_event != 0 &&
      type == engine.xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY) {
    return reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event).timestamp;
  }
  // Each event type keeps its time at its own offset, so each needs its own cast. A time may be
  // CurrentTime, which note_time drops.
  switch (type) {
    case XCB_KEY_PRESS:
      return reinterpret_cast<const xcb_key_press_event_t&>(event).time;
    case XCB_BUTTON_PRESS:
      return reinterpret_cast<const xcb_button_press_event_t&>(event).time;
    case XCB_PROPERTY_NOTIFY:
      return reinterpret_cast<const xcb_property_notify_event_t&>(event).time;
    case XCB_SELECTION_CLEAR:
      return reinterpret_cast<const xcb_selection_clear_event_t&>(event).time;
    case XCB_SELECTION_NOTIFY:
      return reinterpret_cast<const xcb_selection_notify_event_t&>(event).time;
    case XCB_SELECTION_REQUEST:
      return reinterpret_cast<const xcb_selection_request_event_t&>(event).time;
    default:
      return std::nullopt;
  }
}

}  // namespace detail

namespace {

// Takes over conn: on each failure the engine goes out of scope and disconnects, so the caller
// must not. The order matters, since selecting selection events needs the agreed XFIXES version,
// the window and the CLIPBOARD atom.
Result<std::shared_ptr<ClipboardEngine>> set_up(xcb_connection_t* conn, int screen_number) {
  auto engine = std::make_shared<ClipboardEngine>();
  engine->conn = conn;  // the engine owns the connection from here on
  engine->screen = screen_number;

  // This reply belongs to xcb's own cache and must not be freed, unlike the replies held in
  // XReply.
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(conn, &xcb_xfixes_id);
  if (ext == nullptr || ext->present == 0) {
    int code = xcb_connection_has_error(conn);
    return fail("xfixes query_version: {}",
                code != 0 ? connection_error_text(code) : std::string("Unsupported extension"));
  }
  engine->xfixes_first_event = ext->first_event;
  auto version_cookie = xcb_xfixes_query_version(conn, 5, 0);
  if (int code = xcb_connection_has_error(conn); code != 0) {
    return fail("xfixes query_version: {}", connection_error_text(code));
  }
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_xfixes_query_version_reply_t> version(
      xcb_xfixes_query_version_reply(conn, version_cookie, &error));
  if (error != nullptr) {
    XReply<xcb_generic_error_t> owned_error(error);
    return fail("xfixes negotiation failed: {}", detail::x_error_text(*error));
  }
  if (!version) {
    return fail("xfixes negotiation failed: {}",
                connection_error_text(xcb_connection_has_error(conn)));
  }

  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  // Walks to the screen xcb_connect chose. Should the list end first, rem is 0 and there is no
  // root to use.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) xcb_screen_next(&it);
  if (it.rem == 0) return fail(connection_error_text(XCB_CONN_CLOSED_INVALID_SCREEN));
  xcb_window_t root = it.data->root;

  engine->window = xcb_generate_id(conn);
  if (engine->window == static_cast<xcb_window_t>(-1)) return fail("X11 IDs have been exhausted");
  // Property changes must be selected on this window, or prime_server_time would never see the
  // event it waits for.
  const std::uint32_t event_mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, engine->window, root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                    &event_mask);
  if (int code = xcb_connection_has_error(conn); code != 0)
    return fail(connection_error_text(code));

  static constexpr std::array<std::string_view, 10> kNames = {
      "CLIPBOARD",  "TARGETS", "TIMESTAMP",      "UTF8_STRING", "TEXT", "text/plain;charset=utf-8",
      "text/plain", "INCR",    "_QUOR_CLIP_BUF", "MULTIPLE"};
  // All the requests go out before the first reply is read, so the atoms cost about one round trip
  // instead of one each.
  std::array<xcb_intern_atom_cookie_t, kNames.size()> cookies{};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    cookies[i] =
        xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(kNames[i].size()), kNames[i].data());
  }
  std::array<xcb_atom_t, kNames.size()> values{};
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    error = nullptr;
    XReply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(conn, cookies[i], &error));
    if (error != nullptr || !reply) {
      XReply<xcb_generic_error_t> owned_error(error);
      // Replies that will not be read are discarded, so that xcb does not keep them queued.
      for (std::size_t j = i + 1; j < kNames.size(); ++j)
        xcb_discard_reply(conn, cookies[j].sequence);
      return fail(error != nullptr ? detail::x_error_text(*error)
                                   : connection_error_text(xcb_connection_has_error(conn)));
    }
    values[i] = reply->atom;
  }
  // The indices follow the order of kNames, so a change there must be made here too. For example,
  // values[8] is the atom of _QUOR_CLIP_BUF.
  Atoms& a = engine->atoms;
  a.CLIPBOARD = values[0];
  a.TARGETS = values[1];
  a.TIMESTAMP = values[2];
  a.UTF8_STRING = values[3];
  a.TEXT = values[4];
  a.TEXT_PLAIN_UTF8 = values[5];
  a.TEXT_PLAIN = values[6];
  a.INCR = values[7];
  a.RECEIVE_PROPERTY = values[8];
  a.MULTIPLE = values[9];

  // Besides a new owner, the loss of one is reported too, whether its window is destroyed or its
  // client disconnects.
  xcb_xfixes_select_selection_input(conn, engine->window, a.CLIPBOARD,
                                    XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                        XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
  if (auto flushed = detail::flush(*engine); !flushed) return std::unexpected(flushed.error());

  prime_server_time(*engine);
  return engine;
}

}  // namespace

// A null display means the one named in DISPLAY. That is checked first, so an unset or empty
// variable gets a message of its own instead of a general connection error.
Result<std::shared_ptr<ClipboardEngine>> connect_engine(const char* display) {
  if (display == nullptr) {
    const char* env = std::getenv("DISPLAY");
    if (env == nullptr || *env == '\0') {
      return fail("$DISPLAY variable not set and no value was provided explicitly");
    }
  }
  auto wake = WakeFd::create();
  // Created before connecting, so a failure here leaves no connection to close.
  if (!wake) return std::unexpected(wake.error());
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display, &screen_number);
  if (int code = xcb_connection_has_error(conn); code != 0) {
    // xcb_connect returns an object even when it fails, and that too must be released.
    xcb_disconnect(conn);
    return fail(connection_error_text(code));
  }
  auto engine = set_up(conn, screen_number);
  if (engine) (*engine)->wake = std::move(*wake);
  return engine;
}

// The append adds zero bytes, so it changes no data but still raises a PropertyNotify. Events read
// while waiting are used only for their time and reach no other reader, so this belongs before the
// event loop.
void prime_server_time(ClipboardEngine& engine) {
  // X11 has no query for the current server time: touch our own property and
  // read the time the server stamps on the PropertyNotify.
  xcb_change_property(engine.conn, XCB_PROP_MODE_APPEND, engine.window,
                      engine.atoms.RECEIVE_PROPERTY, XCB_ATOM_STRING, 8, 0, nullptr);
  if (xcb_connection_has_error(engine.conn) != 0) return;
  xcb_flush(engine.conn);
  // Bounds the wait, so a server that does not answer delays the start by about 300 ms. last_time
  // then keeps whatever other events gave it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < deadline) {
    XReply<xcb_generic_event_t> event(xcb_poll_for_event(engine.conn));
    if (!event) {
      if (xcb_connection_has_error(engine.conn) != 0) return;
      // Polling does not block, so the pause keeps the loop from spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      const auto& pn = reinterpret_cast<const xcb_property_notify_event_t&>(*event);
      if (pn.window == engine.window && pn.atom == engine.atoms.RECEIVE_PROPERTY) {
        engine.note_time(pn.time);
        xcb_delete_property(engine.conn, engine.window, engine.atoms.RECEIVE_PROPERTY);
        xcb_flush(engine.conn);
        return;
      }
    }
    if (auto t = detail::event_time(engine, *event)) engine.note_time(*t);
  }
}

// Files the data under the name of the first pending target. It leaves that target in the list;
// moving on is up to the caller.
void store_target_data(ClipboardEngine& engine, Bytes data) {
  std::lock_guard lock(engine.state);
  // The capture may have ended before its data arrived; such data is dropped.
  if (!engine.capture || engine.capture->pending_targets.empty()) return;
  CaptureState& c = *engine.capture;
  // Data that would pass the limit is left out whole and not counted, so a smaller target can
  // still fit later. Reaching the limit exactly is allowed.
  if (c.received_total + data.size() > kCaptureLimit) return;
  c.received_total += data.size();
  c.received[c.pending_targets.front().second] = std::move(data);
}

// These names stand for protocol steps, server-side resources or details of the selection, not for
// content to keep; asking an owner for DELETE, for instance, makes it delete the selection. The
// match is exact and case-sensitive.
bool is_excluded_target(std::string_view name) {
  static constexpr std::array<std::string_view, 16> kExcluded = {"INCR",
                                                                 "SAVE",
                                                                 "NULL",
                                                                 "PIXMAP",
                                                                 "BITMAP",
                                                                 "DELETE",
                                                                 "TARGETS",
                                                                 "MULTIPLE",
                                                                 "TIMESTAMP",
                                                                 "ATOM_PAIR",
                                                                 "SAVE_TARGETS",
                                                                 "TARGET_SIZES",
                                                                 "_SAVE_TARGETS",
                                                                 "INSERT_PROPERTY",
                                                                 "_EMACS_INTERNAL",
                                                                 "INSERT_SELECTION"};
  for (std::string_view excluded : kExcluded) {
    if (name == excluded) return true;
  }
  return false;
}

}  // namespace quor::clip
