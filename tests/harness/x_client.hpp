#pragma once
// A test's own X connection: it looks at the windows of the programs under
// test the way a person would (where they are, what they show) and acts on
// them through XTEST as a person would (pointer and keyboard).
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "runtime/error.hpp"
#include "runtime/pixel_buffer.hpp"
#include "tests/harness/wait.hpp"

namespace quor::test {

// A window's size and its position relative to the root window.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};

// A pixel of a window that lies off the screen: no colour matches it.
inline constexpr std::uint32_t kOffScreen = 0xff000000;

// Pixels read back from the server, each 0xRRGGBB (or kOffScreen).
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // row after row

  // Throws std::out_of_range outside the image, so that a wrong coordinate
  // fails the test instead of reading a neighbouring row.
  std::uint32_t pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) {
      throw std::out_of_range("pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                              ") outside " + std::to_string(width) + "x" + std::to_string(height));
    }
    return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
  }
  // How many pixels have exactly this colour.
  size_t count(std::uint32_t rgb) const;
  // For looking at a failure: `display file.ppm`.
  bool write_ppm(const std::filesystem::path& path) const;
};

// Our own drawing as the server shows it (0xRRGGBB per pixel), to compare
// with a capture.
Image image_of(const PixelBuffer& buffer);

struct Property {
  xcb_atom_t type = XCB_ATOM_NONE;
  int format = 0;  // 8, 16 or 32
  std::vector<std::uint8_t> bytes;

  // The values as numbers, by format (CARDINAL, WINDOW, ATOM …).
  std::vector<std::uint32_t> values() const;
  // The bytes as text, cut into the NUL-separated parts (WM_CLASS).
  std::vector<std::string> strings() const;
};

struct WmClass {
  std::string instance;
  std::string class_name;
};

// Some keysyms for key(); any other value from <X11/keysymdef.h> works too.
inline constexpr std::uint32_t kKeyEscape = 0xff1b;
inline constexpr std::uint32_t kKeyReturn = 0xff0d;
inline constexpr std::uint32_t kKeyTab = 0xff09;
inline constexpr std::uint32_t kKeyBackSpace = 0xff08;
inline constexpr std::uint32_t kKeyLeft = 0xff51;
inline constexpr std::uint32_t kKeyUp = 0xff52;
inline constexpr std::uint32_t kKeyRight = 0xff53;
inline constexpr std::uint32_t kKeyDown = 0xff54;
inline constexpr std::uint32_t kKeyShiftL = 0xffe1;

class XClient {
 public:
  // Connects to `display`; empty means x_server() (started if needed).
  // Throws std::runtime_error when the connection fails.
  explicit XClient(const std::string& display = "");
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  xcb_connection_t* connection() const { return c_; }
  xcb_screen_t* screen() const { return screen_; }
  xcb_window_t root() const { return screen_->root; }
  // Makes sure the server has handled every request sent so far.
  void sync();

  xcb_atom_t atom(std::string_view name);
  std::string atom_name(xcb_atom_t atom);

  // The window tree.
  bool exists(xcb_window_t window);
  std::vector<xcb_window_t> children(xcb_window_t window);
  std::optional<xcb_window_t> parent(xcb_window_t window);
  // Every window below `top` (default: the root), depth first.
  std::vector<xcb_window_t> all_windows(xcb_window_t top = XCB_WINDOW_NONE);
  std::optional<Geometry> geometry(xcb_window_t window);
  // What the screen shows of a top-level window: the outer rectangle of
  // the window manager's frame round it, borders included (the window's
  // own, with its border, when nothing framed it).
  std::optional<Geometry> frame_rect(xcb_window_t window);
  bool viewable(xcb_window_t window);

  // Properties; empty when the window or the property does not exist.
  std::optional<Property> property(xcb_window_t window, std::string_view name);
  std::vector<std::uint32_t> cardinals(xcb_window_t window, std::string_view name);
  std::optional<std::string> string_property(xcb_window_t window, std::string_view name);
  std::optional<WmClass> wm_class(xcb_window_t window);

  // Windows anywhere in the tree (a window manager reparents what it
  // manages) whose WM_CLASS instance or class equals `name`.
  std::vector<xcb_window_t> find_windows(std::string_view name);
  // Polls until such a window exists (and is viewable when asked).
  std::optional<xcb_window_t> find_window(std::string_view name,
                                          std::chrono::milliseconds timeout = kDefaultTimeout,
                                          bool viewable = false);
  // Polls until a window that `pred` accepts exists.
  std::optional<xcb_window_t> find_window_if(const std::function<bool(xcb_window_t)>& pred,
                                             std::chrono::milliseconds timeout = kDefaultTimeout);
  bool wait_gone(xcb_window_t window, std::chrono::milliseconds timeout = kDefaultTimeout);

  // Fluxbox took the window into its slit: its parent is no longer the
  // root, and it is not one of the ordinary windows the manager framed
  // (_NET_CLIENT_LIST), as a dock window without Withdrawn state would be.
  bool in_slit(xcb_window_t window);
  bool wait_in_slit(xcb_window_t window, std::chrono::milliseconds timeout = kDefaultTimeout);

  // What the window shows, at the window's own size; the part of it off
  // the screen reads kOffScreen. Fails when it is not viewable.
  Result<Image> capture(xcb_window_t window);
  // Captures until `pred` accepts what the window shows (the frame drawn
  // after a change arrives a tick later); empty on timeout.
  std::optional<Image> wait_capture(xcb_window_t window,
                                    const std::function<bool(const Image&)>& pred,
                                    std::chrono::milliseconds timeout = kDefaultTimeout);
  // A rectangle of the screen as a person sees it, other windows included.
  Result<Image> capture_screen(const Geometry& area);

  // Pointer and keyboard through XTEST; coordinates relative to `window`.
  // Each moves the pointer into the window first and waits for the server.
  void move_pointer(xcb_window_t window, int x, int y);
  void press_button(xcb_window_t window, int x, int y, int button = 1);
  void release_button(xcb_window_t window, int x, int y, int button = 1);
  void click(xcb_window_t window, int x, int y, int button = 1);
  // At the window's centre.
  void click(xcb_window_t window, int button = 1);
  std::optional<xcb_keycode_t> keycode(std::uint32_t keysym);
  // Presses and releases the key with the pointer in the window, holding
  // Shift when the keysym is on the shifted level only. False when no key
  // gives the keysym.
  bool key(xcb_window_t window, std::uint32_t keysym);
  void press_key(xcb_keycode_t keycode);
  void release_key(xcb_keycode_t keycode);
  void focus(xcb_window_t window);
  // Waits until the window holds the input focus (a window manager gives it).
  bool wait_focused(xcb_window_t window, std::chrono::milliseconds timeout = kDefaultTimeout);

  // Asks the window to close, as a window manager's close button does.
  void send_delete(xcb_window_t window);

 private:
  void fake(std::uint8_t type, std::uint8_t detail, int x, int y);
  std::optional<std::pair<int, int>> root_point(xcb_window_t window, int x, int y);
  // The pointer is over `window` itself: no other window covers it there.
  bool under_pointer(xcb_window_t window);
  void wait_placed(xcb_window_t window);
  void point_at(xcb_window_t window, int x, int y, bool over_it);
  Result<Image> get_image(xcb_drawable_t drawable, int x, int y, int width, int height);
  void load_keymap();

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::unordered_map<std::string, xcb_atom_t> atoms_;
  std::vector<xcb_keysym_t> keymap_;
  int keysyms_per_keycode_ = 0;
  int min_keycode_ = 0;
};

}  // namespace quor::test
