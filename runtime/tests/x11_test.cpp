// The X layer against a real server: pixel format rule, image upload,
// keyboard map, event queue, the popup made at each opening, and the dock
// loop's scheduling.
#include <gtest/gtest.h>
#include <signal.h>

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "runtime/dock_loop.hpp"
#include "runtime/keyboard.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/shm_image.hpp"
#include "runtime/wake.hpp"
#include "runtime/x11.hpp"
#include "tests/harness/harness.hpp"
#include "tests/harness/popup_checks.hpp"

namespace quor {
namespace {

using test::XClient;

XConnection connect_test_server() {
  setenv("DISPLAY", test::x_server().display().c_str(), 1);
  auto x = XConnection::open();
  if (!x) {
    ADD_FAILURE() << x.error().message;
    std::abort();
  }
  return std::move(*x);
}

// Waits until the server has handled everything sent on `x`.
void round_trip(XConnection& x) {
  free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
  ASSERT_TRUE(x.check());
}

TEST(PixelFormat, OnlyThirtyTwoBitsPerPixelAtTheRootDepth) {
  auto format = [](std::uint8_t depth, std::uint8_t bpp) {
    xcb_format_t f{};
    f.depth = depth;
    f.bits_per_pixel = bpp;
    f.scanline_pad = 32;
    return f;
  };
  struct Case {
    std::vector<xcb_format_t> formats;
    std::uint8_t depth;
    std::string error;  // empty: accepted
  };
  const Case cases[] = {
      {{format(1, 1), format(24, 32)}, 24, ""},
      {{format(24, 24)}, 24, "Unsupported pixel format: 24bpp at depth 24. Expected 32bpp."},
      {{format(16, 16), format(24, 32)},
       16,
       "Unsupported pixel format: 16bpp at depth 16. Expected 32bpp."},
      {{format(1, 1), format(8, 8)}, 24, ""},  // depth not listed: assumed 32
      {{format(32, 32)}, 32, ""},
  };
  for (const Case& c : cases) {
    auto ok = check_pixel_format(c.formats, c.depth);
    if (c.error.empty()) {
      EXPECT_TRUE(ok.has_value()) << ok.error().message;
    } else {
      ASSERT_FALSE(ok.has_value());
      EXPECT_EQ(ok.error().message, c.error);
    }
  }
}

// What the server shows in a window equals the buffer, pixel for pixel.
void expect_shown(XClient& client, xcb_window_t window, const PixelBuffer& buffer) {
  auto image = client.capture(window);
  ASSERT_TRUE(image) << image.error().message;
  std::size_t wrong = 0;
  for (std::uint32_t y = 0; y < buffer.height; ++y) {
    for (std::uint32_t xx = 0; xx < buffer.width; ++xx) {
      const std::uint32_t packed =
          buffer.pixel_at(static_cast<std::int32_t>(xx), static_cast<std::int32_t>(y));
      wrong += image->pixel(static_cast<int>(xx), static_cast<int>(y)) !=
               (std::uint32_t{red_of(packed)} << 16 | std::uint32_t{green_of(packed)} << 8 |
                blue_of(packed));
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// A buffer of pseudo-random pixels, the generator carried in `seed`.
PixelBuffer noise(const XConnection& x, std::uint32_t width, std::uint32_t height,
                  std::uint32_t& seed) {
  PixelBuffer buffer = x.make_buffer(width, height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t xx = 0; xx < width; ++xx) {
      seed = seed * 1664525u + 1013904223u;
      put_pixel(buffer, static_cast<std::int32_t>(xx), static_cast<std::int32_t>(y), seed >> 8);
    }
  }
  return buffer;
}

TEST(PutImage, WholeBufferInOneRequestOrInBands) {
  XConnection x = connect_test_server();
  XClient client;
  ASSERT_EQ(x.depth(), 24);
  EXPECT_GE(x.max_request_bytes(), 4u * 1024 * 1024 + 28) << "BIG-REQUESTS expected on Xvfb";
  const std::uint32_t size = 1024;
  const xcb_window_t window = xcb_generate_id(x.get());
  xcb_create_window(x.get(), x.depth(), window, x.root(), 0, 0, size, size, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual, 0, nullptr);
  const xcb_gcontext_t gc = xcb_generate_id(x.get());
  xcb_create_gc(x.get(), gc, window, 0, nullptr);
  xcb_map_window(x.get(), window);
  ASSERT_TRUE(x.flush());
  ASSERT_TRUE(test::wait_until([&] { return client.viewable(window); }));

  struct Case {
    std::uint32_t width, height;
    std::optional<std::uint64_t> limit;
    std::uint64_t requests;
  };
  const Case cases[] = {
      {96, 96, std::nullopt, 1},
      {1024, 1024, std::nullopt, 1},
      // A server without BIG-REQUESTS takes 256 KiB: 63 rows of 4 KiB each.
      {1024, 1024, 262140, 17},
      {1024, 7, 4096 + 28, 7},  // one row per band
      {1024, 2, 100, 2},        // even a row beyond the limit goes whole
  };
  std::uint32_t seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.width << "x" << c.height << " limit " << c.limit.value_or(0));
    const PixelBuffer buffer = noise(x, c.width, c.height, seed);
    const std::uint64_t before = put_image_count();
    ASSERT_TRUE(put_image(x, window, gc, buffer, c.limit));
    EXPECT_EQ(put_image_count() - before, c.requests);
    round_trip(x);
    expect_shown(client, window, buffer);
  }
}

// Frames sent one after another through the shared segment each show
// exactly; a buffer of another size, and a server without MIT-SHM, go
// through PutImage.
TEST(SharedImage, FramesShowAsWithPutImage) {
  XConnection x = connect_test_server();
  XClient client;
  test::XServer bare({.xvfb_args = {"-extension", "MIT-SHM"}});
  auto plain = XConnection::open(PixelFormatCheck::require_32bpp, bare.display().c_str());
  ASSERT_TRUE(plain) << plain.error().message;
  XClient bare_client(bare.display());
  struct Server {
    XConnection& x;
    XClient& client;
    bool shared;
  };
  std::uint32_t seed = 7;
  for (Server server : {Server{x, client, true}, Server{*plain, bare_client, false}}) {
    SCOPED_TRACE(server.shared);
    XConnection& c = server.x;
    const std::uint32_t width = 200, height = 150;
    const xcb_window_t window = xcb_generate_id(c.get());
    xcb_create_window(c.get(), c.depth(), window, c.root(), 0, 0, width, height, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, c.screen()->root_visual, 0, nullptr);
    const xcb_gcontext_t gc = xcb_generate_id(c.get());
    xcb_create_gc(c.get(), gc, window, 0, nullptr);
    xcb_map_window(c.get(), window);
    ASSERT_TRUE(c.flush());
    ASSERT_TRUE(test::wait_until([&] { return server.client.viewable(window); }));

    SharedImage shared = SharedImage::attach(c, width, height);
    EXPECT_EQ(shared.active(), server.shared);
    for (int frame = 0; frame < 3; ++frame) {
      const PixelBuffer buffer = noise(c, width, height, seed);
      const std::uint64_t before = put_image_count();
      ASSERT_TRUE(shared.put(c, window, gc, buffer));
      EXPECT_EQ(put_image_count() - before, server.shared ? 0u : 1u);
      round_trip(c);
      expect_shown(server.client, window, buffer);
    }
    PixelBuffer small = c.make_buffer(20, 10);
    fill_rect(small, 0, 0, 19, 9, 0x3366cc);
    const std::uint64_t before = put_image_count();
    ASSERT_TRUE(shared.put(c, window, gc, small));
    EXPECT_EQ(put_image_count() - before, 1u);
    round_trip(c);
    auto image = server.client.capture(window);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixel(19, 9), 0xcc6633u);
  }
}

TEST(FocusChange, OnlyNormalAndWhileGrabbedWithoutThePointer) {
  EXPECT_TRUE(focus_change_counts(XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_NONLINEAR));
  EXPECT_TRUE(focus_change_counts(XCB_NOTIFY_MODE_WHILE_GRABBED, XCB_NOTIFY_DETAIL_ANCESTOR));
  EXPECT_FALSE(focus_change_counts(XCB_NOTIFY_MODE_NORMAL, XCB_NOTIFY_DETAIL_POINTER));
  EXPECT_FALSE(focus_change_counts(XCB_NOTIFY_MODE_GRAB, XCB_NOTIFY_DETAIL_NONLINEAR));
  EXPECT_FALSE(focus_change_counts(XCB_NOTIFY_MODE_UNGRAB, XCB_NOTIFY_DETAIL_NONLINEAR));
}

TEST(KeyboardMap, EscapeByKeysymNotByKeycode) {
  XConnection x = connect_test_server();
  XClient client;
  auto map = load_keyboard_map(x);
  ASSERT_TRUE(map) << map.error().message;
  EXPECT_EQ(map->min_keycode, x.setup()->min_keycode);
  EXPECT_EQ(map->keysyms.size(), std::size_t{map->keysyms_per_keycode} *
                                     (x.setup()->max_keycode - x.setup()->min_keycode + 1));
  const auto escape = client.keycode(test::kKeyEscape);
  ASSERT_TRUE(escape);
  EXPECT_TRUE(map->is(*escape, kKeysymEscape));
  EXPECT_FALSE(map->is(static_cast<std::uint8_t>(*escape + 1), kKeysymEscape));
  EXPECT_EQ(map->keysym(0), std::nullopt);  // below min_keycode
  EXPECT_EQ(map->keysym(*escape, map->keysyms_per_keycode), std::nullopt);
}

TEST(EventQueue, EventsPassedOverWhileWaitingAreKeptInOrder) {
  XConnection x = connect_test_server();
  const xcb_window_t window = xcb_generate_id(x.get());
  xcb_create_window(x.get(), x.depth(), window, x.root(), 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual, 0, nullptr);
  auto send = [&](std::uint32_t tag) {
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = XCB_ATOM_STRING;
    e.data.data32[0] = tag;
    xcb_send_event(x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e));
  };
  send(1);
  send(2);
  send(3);
  ASSERT_TRUE(x.flush());
  auto tag_of = [](const xcb_generic_event_t& e) {
    return reinterpret_cast<const xcb_client_message_event_t&>(e).data.data32[0];
  };
  auto found = x.wait_for([&](const xcb_generic_event_t& e) { return tag_of(e) == 3; }, 5000);
  ASSERT_TRUE(found && *found);
  for (std::uint32_t expected : {1u, 2u}) {
    auto next = x.poll_event();
    ASSERT_TRUE(next && *next);
    EXPECT_EQ(tag_of(**next), expected);
  }
  auto none = x.wait_for([](const xcb_generic_event_t&) { return true; }, 50);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

// Another client sets, changes and deletes properties of the root and of a
// window: only the watched one of the root counts, and the root's events
// this connection chose before are still sent.
TEST(RootPropertyWatch, TheOnePropertyOfTheRootAndTheEarlierMaskKept) {
  XConnection x = connect_test_server();
  const std::uint32_t earlier[] = {XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY};
  xcb_change_window_attributes(x.get(), x.root(), XCB_CW_EVENT_MASK, earlier);
  auto watch = RootPropertyWatch::start(x, "_QUOR_TEST_WATCHED");
  ASSERT_TRUE(watch) << watch.error().message;
  XReply<xcb_get_window_attributes_reply_t> attributes(xcb_get_window_attributes_reply(
      x.get(), xcb_get_window_attributes(x.get(), x.root()), nullptr));
  ASSERT_TRUE(attributes);
  EXPECT_EQ(attributes->your_event_mask,
            XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);

  const xcb_window_t window = xcb_generate_id(x.get());
  const std::uint32_t property_change[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(x.get(), x.depth(), window, x.root(), 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual, XCB_CW_EVENT_MASK,
                    property_change);
  round_trip(x);

  auto other = XConnection::open();
  ASSERT_TRUE(other);
  const xcb_atom_t watched = *other->atom("_QUOR_TEST_WATCHED");
  const xcb_atom_t unwatched = *other->atom("_QUOR_TEST_UNWATCHED");
  auto set = [&](xcb_window_t on, xcb_atom_t property, std::string_view value) {
    xcb_change_property(other->get(), XCB_PROP_MODE_REPLACE, on, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(value.size()), value.data());
  };
  const xcb_window_t root = x.root();
  set(root, unwatched, "a");
  set(root, watched, "evdev");
  set(window, watched, "not the root");
  set(root, watched, "evdev");  // the same value again is a change too
  xcb_delete_property(other->get(), root, watched);
  round_trip(*other);

  std::vector<bool> seen;
  while (seen.size() < 5) {
    auto event = x.wait_for(
        [](const xcb_generic_event_t& e) { return event_type(e) == XCB_PROPERTY_NOTIFY; }, 5000);
    ASSERT_TRUE(event && *event) << "property events seen: " << seen.size();
    seen.push_back(watch->changed_by(**event));
  }
  EXPECT_EQ(seen, (std::vector<bool>{false, true, false, true, true}));
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.window = root;
  message.type = watched;
  EXPECT_FALSE(watch->changed_by(reinterpret_cast<const xcb_generic_event_t&>(message)));
}

// Feeds the popup the events of `x` until `done` holds; false on timeout.
bool pump_until(XConnection& x, PopupBesideTile& popup, const KeyboardMap& keys,
                const PopupRender& render, const std::function<bool()>& done) {
  return test::wait_until([&] {
    for (;;) {
      auto event = x.poll_event();
      if (!event) {
        ADD_FAILURE() << event.error().message;
        return true;
      }
      if (!*event) return done();
      auto taken = popup.take_event(x, **event, keys, render);
      if (!taken) {
        ADD_FAILURE() << taken.error().message;
        return true;
      }
    }
  });
}

TEST(PopupBesideTile, OneWindowPerOpeningClosedByTheUsualEvents) {
  XConnection x = connect_test_server();
  XClient client;
  auto keys = load_keyboard_map(x);
  ASSERT_TRUE(keys) << keys.error().message;
  auto dock = create_dock_window(x, {.size = 64, .instance = "quortest", .class_name = "quorTest"});
  ASSERT_TRUE(dock) << dock.error().message;
  ASSERT_TRUE(test::wait_until([&] { return client.viewable(dock->window); }));

  int renders = 0;
  const PopupRender render = [&](PopupWindow& p) -> Result<void> {
    ++renders;
    p.buffer.clear();
    fill_rect(p.buffer, 0, 0, 9, 9, pack_rgb(255, 0, 0));
    return {};
  };
  const BesidePopupSpec spec{
      .width = 200, .height = 100, .name = "quorTest", .border_colour = pack_rgb(0, 200, 0)};
  PopupBesideTile popup;
  auto open = [&] {
    ASSERT_TRUE(popup.open(x, dock->window, spec, render));
    ASSERT_TRUE(popup.is_open());
    ASSERT_TRUE(test::wait_until([&] { return client.viewable(popup.window()->window); }));
  };

  // Without a window manager the tile sits at 0, 0: the popup opens to its
  // right, 4 pixels apart, top edges level.
  open();
  const xcb_window_t first = popup.window()->window;
  EXPECT_EQ(client.geometry(first), (test::Geometry{69, 1, 200, 100}));
  EXPECT_EQ(client.cardinals(first, "WM_TRANSIENT_FOR"), std::vector<std::uint32_t>{dock->window});
  EXPECT_EQ(client.cardinals(first, "_NET_WM_WINDOW_TYPE"),
            std::vector<std::uint32_t>{client.atom("_NET_WM_WINDOW_TYPE_DIALOG")});
  EXPECT_EQ(client.string_property(first, "WM_NAME"), "quorTest");
  auto border = client.capture_screen({68, 1, 1, 1});
  ASSERT_TRUE(border) << border.error().message;
  EXPECT_EQ(border->pixel(0, 0), 0x00c800u);
  auto shown = client.wait_capture(first, [](const test::Image& i) {
    return i.pixel(5, 5) == 0xff0000u && i.pixel(50, 50) == 0u;
  });
  EXPECT_TRUE(shown);

  // An Expose of the popup redraws it; one of another window is not its.
  const int before = renders;
  xcb_expose_event_t expose{};
  expose.response_type = XCB_EXPOSE;
  expose.window = first;
  auto taken =
      popup.take_event(x, reinterpret_cast<const xcb_generic_event_t&>(expose), *keys, render);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(*taken);
  EXPECT_EQ(renders, before + 1);
  expose.window = dock->window;
  taken = popup.take_event(x, reinterpret_cast<const xcb_generic_event_t&>(expose), *keys, render);
  ASSERT_TRUE(taken);
  EXPECT_FALSE(*taken);

  // A click inside closes it and destroys the window.
  client.click(first, 1);
  EXPECT_TRUE(pump_until(x, popup, *keys, render, [&] { return !popup.is_open(); }));
  EXPECT_TRUE(client.wait_gone(first));

  // Each opening is a new window; Escape and the close request close it.
  for (const char* how : {"escape", "delete"}) {
    SCOPED_TRACE(how);
    open();
    const xcb_window_t w = popup.window()->window;
    EXPECT_NE(w, first);
    if (how == std::string_view("escape")) {
      ASSERT_TRUE(client.key(w, test::kKeyEscape));
    } else {
      client.send_delete(w);
    }
    EXPECT_TRUE(pump_until(x, popup, *keys, render, [&] { return !popup.is_open(); }));
    EXPECT_TRUE(client.wait_gone(w));
  }

  // Destroyed by someone else: forgotten, and closing sends nothing more.
  open();
  const xcb_window_t gone = popup.window()->window;
  xcb_destroy_window(client.connection(), gone);
  client.sync();
  EXPECT_TRUE(pump_until(x, popup, *keys, render, [&] { return !popup.is_open(); }));
  EXPECT_TRUE(popup.close(x));
  round_trip(x);

  // toggle opens and closes.
  ASSERT_TRUE(popup.toggle(x, dock->window, spec, render));
  EXPECT_TRUE(popup.is_open());
  ASSERT_TRUE(popup.toggle(x, dock->window, spec, render));
  EXPECT_FALSE(popup.is_open());
  round_trip(x);
}

// Under Fluxbox on a small screen, a popup's whole frame (title bar and
// border) lands where its rule says: on the screen, off the tile and next
// to it, wherever the tile is, with the frame Fluxbox reported remembered
// for the next popup. The hints say the place is the program's, for the
// frame's corner.
TEST(PopupFrame, PlacedByTheFrameTheWindowManagerDraws) {
  test::XServer server({.fluxbox = true, .width = 800, .height = 600});
  auto opened = XConnection::open(PixelFormatCheck::require_32bpp, server.display().c_str());
  ASSERT_TRUE(opened) << opened.error().message;
  XConnection& x = *opened;
  XClient client(server.display());
  struct Case {
    const char* what;
    std::int16_t tile_x, tile_y;
    std::uint32_t width, height;
    bool beside;  // a PopupBesideTile, else create_popup and show_popup
  };
  const Case cases[] = {
      {"below a tile at the top", 352, 0, 300, 200, false},
      {"no room above for the title bar: below", 704, 100, 300, 200, false},
      {"no room above or below: beside", 704, 252, 300, 240, false},
      {"beside, ending at the bottom", 704, 500, 300, 200, true},
      {"beside, as tall as the screen allows", 0, 252, 300, 578, true},
  };
  const PopupRender render = [](PopupWindow&) -> Result<void> { return {}; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The tile: a window of ours that no window manager moves.
    const xcb_window_t tile = xcb_generate_id(x.get());
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(x.get(), x.depth(), tile, x.root(), c.tile_x, c.tile_y, 96, 96, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, x.screen()->root_visual,
                      XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    xcb_map_window(x.get(), tile);
    round_trip(x);
    xcb_window_t shown = 0;
    PopupBesideTile beside;
    std::optional<PopupWindow> popup;
    if (c.beside) {
      ASSERT_TRUE(
          beside.open(x, tile, {.width = c.width, .height = c.height, .name = "quorTest"}, render));
      shown = beside.window()->window;
    } else {
      auto made = create_popup(x, tile, {.width = c.width, .height = c.height, .name = "quorTest"});
      ASSERT_TRUE(made) << made.error().message;
      popup.emplace(std::move(*made));
      ASSERT_TRUE(
          show_popup(x, *popup, tile, render, {.grab_keyboard = false, .take_focus = false}));
      shown = popup->window;
    }
    // WM_NORMAL_HINTS: PPosition with north-west gravity, and the window
    // manager keeps the frame's corner there (once it has settled).
    std::vector<std::uint32_t> hints;
    std::optional<test::Geometry> at;
    EXPECT_TRUE(test::wait_until([&] {
      hints = client.cardinals(shown, "WM_NORMAL_HINTS");
      at = client.frame_rect(shown);
      return hints.size() == 18 && at && static_cast<std::int32_t>(hints[1]) == at->x &&
             static_cast<std::int32_t>(hints[2]) == at->y;
    }));
    ASSERT_EQ(hints.size(), 18u);
    EXPECT_TRUE(hints[0] & 0x4);
    EXPECT_TRUE(hints[0] & 0x200);
    EXPECT_EQ(hints[17], kNorthWestGravity);
    const auto frame = test::expect_popup_next_to_tile(client, shown, tile, {0, 0, 800, 600});
    ASSERT_TRUE(frame);
    EXPECT_EQ(client.geometry(shown)->height, static_cast<int>(c.height));
    const auto told = client.cardinals(shown, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(told.size(), 4u);
    EXPECT_EQ(x.popup_frame(), (FrameExtents{told[0], told[1], told[2], told[3]}));
    if (popup) {
      ASSERT_TRUE(destroy_popup(x, *popup));
    }
    ASSERT_TRUE(beside.close(x));
    xcb_destroy_window(x.get(), tile);
    round_trip(x);
  }
}

TEST(DockLoop, RedrawsOnlyWhenForcedAndCoalescesExposeAndSignals) {
  XConnection x = connect_test_server();
  XClient client;
  Logger log{"quorTest"};
  log.set_quiet(true);
  auto dock = create_dock_window(x, {.size = 64, .instance = "quortest", .class_name = "quorTest"});
  ASSERT_TRUE(dock) << dock.error().message;
  install_sighup_handler();

  int ticks = 0, redraws = 0, reloads = 0;
  int phase = 0;  // 0 first frame, 1 exposes sent, 2 signals sent, 3 settling
  int phase_tick = 0;
  const std::uint64_t images_before = put_image_count();
  DockHooks hooks;
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    ++redraws;
    face.clear();
    return {};
  };
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    EXPECT_EQ(trigger, ReloadTrigger::sighup);
    ++reloads;
    return {};
  };
  hooks.refresh = [&](DockLoop& loop) -> Result<void> {
    ++ticks;
    const int since = ticks - phase_tick;
    if (phase == 0 && since >= 10) {
      // Nothing changed for ten ticks: still the first frame only.
      EXPECT_EQ(redraws, 1);
      // A series of two exposures: one redraw.
      for (std::uint16_t count : {1, 0}) {
        xcb_expose_event_t e{};
        e.response_type = XCB_EXPOSE;
        e.window = dock->window;
        e.width = 64;
        e.height = 64;
        e.count = count;
        xcb_send_event(client.connection(), 0, dock->window, XCB_EVENT_MASK_EXPOSURE,
                       reinterpret_cast<const char*>(&e));
      }
      client.sync();
      phase = 1;
      phase_tick = ticks;
    } else if (phase == 1 && redraws == 2 && since >= 10) {
      // Two signals within one tick: one reload, one redraw.
      raise(SIGHUP);
      raise(SIGHUP);
      phase = 2;
      phase_tick = ticks;
    } else if (phase == 2 && since >= 10) {
      loop.stop();
    }
    if (ticks > 2000) {
      ADD_FAILURE() << "stuck in phase " << phase;
      loop.stop();
    }
    return {};
  };
  auto ended =
      dock_event_loop(x, *dock, log, std::move(hooks),
                      {.tick = std::chrono::milliseconds(5), .exit_message = ExitMessage::never});
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(phase, 2);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(redraws, 3);
  EXPECT_EQ(put_image_count() - images_before, 3u);
}

// The loop sleeps until the program's deadline and no longer: a signal, a
// wake-up from another thread and X events each end the sleep at once. Each
// phase sets a far guard deadline; a pass that only the guard brought would
// mean the wake-up was lost (and shows as a failure, not a hang).
TEST(DockLoop, SleepsUntilDueAndWakesAtOnceForSignalsThreadsAndEvents) {
  using namespace std::chrono_literals;
  using Clock = std::chrono::steady_clock;
  XConnection x = connect_test_server();
  Logger log{"quorTest"};
  log.set_quiet(true);
  auto dock = create_dock_window(x, {.size = 16, .instance = "quortest", .class_name = "quorTest"});
  ASSERT_TRUE(dock) << dock.error().message;
  install_sighup_handler();
  auto wake = WakeFd::create();
  ASSERT_TRUE(wake) << wake.error().message;

  // 0 waiting for the deadline, 1 signal, 2 thread wake-up, 3 event burst.
  std::atomic<int> phase = 0;
  std::atomic<bool> woken = false;
  constexpr int kBurst = 200;
  constexpr auto kDeadline = 400ms;
  constexpr auto kGuard = 30s;
  int passes_before_due = 0, reloads = 0, burst_seen = 0;
  bool guard_hit = false;
  Clock::time_point started{}, deadline{}, phase_guard{};
  DockHooks hooks;
  hooks.reload = [&](DockLoop&, ReloadTrigger) -> Result<void> {
    ++reloads;
    return {};
  };
  hooks.on_event = [&](DockLoop&, const xcb_generic_event_t& event) -> Result<bool> {
    if (event_type(event) != XCB_CLIENT_MESSAGE) return false;
    ++burst_seen;
    return true;
  };
  hooks.next_due = [&](DockLoop& loop, due::Moment now) -> due::Moment {
    if (now >= phase_guard && phase_guard != Clock::time_point{}) guard_hit = true;
    switch (phase.load()) {
      case 0:
        if (started == Clock::time_point{}) {
          started = now;
          deadline = now + kDeadline;
        }
        if (now < deadline) {
          ++passes_before_due;
          return deadline;
        }
        phase = 1;
        break;
      case 1:
        if (reloads == 0) return phase_guard;
        phase = 2;
        break;
      case 2:
        if (!woken.load()) return phase_guard;
        phase = 3;
        break;
      default:
        if (burst_seen < kBurst) return phase_guard;
        loop.stop();
        return now;
    }
    phase_guard = now + kGuard;
    return phase_guard;
  };
  std::jthread driver([&](std::stop_token stop) {
    const auto reach = [&](int wanted) {
      while (phase.load() < wanted && !stop.stop_requested()) std::this_thread::sleep_for(5ms);
      return !stop.stop_requested();
    };
    if (!reach(1)) return;
    ::kill(::getpid(), SIGHUP);
    if (!reach(2)) return;
    woken = true;
    wake->wake();
    if (!reach(3)) return;
    XClient client;
    for (int i = 0; i < kBurst; ++i) {
      xcb_client_message_event_t e{};
      e.response_type = XCB_CLIENT_MESSAGE;
      e.format = 32;
      e.window = dock->window;
      e.type = XCB_ATOM_STRING;
      xcb_send_event(client.connection(), 0, dock->window, XCB_EVENT_MASK_NO_EVENT,
                     reinterpret_cast<const char*>(&e));
    }
    client.sync();
  });
  auto ended = dock_event_loop(
      x, *dock, log, std::move(hooks),
      {.tick = std::chrono::milliseconds(5), .exit_message = ExitMessage::never, .wake = &*wake});
  driver.request_stop();
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_EQ(phase.load(), 3);
  // The first frame and the window's own events (map, expose) make a few
  // passes; a loop that still woke every 5 ms tick would make about 80.
  EXPECT_LE(passes_before_due, 8);
  EXPECT_FALSE(guard_hit) << "a signal, a wake-up or an event did not end the sleep";
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(burst_seen, kBurst);
}

// Three SIGHUPs in quick succession, each sent once the loop has woken for
// the one before: one reload, a tick after the first signal, as a loop that
// slept its tick between passes would give.
TEST(DockLoop, SignalsWithinATickGiveOneReload) {
  using namespace std::chrono_literals;
  XConnection x = connect_test_server();
  Logger log{"quorTest"};
  log.set_quiet(true);
  auto dock = create_dock_window(x, {.size = 16, .instance = "quortest", .class_name = "quorTest"});
  ASSERT_TRUE(dock) << dock.error().message;
  install_sighup_handler();
  auto wake = WakeFd::create();
  ASSERT_TRUE(wake) << wake.error().message;

  std::atomic<int> passes = 0, reloads = 0;
  std::atomic<bool> done = false;
  DockHooks hooks;
  hooks.reload = [&](DockLoop&, ReloadTrigger trigger) -> Result<void> {
    EXPECT_EQ(trigger, ReloadTrigger::sighup);
    ++reloads;
    return {};
  };
  hooks.next_due = [&](DockLoop& loop, due::Moment now) {
    ++passes;
    if (!done.load()) return due::kNever;
    loop.stop();
    return now;
  };
  const auto until = [](const std::function<bool()>& reached) {
    return test::wait_until(reached, 30s);
  };
  std::jthread driver([&] {
    if (!until([&] { return passes.load() > 0; })) return;
    for (int k = 0; k < 3; ++k) {
      const int before = passes.load();
      ::kill(::getpid(), SIGHUP);
      if (!until([&] { return passes.load() > before; })) return;
    }
    until([&] { return reloads.load() > 0; });
    done = true;
    wake->wake();
  });
  // A tick far longer than the three round trips take.
  auto ended = dock_event_loop(
      x, *dock, log, std::move(hooks),
      {.tick = std::chrono::seconds(2), .exit_message = ExitMessage::never, .wake = &*wake});
  driver.join();
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_TRUE(done.load());
  EXPECT_EQ(reloads.load(), 1);
  EXPECT_FALSE(take_reload_request());
}

// A wall-clock deadline the test drives: set_clock() is the kernel's notice
// that the clock was set (or the machine resumed); a moment armed never
// comes by itself.
class FakeWallDeadline final : public WallDeadline {
 public:
  FakeWallDeadline() : wake_(std::move(*WakeFd::create())) {}
  int fd() const override { return wake_.fd(); }
  Result<WallWake> arm(due::Wall when) override {
    last_armed = when;
    ++arms;
    return notice_at_arm.exchange(false) ? WallWake::clock_set : WallWake::none;
  }
  WallWake take() override {
    wake_.drain();
    return set_.exchange(false) ? WallWake::clock_set : WallWake::none;
  }
  void set_clock() {
    set_ = true;
    wake_.wake();
  }

  std::atomic<int> arms = 0;
  std::atomic<bool> notice_at_arm = false;
  due::Wall last_armed{};

 private:
  WakeFd wake_;
  std::atomic<bool> set_ = false;
};

// A notice that the wall clock was set ends a sleep with nothing due, calls
// clock_changed, redraws, and asks for the wall-clock deadline again; so
// does a notice the arming itself reports, without any sleep.
TEST(DockLoop, ASetClockEndsTheSleepAndEveryDeadlineIsAskedAgain) {
  using namespace std::chrono_literals;
  XConnection x = connect_test_server();
  Logger log{"quorTest"};
  log.set_quiet(true);
  auto dock = create_dock_window(x, {.size = 16, .instance = "quortest", .class_name = "quorTest"});
  ASSERT_TRUE(dock) << dock.error().message;
  FakeWallDeadline wall;
  const auto far = std::chrono::system_clock::now() + 1h;

  std::atomic<int> redraws = 0;
  int changes = 0, wall_asks = 0, asks_at_change = 0, redraws_after_change = 0;
  bool change_pending = false;
  bool guard_hit = false;
  const auto guard = std::chrono::steady_clock::now() + 60s;
  DockHooks hooks;
  hooks.redraw = [&](DockLoop&, PixelBuffer&) -> Result<void> {
    ++redraws;
    if (std::exchange(change_pending, false)) ++redraws_after_change;
    return {};
  };
  hooks.next_due = [&](DockLoop& loop, due::Moment now) {
    if (now >= guard) {
      guard_hit = true;
      loop.stop();
    }
    return guard;
  };
  hooks.next_wall_due = [&](DockLoop&, due::Wall) {
    ++wall_asks;
    return far;
  };
  hooks.clock_changed = [&](DockLoop& loop) {
    ++changes;
    change_pending = true;
    asks_at_change = wall_asks;
    // The first notice came by the descriptor; the second comes when the
    // deadline is armed after it.
    if (changes == 1) wall.notice_at_arm = true;
    if (changes == 2) loop.stop();
  };
  std::jthread driver([&](std::stop_token stop) {
    // Asleep after the first frame: the deadline was armed.
    while (!stop.stop_requested() && (redraws.load() < 1 || wall.arms.load() < 1))
      std::this_thread::sleep_for(5ms);
    wall.set_clock();
  });
  auto ended =
      dock_event_loop(x, *dock, log, std::move(hooks),
                      {.tick = 5ms, .exit_message = ExitMessage::never, .wall_deadline = &wall});
  driver.request_stop();
  ASSERT_TRUE(ended) << ended.error().message;
  EXPECT_FALSE(guard_hit) << "the notice did not end the sleep";
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(redraws_after_change, 2);
  EXPECT_GE(asks_at_change, 2) << "the deadline was not asked again after the first notice";
  EXPECT_EQ(wall.last_armed, far);
}

// A loop with nothing due sleeps without a time limit; the X server going
// away (a hang-up on its descriptor) still ends it at once, with the error.
TEST(DockLoop, TheXServerGoingAwayEndsASleepWithNothingDue) {
  test::XServer server({.fluxbox = false, .width = 320, .height = 240});
  auto x = XConnection::open(PixelFormatCheck::require_32bpp, server.display().c_str());
  ASSERT_TRUE(x) << x.error().message;
  Logger log{"quorTest"};
  log.set_quiet(true);
  auto dock =
      create_dock_window(*x, {.size = 16, .instance = "quortest", .class_name = "quorTest"});
  ASSERT_TRUE(dock) << dock.error().message;
  std::atomic<bool> asleep = false;
  DockHooks hooks;
  hooks.next_due = [&](DockLoop&, due::Moment) {
    asleep = true;
    return due::kNever;
  };
  std::optional<Result<void>> ended;
  std::jthread loop([&] { ended = dock_event_loop(*x, *dock, log, std::move(hooks), {}); });
  ASSERT_TRUE(test::wait_until([&] { return asleep.load(); }));
  server.stop();
  loop.join();
  ASSERT_TRUE(ended);
  EXPECT_FALSE(*ended) << "the loop ended as if the tile had been closed";
}

}  // namespace
}  // namespace quor
