/*
 * Opens and owns an xcb connection, sends images and properties over it and builds the dock
 * window. XConnection keeps the screen, the request limit and the atom cache, and the free
 * functions work through it. Requests are only queued until a flush or a wait for a reply, so the
 * property setters need a later flush() from their caller. A lost connection shows as a state of
 * the connection, which is why a missing reply or event is followed by check(). Events that
 * has_queued_event sets aside come out of poll_event first.
 */
#include "runtime/x11.hpp"

#include <poll.h>
#include <xcb/bigreq.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace quor {

namespace {

// Counts PutImage requests, not pictures: one sent in three bands adds three. Relaxed order is
// enough, as no other data is published through it.
std::atomic<std::uint64_t> g_put_images{0};

// ICCCM constants that xcb-icccm would bring in with a whole library.
constexpr std::uint32_t kHintInput = 1;
constexpr std::uint32_t kHintState = 2;
constexpr std::uint32_t kHintWindowGroup = 0x40;
// A value for the state word of WM_HINTS, not a flag bit like its neighbours.
constexpr std::uint32_t kWithdrawnState = 0;
// This and the next three are bits of the first word of WM_NORMAL_HINTS; each says that the words
// belonging to it are filled in.
constexpr std::uint32_t kSizeHintPosition = 0x4;
constexpr std::uint32_t kSizeHintWinGravity = 0x200;
constexpr std::uint32_t kSizeHintMin = 0x10;
constexpr std::uint32_t kSizeHintMax = 0x20;

}  // namespace

std::string connection_error_text(int code) {
  const char* what = "unknown error";
  switch (code) {
    case XCB_CONN_ERROR:
      what = "socket, pipe or stream error";
      break;
    case XCB_CONN_CLOSED_EXT_NOTSUPPORTED:
      what = "extension not supported";
      break;
    case XCB_CONN_CLOSED_MEM_INSUFFICIENT:
      what = "out of memory";
      break;
    case XCB_CONN_CLOSED_REQ_LEN_EXCEED:
      what = "request length exceeded";
      break;
    case XCB_CONN_CLOSED_PARSE_ERR:
      what = "cannot parse the display name";
      break;
    case XCB_CONN_CLOSED_INVALID_SCREEN:
      what = "no such screen on the display";
      break;
    case XCB_CONN_CLOSED_FDPASSING_FAILED:
      what = "file descriptor passing failed";
      break;
    default:
      break;
  }
  return fmt::format("X connection error: {}", what);
}

Error connection_error(int code) {
  return Error{connection_error_text(code)};
}

Result<void> check_pixel_format(std::span<const xcb_format_t> formats, std::uint8_t depth) {
  // Only a listed format can fail: 24 bits per pixel at depth 24 does when the root has depth 24,
  // while 16 bits at depth 16 is passed over. A depth that is not listed at all passes. put_image
  // relies on the 32 bits, as it counts four bytes per pixel.
  for (const xcb_format_t& format : formats) {
    if (format.depth == depth && format.bits_per_pixel != 32) {
      return fail("Unsupported pixel format: {}bpp at depth {}. Expected 32bpp.",
                  format.bits_per_pixel, depth);
    }
  }
  return {};
}

Result<XConnection> XConnection::open(PixelFormatCheck check, const char* display) {
  int screen_number = 0;
  XConnection x;
  // xcb_connect does not return null on failure; it returns a connection in an error state that
  // must still be disconnected. `x` owns it from here, so each early return below does that
  // through the destructor.
  x.conn_ = xcb_connect(display, &screen_number);
  if (int code = xcb_connection_has_error(x.conn_); code != 0) {
    return std::unexpected(connection_error(code));
  }
  const xcb_setup_t* setup = xcb_get_setup(x.conn_);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  // xcb offers no access by index, so the iterator is stepped. Asking for screen 2 where only 0
  // and 1 exist ends with rem at 0, which the next test reports.
  for (int i = 0; i < screen_number && it.rem > 0; ++i) {
    xcb_screen_next(&it);
  }
  if (it.rem == 0) {
    return std::unexpected(connection_error(XCB_CONN_CLOSED_INVALID_SCREEN));
  }
  x.screen_ = it.data;
  if (check == PixelFormatCheck::require_32bpp) {
    const std::span<const xcb_format_t> formats(xcb_setup_pixmap_formats(setup),
                                                xcb_setup_pixmap_formats_length(setup));
    if (auto ok = check_pixel_format(formats, x.screen_->root_depth); !ok) {
      return std::unexpected(ok.error());
    }
  }
  // Kept for code that needs the server's byte order; put_image swaps nothing.
  x.lsb_first_ = setup->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
  // Asking for the maximum enables BIG-REQUESTS when the server offers it.
  x.max_request_bytes_ = std::uint64_t{xcb_get_maximum_request_length(x.conn_)} * 4;
  // Checked again because asking for the maximum length may wait for the server, and the
  // connection can break during that.
  if (int code = xcb_connection_has_error(x.conn_); code != 0) {
    return std::unexpected(connection_error(code));
  }
  return x;
}

// Taking conn_ leaves null behind, so the source's destructor disconnects nothing. screen_ can be
// copied: it points into setup data that belongs to the connection and moves along with it.
XConnection::XConnection(XConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)),
      screen_(other.screen_),
      lsb_first_(other.lsb_first_),
      max_request_bytes_(other.max_request_bytes_),
      atoms_(std::move(other.atoms_)),
      set_aside_(std::move(other.set_aside_)),
      popup_frame_(other.popup_frame_) {}

XConnection& XConnection::operator=(XConnection&& other) noexcept {
  // Without this test a self-assignment would close the very connection it is to keep.
  if (this != &other) {
    if (conn_) {
      xcb_disconnect(conn_);
    }
    conn_ = std::exchange(other.conn_, nullptr);
    screen_ = other.screen_;
    lsb_first_ = other.lsb_first_;
    max_request_bytes_ = other.max_request_bytes_;
    atoms_ = std::move(other.atoms_);
    set_aside_ = std::move(other.set_aside_);
    popup_frame_ = other.popup_frame_;
  }
  return *this;
}

XConnection::~XConnection() {
  if (conn_) {
    xcb_disconnect(conn_);
  }
}

Result<void> XConnection::check() const {
  if (int code = xcb_connection_has_error(conn_); code != 0) {
    return std::unexpected(connection_error(code));
  }
  return {};
}

Result<xcb_atom_t> XConnection::atom(std::string_view name) {
  // Atom numbers hold for one server, so the cache belongs to the connection. Only the first use
  // of a name costs a round trip.
  std::string key{name};
  if (auto found = atoms_.find(key); found != atoms_.end()) {
    return found->second;
  }
  // The 0 asks the server to create the atom when it does not exist yet. The length field of the
  // request has 16 bits.
  auto cookie = xcb_intern_atom(conn_, 0, static_cast<std::uint16_t>(name.size()), name.data());
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(conn_, cookie, &error)};
  if (error) {
    // Read before the free: xcb hands the error over as allocated memory that the caller releases.
    const int code = error->error_code;
    std::free(error);
    return fail("X error {} interning atom {}", code, name);
  }
  // Neither reply nor error points to a broken connection, so its own error is preferred to the
  // general text.
  if (!reply) {
    if (auto ok = check(); !ok) {
      return std::unexpected(ok.error());
    }
    return fail("no reply interning atom {}", name);
  }
  atoms_.emplace(std::move(key), reply->atom);
  return reply->atom;
}

Result<XEvent> XConnection::poll_event(bool read_socket) {
  // These were taken from xcb earlier than anything it still holds, so they go first to keep the
  // events in order.
  if (!set_aside_.empty()) {
    XEvent event = std::move(set_aside_.front());
    set_aside_.pop_front();
    return event;
  }
  // Without read_socket only events that xcb has already read in are looked at, and the socket is
  // left alone.
  XEvent event{read_socket ? xcb_poll_for_event(conn_) : xcb_poll_for_queued_event(conn_)};
  // No event on a working connection is no failure: the caller gets an empty XEvent.
  if (!event) {
    if (auto ok = check(); !ok) {
      return std::unexpected(ok.error());
    }
  }
  return event;
}

bool XConnection::has_queued_event() {
  if (!set_aside_.empty()) {
    return true;
  }
  // xcb has no way to look without taking, so the event is stored for poll_event. A loop needs
  // this answer before it sleeps: an event already read in no longer makes the socket readable.
  XEvent event{xcb_poll_for_queued_event(conn_)};
  if (!event) {
    return false;
  }
  set_aside_.push_back(std::move(event));
  return true;
}

Result<XEvent> XConnection::next_from_server(int timeout_ms) {
  for (;;) {
    // Reads from xcb alone; events in set_aside_ are not returned here.
    XEvent event{xcb_poll_for_event(conn_)};
    if (event) {
      return event;
    }
    if (auto ok = check(); !ok) {
      return std::unexpected(ok.error());
    }
    pollfd fd{xcb_get_file_descriptor(conn_), POLLIN, 0};
    // Sleeps only after xcb had nothing to give. Data that completes no event, or a signal, leads
    // to another pass with the full timeout: with 100 ms and such data after 60, the wait can last
    // 160. A negative timeout waits without limit.
    const int ready = ::poll(&fd, 1, timeout_ms);
    if (ready == 0) {
      return XEvent{};
    }
    if (ready < 0 && errno != EINTR) {
      return fail("poll on the X connection: {}", std::strerror(errno));
    }
  }
}

Result<void> XConnection::flush() {
  if (xcb_flush(conn_) <= 0) {
    return std::unexpected(connection_error(xcb_connection_has_error(conn_)));
  }
  return {};
}

Result<void> put_image(XConnection& x, xcb_drawable_t drawable, xcb_gcontext_t gc,
                       const PixelBuffer& buffer, std::optional<std::uint64_t> max_request_bytes) {
  // An empty buffer has nothing to send, and a width of 0 would make row_bytes a zero divisor
  // below.
  if (buffer.width == 0 || buffer.height == 0) {
    return {};
  }
  const std::uint16_t width = clamp_window_size(buffer.width);
  const std::uint16_t height = clamp_window_size(buffer.height);
  const std::uint64_t row_bytes = std::uint64_t{buffer.width} * 4;
  // The PutImage header, with the extra length word of BIG-REQUESTS.
  constexpr std::uint64_t kHeader = 28;
  const std::uint64_t limit = max_request_bytes.value_or(x.max_request_bytes());
  // The comparison keeps the unsigned subtraction from wrapping. With a limit of 262140 and a
  // width of 1000, 262112 / 4000 gives 65 rows, so 200 rows go out as 65, 65, 65 and 5.
  std::uint64_t band_rows = limit > kHeader ? (limit - kHeader) / row_bytes : 0;
  // At least one row, or the loop would never advance under a tiny limit; at most the height, so
  // that a band fits 16 bits.
  band_rows = std::clamp<std::uint64_t>(band_rows, 1, height);
  for (std::uint32_t top = 0; top < height;) {
    const auto rows = static_cast<std::uint16_t>(std::min<std::uint64_t>(band_rows, height - top));
    // `top` sets both the target row and the offset into the pixels, so the bands join without gap
    // or overlap.
    xcb_put_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, gc, width, rows, 0,
                  static_cast<std::int16_t>(top), 0, x.depth(),
                  static_cast<std::uint32_t>(row_bytes * rows),
                  buffer.pixels.data() + top * row_bytes);
    g_put_images.fetch_add(1, std::memory_order_relaxed);
    top += rows;
  }
  return x.flush();
}

std::uint64_t put_image_count() {
  return g_put_images.load(std::memory_order_relaxed);
}

Result<RootGeometry> root_geometry(XConnection& x, xcb_window_t window) {
  auto geometry_cookie = xcb_get_geometry(x.get(), window);
  // Sent before the first reply is awaited, so both answers cost one round trip. The position
  // comes from here because GetGeometry gives it relative to the parent, which need not be the
  // root.
  auto translate_cookie = xcb_translate_coordinates(x.get(), window, x.root(), 0, 0);
  xcb_generic_error_t* error = nullptr;
  XReply<xcb_get_geometry_reply_t> geometry{
      xcb_get_geometry_reply(x.get(), geometry_cookie, &error)};
  XReply<xcb_generic_error_t> geometry_error{error};
  // Cleared because geometry_error already owns the first error; a pointer left over could end up
  // with two owners.
  error = nullptr;
  XReply<xcb_translate_coordinates_reply_t> translated{
      xcb_translate_coordinates_reply(x.get(), translate_cookie, &error)};
  XReply<xcb_generic_error_t> translate_error{error};
  if (!geometry || !translated) {
    if (auto ok = x.check(); !ok) {
      return std::unexpected(ok.error());
    }
    // The first error found is reported, and code 0 when the server sent none.
    const auto* e = geometry_error ? geometry_error.get() : translate_error.get();
    return fail("X error {} reading the geometry of window {:#x}", e ? e->error_code : 0, window);
  }
  return RootGeometry{translated->dst_x, translated->dst_y, geometry->width, geometry->height};
}

void set_string_property(XConnection& x, xcb_window_t window, xcb_atom_t property,
                         std::string_view value) {
  // Format 8 makes the length a count of bytes; no terminating NUL is added.
  xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8,
                      static_cast<std::uint32_t>(value.size()), value.data());
}

void set_cardinal_property(XConnection& x, xcb_window_t window, xcb_atom_t property,
                           xcb_atom_t type, std::span<const std::uint32_t> values) {
  // Format 32 makes the length a count of values, not of bytes.
  xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, property, type, 32,
                      static_cast<std::uint32_t>(values.size()), values.data());
}

std::optional<std::uint32_t> read_cardinal_property(XConnection& x, xcb_window_t window,
                                                    xcb_atom_t property) {
  xcb_connection_t* c = x.get();
  XReply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_ATOM_CARDINAL, 0, 1), nullptr));
  // A null test is not enough: a missing property still gets a reply, with type 0, and one of
  // another type gets a reply that names its real type and carries no value.
  if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
      xcb_get_property_value_length(reply.get()) < 4) {
    return std::nullopt;
  }
  std::uint32_t value = 0;
  std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
  return value;
}

Result<RootPropertyWatch> RootPropertyWatch::start(XConnection& x, std::string_view property) {
  auto atom = x.atom(property);
  if (!atom) return std::unexpected(atom.error());
  xcb_connection_t* c = x.get();
  XReply<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, x.root()), nullptr));
  if (auto ok = x.check(); !ok) return std::unexpected(ok.error());
  // Selecting events replaces this client's whole mask on the window. The present bits are read
  // and kept, or events that other code of this program selected on the root would stop coming.
  const std::uint32_t mask[] = {(attributes ? attributes->your_event_mask : 0u) |
                                XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_change_window_attributes(c, x.root(), XCB_CW_EVENT_MASK, mask);
  // Changes made before the server handles the selection bring no event, so a first value should
  // be read after start() returns.
  if (auto flushed = x.flush(); !flushed) return std::unexpected(flushed.error());
  RootPropertyWatch watch;
  watch.root_ = x.root();
  watch.property_ = *atom;
  return watch;
}

bool RootPropertyWatch::changed_by(const xcb_generic_event_t& event) const {
  if (event_type(event) != XCB_PROPERTY_NOTIFY) return false;
  // The cast holds only after the type test above. Deleting the property counts as a change too,
  // since the notify's state is not looked at.
  const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
  return notify.window == root_ && notify.atom == property_;
}

Result<void> set_normal_hints(XConnection& x, xcb_window_t window, const NormalHints& hints) {
  auto size_hints = x.atom("WM_SIZE_HINTS");
  if (!size_hints) {
    return std::unexpected(size_hints.error());
  }
  // Word 0 holds the flags, 1 and 2 the position, 5 and 6 the minimum, 7 and 8 the maximum, 17 the
  // gravity. The rest stay 0 and have no flag set. A minimum and maximum alone give the flags
  // 0x30.
  std::array<std::uint32_t, 18> values{};
  if (hints.position) {
    values[0] |= kSizeHintPosition;
    // Widened with its sign first, so that -5 is sent as 0xFFFFFFFB.
    values[1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(hints.position->first));
    values[2] = static_cast<std::uint32_t>(static_cast<std::int32_t>(hints.position->second));
  }
  if (hints.min_size) {
    values[0] |= kSizeHintMin;
    values[5] = hints.min_size->first;
    values[6] = hints.min_size->second;
  }
  if (hints.max_size) {
    values[0] |= kSizeHintMax;
    values[7] = hints.max_size->first;
    values[8] = hints.max_size->second;
  }
  if (hints.gravity) {
    values[0] |= kSizeHintWinGravity;
    values[17] = *hints.gravity;
  }
  set_cardinal_property(x, window, XCB_ATOM_WM_NORMAL_HINTS, *size_hints, values);
  return {};
}

Result<void> set_fixed_size_hints(XConnection& x, xcb_window_t window, std::uint16_t width,
                                  std::uint16_t height) {
  // An equal minimum and maximum tell the window manager that the window cannot be resized.
  return set_normal_hints(
      x, window, {.min_size = std::pair{width, height}, .max_size = std::pair{width, height}});
}

Result<DockWindow> create_dock_window(XConnection& x, const DockWindowSpec& spec) {
  xcb_connection_t* c = x.get();
  DockWindow dock;
  const std::uint16_t size = clamp_window_size(spec.size);
  dock.size = size;
  dock.depth = x.depth();
  dock.lsb_first = x.lsb_first();
  // Ids are made on the client's side, so the requests below can name the window without waiting
  // for the server.
  dock.window = xcb_generate_id(c);
  dock.gc = xcb_generate_id(c);
  {
    // The values must stand in the order of their mask bits, lowest first: back pixel, then event
    // mask.
    const std::uint32_t values[] = {x.screen()->black_pixel, spec.event_mask};
    xcb_create_window(c, x.depth(), dock.window, x.root(), 0, 0, size, size, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  }
  xcb_create_gc(c, dock.gc, dock.window, 0, nullptr);
  if (spec.input_child) {
    dock.input_window = xcb_generate_id(c);
    // Clicks on the 4-pixel frame reach no window of ours.
    const std::uint16_t inner = size > 8 ? static_cast<std::uint16_t>(size - 8) : 1;
    const std::uint32_t values[] = {XCB_EVENT_MASK_BUTTON_PRESS};
    // An input-only window shows nothing, so the dock's picture stays visible under it. A size of
    // 64 gives a child of 56 at (4, 4); at 8 or less it is 1, because the server refuses a window
    // of size 0.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, dock.input_window, dock.window, 4, 4, inner, inner,
                      0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      values);
    xcb_map_window(c, dock.input_window);
  }

  std::string wm_class;
  // WM_CLASS is two strings, instance and then class, each closed by its own NUL.
  wm_class.append(spec.instance).push_back('\0');
  wm_class.append(spec.class_name).push_back('\0');
  set_string_property(x, dock.window, XCB_ATOM_WM_CLASS, wm_class);
  set_string_property(x, dock.window, XCB_ATOM_WM_NAME, spec.class_name);
  {
    // The flags come to 0x43: input, state and window group are valid, the zeros between are not.
    // The withdrawn start state is how a dockapp asks to be taken into the dock, and the window
    // names itself as group leader.
    const std::uint32_t hints[] = {
        kHintInput | kHintState | kHintWindowGroup, 1, kWithdrawnState, 0, 0, 0, 0, 0, dock.window};
    set_cardinal_property(x, dock.window, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, hints);
  }
  if (auto ok = set_fixed_size_hints(x, dock.window, size, size); !ok) {
    return std::unexpected(ok.error());
  }
  auto protocols = x.atom("WM_PROTOCOLS");
  auto delete_window = x.atom("WM_DELETE_WINDOW");
  if (!protocols) {
    return std::unexpected(protocols.error());
  }
  if (!delete_window) {
    return std::unexpected(delete_window.error());
  }
  dock.wm_protocols = *protocols;
  dock.wm_delete_window = *delete_window;
  {
    // Announcing WM_DELETE_WINDOW makes the window manager ask by a client message, which
    // is_delete_request recognises, instead of cutting the connection.
    const std::uint32_t value[] = {dock.wm_delete_window};
    set_cardinal_property(x, dock.window, dock.wm_protocols, XCB_ATOM_ATOM, value);
  }
  // Whether a value is present decides, not what it is: a 0 is written as well.
  if (spec.slit) {
    auto slit = x.atom("_OSTREL_SLIT");
    if (!slit) {
      return std::unexpected(slit.error());
    }
    const std::uint32_t value[] = {*spec.slit};
    set_cardinal_property(x, dock.window, *slit, XCB_ATOM_CARDINAL, value);
  }
  // Mapped after all properties are set, because a window manager reads them when the window is
  // mapped.
  xcb_map_window(c, dock.window);
  if (auto ok = x.flush(); !ok) {
    return std::unexpected(ok.error());
  }
  return dock;
}

bool is_delete_request(const xcb_client_message_event_t& event, xcb_atom_t wm_protocols,
                       xcb_atom_t wm_delete_window) {
  // Other protocols arrive under the same message type, so the first data word must match too. It
  // can be read as 32-bit data only when the format is 32.
  return event.type == wm_protocols && event.format == 32 &&
         event.data.data32[0] == wm_delete_window;
}

bool focus_change_counts(std::uint8_t mode, std::uint8_t detail) {
  // Focus changes made by a grab starting or ending are passing ones and do not count. The pointer
  // detail means that the window has the focus only because the pointer is in it.
  return (mode == XCB_NOTIFY_MODE_NORMAL || mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
         detail != XCB_NOTIFY_DETAIL_POINTER;
}

}  // namespace quor
