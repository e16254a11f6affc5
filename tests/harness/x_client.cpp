/*
 * Examines and drives windows over one xcb connection: tree and property queries, pixels turned
 * into 0xRRGGBB images, and XTEST pointer and key events. Queries block for their reply, and a
 * vanished window shows up as an empty or false result, not as an exception. The waiting methods
 * repeat such queries through wait_until until one succeeds or the time runs out. Pointer input
 * goes through point_at, which moves the pointer until it arrives; fake() then queues the button
 * event and sync() makes the server handle it. Atoms and the keymap are cached on first use.
 */
#include "tests/harness/x_client.hpp"

#include <xcb/xtest.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "tests/harness/x_server.hpp"

namespace quor::test {

namespace {

// xcb hands out replies allocated with malloc, so they must be released with free and not with
// delete.
template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// Takes ownership of a reply. Null, which xcb returns after an error or on a lost connection,
// gives an empty pointer, so callers test the result before they read it.
template <typename T>
Reply<T> own(T* reply) {
  return Reply<T>(reply, &std::free);
}

// One colour channel of a pixel scaled to 8 bits.
std::uint32_t channel(std::uint32_t pixel, std::uint32_t mask) {
  // An empty mask has no lowest bit: countr_zero would return 32, and shifting a 32-bit value by
  // that much is undefined.
  if (mask == 0) return 0;
  const int shift = std::countr_zero(mask);
  const int bits = std::popcount(mask);
  const std::uint32_t value = (pixel & mask) >> shift;
  if (bits == 8) return value;
  // Scales the channel's full range to 0..255, rounding down. With mask 0xf800 the shift is 11 and
  // there are 5 bits, so 31 becomes 31 * 255 / 31 = 255 and 16 becomes 4080 / 31 = 131.
  return value * 255 / ((1u << bits) - 1);
}

}  // namespace

// Rebuilds each pixel from its three colour channels and leaves out whatever else the buffer's
// pixel holds, so the values have the same form as those from get_image and can be compared with
// ==.
Image image_of(const PixelBuffer& buffer) {
  Image image{.width = static_cast<int>(buffer.width),
              .height = static_cast<int>(buffer.height),
              .pixels = {}};
  image.pixels.reserve(static_cast<size_t>(buffer.width) * buffer.height);
  for (std::uint32_t y = 0; y < buffer.height; ++y)
    for (std::uint32_t x = 0; x < buffer.width; ++x) {
      const std::uint32_t p = buffer.pixel_at(static_cast<int>(x), static_cast<int>(y));
      image.pixels.push_back(std::uint32_t{red_of(p)} << 16 | std::uint32_t{green_of(p)} << 8 |
                             blue_of(p));
    }
  return image;
}

size_t Image::count(std::uint32_t rgb) const {
  size_t n = 0;
  // The whole 32-bit value is compared, so counting black (0x000000) does not include kOffScreen
  // pixels, whose top byte is set.
  for (std::uint32_t p : pixels) n += p == rgb ? 1 : 0;
  return n;
}

// Writes a binary PPM, three bytes per pixel. The top byte is dropped, so kOffScreen comes out as
// black. A failed open leaves the stream in a failed state where later writes do nothing, which
// the test at the end reports.
bool Image::write_ppm(const std::filesystem::path& path) const {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (std::uint32_t p : pixels) {
    const char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8),
                         static_cast<char>(p)};
    out.write(rgb, 3);
  }
  return static_cast<bool>(out);
}

// Cuts the bytes into items of 4, 2 or 1 bytes and widens each to 32 bits. Trailing bytes that do
// not fill an item are ignored: 6 bytes in format 32 give one value.
std::vector<std::uint32_t> Property::values() const {
  std::vector<std::uint32_t> out;
  const size_t size = format == 32 ? 4 : format == 16 ? 2 : 1;
  for (size_t i = 0; i + size <= bytes.size(); i += size) {
    std::uint32_t v = 0;
    if (size == 4) {
      std::uint32_t w;
      // Copied with memcpy because a byte vector may not be read through a wider pointer type. The
      // bytes are already in this machine's order, as the server converts 16-bit and 32-bit
      // properties for each client.
      std::memcpy(&w, &bytes[i], 4);
      v = w;
    } else if (size == 2) {
      std::uint16_t w;
      std::memcpy(&w, &bytes[i], 2);
      v = w;
    } else {
      v = bytes[i];
    }
    out.push_back(v);
  }
  return out;
}

// Each NUL ends a part, even an empty one, so the positions keep their meaning: "foo\0Bar\0" gives
// foo and Bar, and "\0Bar\0" gives an empty string and Bar. A last part without its NUL is kept
// too.
std::vector<std::string> Property::strings() const {
  std::vector<std::string> out;
  std::string current;
  for (std::uint8_t b : bytes) {
    if (b == 0) {
      out.push_back(std::move(current));
      // A moved-from string has an unspecified value, so it has to be cleared before the next part
      // is collected.
      current.clear();
    } else {
      current.push_back(static_cast<char>(b));
    }
  }
  if (!current.empty()) out.push_back(std::move(current));
  return out;
}

XClient::XClient(const std::string& display) {
  const std::string name = display.empty() ? x_server().display() : display;
  c_ = xcb_connect(name.c_str(), nullptr);
  // xcb_connect reports failure through the connection object and does not return null. That
  // object must still be disconnected, and it is done here because the destructor does not run
  // when a constructor throws.
  if (xcb_connection_has_error(c_) != 0) {
    xcb_disconnect(c_);
    c_ = nullptr;
    throw std::runtime_error("cannot connect to X display " + name);
  }
  // This is the first screen of the display. The pointer leads into setup data that belongs to the
  // connection, so it is valid only until the disconnect.
  screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
}

XClient::~XClient() {
  if (c_ != nullptr) xcb_disconnect(c_);
}

// The server handles one client's requests in order, so once this reply is back, the requests sent
// before it have been handled. The reply's content does not matter. Events still queued are thrown
// away, including any that a test selected through connection().
void XClient::sync() {
  own(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
  // Errors of requests nobody waited for; nothing else is selected.
  while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) std::free(event);
}

// Asks the server once per name and then answers from atoms_, since an atom keeps its value while
// the server runs. The request creates unknown names, so a valid atom does not mean that any
// window has such a property.
xcb_atom_t XClient::atom(std::string_view name) {
  const std::string key(name);
  if (auto it = atoms_.find(key); it != atoms_.end()) return it->second;
  auto reply = own(xcb_intern_atom_reply(
      c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(key.size()), key.data()), nullptr));
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply) atom = reply->atom;
  atoms_[key] = atom;
  return atom;
}

std::string XClient::atom_name(xcb_atom_t atom) {
  auto reply = own(xcb_get_atom_name_reply(c_, xcb_get_atom_name(c_, atom), nullptr));
  if (!reply) return {};
  // The name in the reply has no terminating NUL, so its length must be passed along.
  return std::string(xcb_get_atom_name_name(reply.get()),
                     static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// True for an unmapped window as well; only a destroyed or unknown id makes the request fail.
bool XClient::exists(xcb_window_t window) {
  return static_cast<bool>(
      own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr)));
}

// The children come in stacking order, bottom first. They are copied out because the array lies
// inside the reply, which is freed on return.
std::vector<xcb_window_t> XClient::children(xcb_window_t window) {
  auto reply = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
  if (!reply) return {};
  const xcb_window_t* first = xcb_query_tree_children(reply.get());
  return {first, first + xcb_query_tree_children_length(reply.get())};
}

// For the root window the result holds XCB_WINDOW_NONE, which differs from the empty result for a
// window that is gone. Callers that climb the tree or look for a frame must allow for both.
std::optional<xcb_window_t> XClient::parent(xcb_window_t window) {
  auto reply = own(xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
  if (!reply) return std::nullopt;
  return reply->parent;
}

// Walks the tree with a stack instead of recursion; `top` itself is not in the result. A window's
// children are added together before the last of them is opened: with A and B under the root, D in
// A and C in B, the order is A, B, C, D. A window destroyed during the walk simply yields no
// children.
std::vector<xcb_window_t> XClient::all_windows(xcb_window_t top) {
  std::vector<xcb_window_t> out;
  std::vector<xcb_window_t> pending{top == XCB_WINDOW_NONE ? root() : top};
  while (!pending.empty()) {
    const xcb_window_t window = pending.back();
    pending.pop_back();
    for (xcb_window_t child : children(window)) {
      out.push_back(child);
      pending.push_back(child);
    }
  }
  return out;
}

// GetGeometry gives x and y relative to the parent, which may be a frame, so only the size is
// taken from it. The position comes from translating the window's own (0, 0) to the root, which is
// the corner inside its border.
std::optional<Geometry> XClient::geometry(xcb_window_t window) {
  auto geo = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
  auto at = own(xcb_translate_coordinates_reply(
      c_, xcb_translate_coordinates(c_, window, root(), 0, 0), nullptr));
  if (!geo || !at) return std::nullopt;
  return Geometry{at->dst_x, at->dst_y, geo->width, geo->height};
}

std::optional<Geometry> XClient::frame_rect(xcb_window_t window) {
  // Climbs until the parent is the root; the window reached there is the outermost frame. The
  // limit of 16 levels keeps the climb finite even if the tree changes between requests.
  for (int depth = 0; depth < 16; ++depth) {
    const auto up = parent(window);
    if (!up) return std::nullopt;
    if (*up == root()) {
      auto geo = own(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, window), nullptr));
      if (!geo) return std::nullopt;
      // At this level x and y are already relative to the root and mark the border's outer corner,
      // while width and height leave the border out. A window 100 wide with a border of 3
      // therefore measures 106.
      return Geometry{geo->x, geo->y, geo->width + 2 * geo->border_width,
                      geo->height + 2 * geo->border_width};
    }
    window = *up;
  }
  return std::nullopt;
}

// Viewable means that the window and all its ancestors are mapped. It may still be covered by
// others or lie off the screen.
bool XClient::viewable(xcb_window_t window) {
  auto reply =
      own(xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
  return reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
}

std::optional<Property> XClient::property(xcb_window_t window, std::string_view name) {
  const xcb_atom_t a = atom(name);
  if (a == XCB_ATOM_NONE) return std::nullopt;
  // Reads without deleting, from the start and with any type. The length is counted in 4-byte
  // units, so up to 64 MiB are asked for and one request is enough.
  auto reply = own(xcb_get_property_reply(
      c_, xcb_get_property(c_, 0, window, a, XCB_GET_PROPERTY_TYPE_ANY, 0, 1u << 24), nullptr));
  // A reply with type None means the window exists but lacks the property. A property that is
  // present but empty passes this test and gives a Property without bytes.
  if (!reply || reply->type == XCB_ATOM_NONE) return std::nullopt;
  const auto* data = static_cast<const std::uint8_t*>(xcb_get_property_value(reply.get()));
  Property p;
  p.type = reply->type;
  p.format = reply->format;
  p.bytes.assign(data, data + xcb_get_property_value_length(reply.get()));
  return p;
}

// A missing property and an empty one both give an empty vector; use property() where the
// difference matters.
std::vector<std::uint32_t> XClient::cardinals(xcb_window_t window, std::string_view name) {
  auto p = property(window, name);
  return p ? p->values() : std::vector<std::uint32_t>{};
}

std::optional<std::string> XClient::string_property(xcb_window_t window, std::string_view name) {
  auto p = property(window, name);
  if (!p) return std::nullopt;
  std::string text(p->bytes.begin(), p->bytes.end());
  // Only one trailing NUL is removed, since programs differ in whether they store it. NULs inside
  // the text stay.
  if (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

std::optional<WmClass> XClient::wm_class(xcb_window_t window) {
  auto p = property(window, "WM_CLASS");
  if (!p) return std::nullopt;
  auto parts = p->strings();
  // Makes both indexes below valid: missing parts become empty strings and surplus ones are
  // dropped.
  parts.resize(2);
  return WmClass{parts[0], parts[1]};
}

std::vector<xcb_window_t> XClient::find_windows(std::string_view name) {
  std::vector<xcb_window_t> out;
  for (xcb_window_t window : all_windows()) {
    auto cls = wm_class(window);
    // A window the window manager reparents while the tree is walked can
    // be met twice, under its old parent and its new one.
    if (cls && (cls->instance == name || cls->class_name == name) &&
        std::find(out.begin(), out.end(), window) == out.end()) {
      out.push_back(window);
    }
  }
  return out;
}

// Returns the first match in tree order. When viewability is asked for, hidden windows of the same
// name are passed over and the search goes on to the next match. The result of wait_until is not
// needed, because `found` stays empty on a timeout.
std::optional<xcb_window_t> XClient::find_window(std::string_view name,
                                                 std::chrono::milliseconds timeout,
                                                 bool must_be_viewable) {
  std::optional<xcb_window_t> found;
  wait_until(
      [&] {
        for (xcb_window_t window : find_windows(name)) {
          if (!must_be_viewable || viewable(window)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeout, 20ms);
  return found;
}

// The predicate runs again in every round, often for the same windows, so it should have no side
// effects. A window can vanish between the walk and the call, so it must cope with ids that no
// longer exist.
std::optional<xcb_window_t> XClient::find_window_if(const std::function<bool(xcb_window_t)>& pred,
                                                    std::chrono::milliseconds timeout) {
  std::optional<xcb_window_t> found;
  wait_until(
      [&] {
        for (xcb_window_t window : all_windows()) {
          if (pred(window)) {
            found = window;
            return true;
          }
        }
        return false;
      },
      timeout, 20ms);
  return found;
}

// Waits for the window to be destroyed; one that is only unmapped still exists.
bool XClient::wait_gone(xcb_window_t window, std::chrono::milliseconds timeout) {
  return wait_until([&] { return !exists(window); }, timeout);
}

bool XClient::in_slit(xcb_window_t window) {
  auto p = parent(window);
  if (!p || *p == XCB_WINDOW_NONE || *p == root()) return false;
  // A window the manager framed as an ordinary one is reparented too, but
  // only those are in its client list; what the slit holds is not.
  const auto clients = cardinals(root(), "_NET_CLIENT_LIST");
  return std::find(clients.begin(), clients.end(), window) == clients.end();
}

bool XClient::wait_in_slit(xcb_window_t window, std::chrono::milliseconds timeout) {
  return wait_until([&] { return in_slit(window); }, timeout);
}

// The rectangle must lie inside the drawable and, for a window, on the screen, or the server
// answers with an error. Both callers clip to the screen first, which also keeps the values within
// the 16-bit fields of the request.
Result<Image> XClient::get_image(xcb_drawable_t drawable, int x, int y, int width, int height) {
  xcb_generic_error_t* error = nullptr;
  auto reply = own(xcb_get_image_reply(
      c_,
      xcb_get_image(c_, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<std::int16_t>(x),
                    static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                    static_cast<std::uint16_t>(height), ~0u),
      &error));
  if (!reply) {
    // Because `error` was passed in, its memory belongs to this function. It stays null when the
    // connection broke, and the message then shows code 0.
    const int code = error != nullptr ? error->error_code : 0;
    std::free(error);
    return fail("GetImage of 0x{:x} failed (X error {})", drawable, code);
  }
  const xcb_setup_t* setup = xcb_get_setup(c_);
  const xcb_format_t* format = nullptr;
  // Looks up how the server stores pixels of this depth. The loop at the end steps 4 bytes per
  // pixel, so any other storage size is refused.
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem != 0; xcb_format_next(&it)) {
    if (it.data->depth == reply->depth) format = it.data;
  }
  if (format == nullptr || format->bits_per_pixel != 32) {
    return fail("GetImage: depth {} is not stored in 32 bits per pixel", reply->depth);
  }
  // The reply names no visual when the drawable is a pixmap; the root's visual then supplies the
  // channel masks. If the visual is not found on this screen, the masks fall back to plain
  // 0xRRGGBB.
  const xcb_visualid_t visual_id = reply->visual != 0 ? reply->visual : screen_->root_visual;
  const xcb_visualtype_t* visual = nullptr;
  for (auto d = xcb_screen_allowed_depths_iterator(screen_); d.rem != 0; xcb_depth_next(&d)) {
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem != 0; xcb_visualtype_next(&v)) {
      if (v.data->visual_id == visual_id) visual = v.data;
    }
  }
  const std::uint32_t red = visual != nullptr ? visual->red_mask : 0xff0000;
  const std::uint32_t green = visual != nullptr ? visual->green_mask : 0x00ff00;
  const std::uint32_t blue = visual != nullptr ? visual->blue_mask : 0x0000ff;

  const size_t pad = format->scanline_pad;
  // Rows are padded to a multiple of scanline_pad bits. Five pixels are 160 bits: with a pad of 32
  // the row takes 20 bytes, with a pad of 64 it is rounded up to 192 bits, or 24 bytes.
  const size_t stride = (static_cast<size_t>(width) * 32 + pad - 1) / pad * pad / 8;
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  const size_t length = static_cast<size_t>(xcb_get_image_data_length(reply.get()));
  // Checked before any pixel is read, because the loop trusts stride and height and would
  // otherwise run past the end of the reply.
  if (length < stride * static_cast<size_t>(height)) return fail("GetImage: short reply");
  const bool msb = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;

  Image image{width, height, {}};
  image.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* p = data + static_cast<size_t>(row) * stride;
    for (int col = 0; col < width; ++col, p += 4) {
      // The pixel is put together in the server's byte order, whatever this machine's own is. With
      // the least significant byte first, the bytes 33 22 11 00 (hex) give 0x00112233.
      const std::uint32_t raw = msb ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
                                       std::uint32_t{p[2]} << 8 | p[3])
                                    : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 |
                                       std::uint32_t{p[1]} << 8 | p[0]);
      // Each channel is reduced to 8 bits, so the top byte is zero and a pixel read from the
      // server cannot equal kOffScreen.
      image.pixels.push_back(channel(raw, red) << 16 | channel(raw, green) << 8 |
                             channel(raw, blue));
    }
  }
  return image;
}

Result<Image> XClient::capture(xcb_window_t window) {
  // The server refuses to read an unviewable window; testing first gives a message that names the
  // reason.
  if (!viewable(window)) return fail("window 0x{:x} is not viewable", window);
  auto geo = geometry(window);
  if (!geo) return fail("window 0x{:x} is gone", window);
  // The server reads back only what lies on the screen; a tile as large as
  // the screen, inside the slit's frame, reaches past its edge.
  const int x0 = std::max(0, -geo->x);
  // The visible part is held in window coordinates, from (x0, y0) up to but not including (x1,
  // y1). A window 300 wide at x = -20 on a screen 1024 wide gets x0 = 20 and x1 = min(300, 1044) =
  // 300, so 280 columns are read.
  const int y0 = std::max(0, -geo->y);
  const int x1 = std::min(geo->width, static_cast<int>(screen_->width_in_pixels) - geo->x);
  const int y1 = std::min(geo->height, static_cast<int>(screen_->height_in_pixels) - geo->y);
  if (x1 <= x0 || y1 <= y0) return fail("window 0x{:x} is off the screen", window);
  auto part = get_image(window, x0, y0, x1 - x0, y1 - y0);
  // A failure, or a window lying wholly on the screen, is passed on as it is. Otherwise the part
  // is set into an image of the window's full size, so that test coordinates stay relative to the
  // window.
  if (!part || (x0 == 0 && y0 == 0 && x1 == geo->width && y1 == geo->height)) return part;
  Image image{geo->width, geo->height, {}};
  image.pixels.assign(static_cast<size_t>(geo->width) * static_cast<size_t>(geo->height),
                      kOffScreen);
  for (int y = y0; y < y1; ++y) {
    // Row y of the window is row y - y0 of the part and starts at column x0. In the example above
    // it is written from index y * 300 + 20.
    std::copy_n(&part->pixels[static_cast<size_t>(y - y0) * static_cast<size_t>(part->width)],
                part->width,
                &image.pixels[static_cast<size_t>(y) * static_cast<size_t>(geo->width) +
                              static_cast<size_t>(x0)]);
  }
  return image;
}

// A failed capture counts as "not yet", so the window may still be unmapped when the wait begins.
// The image returned is the very one that `pred` accepted, not a later capture.
std::optional<Image> XClient::wait_capture(xcb_window_t window,
                                           const std::function<bool(const Image&)>& pred,
                                           std::chrono::milliseconds timeout) {
  std::optional<Image> accepted;
  wait_until(
      [&] {
        auto image = capture(window);
        if (!image || !pred(*image)) return false;
        accepted = std::move(*image);
        return true;
      },
      timeout, 20ms);
  return accepted;
}

// Unlike capture(), this returns only the part on the screen, without filling up the rest. An area
// 50 wide at x = -10 gives an image 40 wide, whose column 0 is the screen's column 0.
Result<Image> XClient::capture_screen(const Geometry& area) {
  const int x0 = std::max(area.x, 0);
  const int y0 = std::max(area.y, 0);
  const int x1 = std::min(area.x + area.width, static_cast<int>(screen_->width_in_pixels));
  const int y1 = std::min(area.y + area.height, static_cast<int>(screen_->height_in_pixels));
  if (x1 <= x0 || y1 <= y0)
    return fail("area {}x{}+{}+{} is off the screen", area.width, area.height, area.x, area.y);
  return get_image(root(), x0, y0, x1 - x0, y1 - y0);
}

// The point is not clipped and may lie off the screen, even at negative coordinates. The result is
// empty when the window is gone.
std::optional<std::pair<int, int>> XClient::root_point(xcb_window_t window, int x, int y) {
  auto at = own(xcb_translate_coordinates_reply(
      c_,
      xcb_translate_coordinates(c_, window, root(), static_cast<std::int16_t>(x),
                                static_cast<std::int16_t>(y)),
      nullptr));
  if (!at) return std::nullopt;
  return std::pair<int, int>{at->dst_x, at->dst_y};
}

// Only queues the request; the caller must call sync() to get it sent and handled. For motion,
// detail 0 means that x and y are absolute root coordinates. Button and key events ignore x and y
// and happen where the pointer already is.
void XClient::fake(std::uint8_t type, std::uint8_t detail, int x, int y) {
  xcb_test_fake_input(c_, type, detail, XCB_CURRENT_TIME, root(), static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), 0);
}

bool XClient::under_pointer(xcb_window_t window) {
  // From the root down through the viewable child holding the pointer at
  // each level: the window must be on that path, not merely have the point
  // inside its rectangle while unmapped or covered.
  xcb_window_t at = root();
  while (at != window) {
    auto reply = own(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, at), nullptr));
    // No child at this level means that the pointer is over `at` itself or is elsewhere, so the
    // path ends before reaching `window`.
    if (!reply || !reply->same_screen || reply->child == XCB_WINDOW_NONE) return false;
    at = reply->child;
  }
  return true;
}

// A popup (a window transient for its tile) opened with a guessed frame
// moves once more when its program learns the real one from
// _NET_FRAME_EXTENTS, and the window manager may apply that move a while
// later on a busy machine. A press sent meanwhile reaches the program where
// the window has gone, so a framed popup is pointed at only once its
// extents are set and it has stayed put for a moment.
void XClient::wait_placed(xcb_window_t window) {
  auto above = parent(window);
  if (!above || *above == XCB_WINDOW_NONE || *above == root() ||
      cardinals(window, "WM_TRANSIENT_FOR").empty()) {
    return;
  }
  // The result is ignored on purpose: if the extents do not come within two seconds, the check for
  // movement below still runs.
  wait_until([&] { return cardinals(window, "_NET_FRAME_EXTENTS").size() == 4; }, 2s);
  auto last = root_point(window, 0, 0);
  int still = 0;
  wait_until(
      [&] {
        auto now = root_point(window, 0, 0);
        // Three equal readings in a row are needed, and any move starts the count again at 0. For
        // a window that has gone, both readings are empty and compare equal, so the wait ends soon
        // instead of using up its timeout.
        still = now == last ? still + 1 : 0;
        last = now;
        return still >= 3;
      },
      kDefaultTimeout, 40ms);
}

void XClient::point_at(xcb_window_t window, int x, int y, bool over_it) {
  wait_placed(window);
  // A window the window manager is still placing (the slit takes a tile in,
  // then lays its column out, hiding and showing its frame) can move or be
  // hidden between reading where it is and the pointer's arrival: move
  // again until the pointer is at (x, y) in it and, when asked, the window
  // itself is what the pointer is over. A point off the screen is never
  // reached: the pointer goes as near as it can, once.
  wait_until(
      [&] {
        auto point = root_point(window, x, y);
        // With the window gone there is nothing to aim at, so the wait ends and the pointer stays
        // where it was.
        if (!point) return true;
        fake(XCB_MOTION_NOTIFY, 0, point->first, point->second);
        sync();
        if (point->first < 0 || point->second < 0 || point->first >= screen_->width_in_pixels ||
            point->second >= screen_->height_in_pixels)
          return true;
        auto at = own(xcb_query_pointer_reply(c_, xcb_query_pointer(c_, window), nullptr));
        // win_x and win_y are measured from where the window is now. If it moved after root_point
        // was read, they differ from x and y and the next round aims again. Running out of time is
        // not reported, and the caller carries on.
        return !at || (at->same_screen && at->win_x == x && at->win_y == y &&
                       (!over_it || under_pointer(window)));
      },
      kDefaultTimeout, 10ms);
}

void XClient::move_pointer(xcb_window_t window, int x, int y) {
  point_at(window, x, y, true);
}

// Leaves the button held down until release_button. The position is settled by point_at before the
// press is queued, as the press itself carries none.
void XClient::press_button(xcb_window_t window, int x, int y, int button) {
  point_at(window, x, y, true);
  fake(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button), 0, 0);
  sync();
}

// The press may have closed or hidden the window: the release goes where
// the window was.
void XClient::release_button(xcb_window_t window, int x, int y, int button) {
  // Asking for the window to be under the pointer would use up the whole timeout if the press had
  // hidden or covered it.
  point_at(window, x, y, false);
  fake(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button), 0, 0);
  sync();
}

// The release looks up the window's position afresh, so a window that moves on the press is
// followed.
void XClient::click(xcb_window_t window, int x, int y, int button) {
  press_button(window, x, y, button);
  release_button(window, x, y, button);
}

// Uses the size at the time of the call, halved and rounded down. Does nothing when the window is
// gone.
void XClient::click(xcb_window_t window, int button) {
  auto geo = geometry(window);
  if (!geo) return;
  click(window, geo->width / 2, geo->height / 2, button);
}

// Fetches the table once, so later changes to the server's keyboard mapping are not seen. If the
// request fails, keymap_ stays empty and the next call tries again. The table holds
// keysyms_per_keycode_ entries for each keycode, beginning at min_keycode_.
void XClient::load_keymap() {
  if (!keymap_.empty()) return;
  const xcb_setup_t* setup = xcb_get_setup(c_);
  min_keycode_ = setup->min_keycode;
  auto reply = own(xcb_get_keyboard_mapping_reply(
      c_,
      xcb_get_keyboard_mapping(
          c_, setup->min_keycode,
          static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1)),
      nullptr));
  if (!reply) return;
  keysyms_per_keycode_ = reply->keysyms_per_keycode;
  const xcb_keysym_t* first = xcb_get_keyboard_mapping_keysyms(reply.get());
  keymap_.assign(first, first + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

std::optional<xcb_keycode_t> XClient::keycode(std::uint32_t keysym) {
  load_keymap();
  if (keysyms_per_keycode_ == 0) return std::nullopt;
  // The unshifted level of all keys is searched before the shifted level of any, so a key that
  // needs no Shift wins. Levels beyond these two are left out because key() can hold only Shift.
  for (int level = 0; level < std::min(keysyms_per_keycode_, 2); ++level) {
    for (size_t i = static_cast<size_t>(level); i < keymap_.size();
         i += static_cast<size_t>(keysyms_per_keycode_)) {
      if (keymap_[i] == keysym) {
        // Index 15 with 7 keysyms per keycode and a lowest keycode of 8 is level 1 of keycode 8 +
        // 15 / 7 = 10.
        return static_cast<xcb_keycode_t>(min_keycode_ +
                                          static_cast<int>(i) / keysyms_per_keycode_);
      }
    }
  }
  return std::nullopt;
}

// The key stays down until release_key. The event goes to the window with the input focus, which
// this does not change.
void XClient::press_key(xcb_keycode_t code) {
  fake(XCB_KEY_PRESS, code, 0, 0);
  sync();
}

void XClient::release_key(xcb_keycode_t code) {
  fake(XCB_KEY_RELEASE, code, 0, 0);
  sync();
}

bool XClient::key(xcb_window_t window, std::uint32_t keysym) {
  auto code = keycode(keysym);
  if (!code) return false;
  // Shift only when the unshifted level of that key gives something else.
  const size_t index =
      static_cast<size_t>(*code - min_keycode_) * static_cast<size_t>(keysyms_per_keycode_);
  // `index` is the key's level 0 entry; keycode() above has already loaded the table. For keycode
  // 10 in the same example it is (10 - 8) * 7 = 14, so a keysym found only at 15 needs Shift.
  const bool shifted = keymap_[index] != keysym;
  const auto shift = shifted ? keycode(kKeyShiftL) : std::nullopt;
  if (auto geo = geometry(window)) move_pointer(window, geo->width / 2, geo->height / 2);
  // Shift goes down before the key and comes up after it, so that both the press and the release
  // of the key are seen with Shift held.
  if (shift) press_key(*shift);
  press_key(*code);
  release_key(*code);
  if (shift) release_key(*shift);
  return true;
}

// If the window later stops being viewable, the focus reverts to PointerRoot. The server refuses a
// window that is not viewable, and sync() discards that error, so use wait_focused to learn
// whether it worked.
void XClient::focus(xcb_window_t window) {
  xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
  sync();
}

// The focus must be on exactly this window; a focused child does not count.
bool XClient::wait_focused(xcb_window_t window, std::chrono::milliseconds timeout) {
  return wait_until(
      [&] {
        std::unique_ptr<xcb_get_input_focus_reply_t, decltype(&free)> reply{
            xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr), &free};
        return reply && reply->focus == window;
      },
      timeout);
}

// Sends the WM_DELETE_WINDOW message and returns without waiting for the program to act. The
// program may ignore it or ask the user first, so follow it with wait_gone when the window has to
// disappear.
void XClient::send_delete(xcb_window_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = atom("WM_PROTOCOLS");
  event.data.data32[0] = atom("WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  // With an empty event mask the server delivers the message to the client that created the
  // window, whatever events that client selected.
  xcb_send_event(c_, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
  sync();
}

}  // namespace quor::test
