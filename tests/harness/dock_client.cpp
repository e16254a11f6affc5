// A minimal dock window for testing the harness itself: a square in one
// colour with the hints that send it to the slit. It reports what it
// receives on standard output, one line per event:
//   mapped 0x<window>
//   press <button> <x> <y>
//   key <keycode> <state>
// and exits 0 when asked to close through WM_DELETE_WINDOW.
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The second argument 0 of xcb_intern_atom has the server create a name it does not know yet. A
// failed request gives a null reply and so XCB_ATOM_NONE; the reply belongs to the caller, and
// free() accepts null.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* reply = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t atom = XCB_ATOM_NONE;
  if (reply != nullptr) atom = reply->atom;
  std::free(reply);
  return atom;
}

// `count` is in units of `format` bits, not in bytes: WM_HINTS passes 9 for nine 32-bit values,
// while the strings, at format 8, pass their length in bytes.
void set_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                  std::uint8_t format, std::uint32_t count, const void* data) {
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, type, format, count, data);
}

}  // namespace

int main(int argc, char** argv) {
  std::string instance = "harnessdock";
  std::uint32_t color = 0x3366cc;
  std::uint16_t size = 64;
  std::uint32_t initial_state = 0;
  // Options come as pairs of name and value. The bound `i + 1 < argc` keeps argv[i + 1] valid, so
  // a last option without a value is ignored; an unknown name is skipped together with its value.
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--class") {
      instance = argv[i + 1];
    } else if (option == "--color") {
      // Base 16, with or without a leading 0x. The number is used as the pixel value itself, with
      // no colour allocated, so it reads as red, green, blue only on a visual laid out that way.
      color = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 16));
    } else if (option == "--state") {
      // 0 Withdrawn (a dock window), 1 Normal (an ordinary window).
      initial_state = static_cast<std::uint32_t>(std::strtoul(argv[i + 1], nullptr, 10));
    } else if (option == "--size") {
      size = static_cast<std::uint16_t>(std::strtoul(argv[i + 1], nullptr, 10));
    }
  }
  // Output to a file or pipe would otherwise be fully buffered, and a test waiting for a line
  // would not see it until the buffer filled or the program ended.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);

  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  // xcb_connect returns an object even when it fails, so the error has to be asked for.
  if (xcb_connection_has_error(c) != 0) {
    std::fprintf(stderr, "harness_dock_client: cannot open display\n");
    return 1;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t w = xcb_generate_id(c);
  // The values must follow the order of the mask bits: the back pixel comes before the event mask.
  const std::uint32_t values[] = {color, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY |
                                             XCB_EVENT_MASK_BUTTON_PRESS |
                                             XCB_EVENT_MASK_KEY_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, size, size, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

  // WM_CLASS is two strings, instance then class, each ended by a null byte. Built as a
  // std::string, its size() counts both nulls: the default gives 11 + 1 + 11 + 1 = 24 bytes.
  const std::string wm_class = instance + '\0' + "HarnessDock" + '\0';
  set_property(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
               static_cast<std::uint32_t>(wm_class.size()), wm_class.data());
  set_property(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
               static_cast<std::uint32_t>(instance.size()), instance.data());
  // WM_HINTS: flags (input, state, window group), input, initial state,
  // icon pixmap, icon window, icon x, icon y, icon mask, group.
  const std::uint32_t hints[9] = {1u | 2u | 64u, 1, initial_state, 0, 0, 0, 0, 0, w};
  set_property(c, w, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);
  // WM_NORMAL_HINTS with minimum and maximum size (flags PMinSize|PMaxSize).
  std::uint32_t normal[18] = {};
  normal[0] = 16u | 32u;
  // Elements 5 and 7 are the minimum and maximum width, 6 and 8 the heights. Equal limits tell the
  // window manager that the size is fixed.
  normal[5] = normal[7] = size;
  normal[6] = normal[8] = size;
  set_property(c, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, normal);
  const xcb_atom_t protocols = intern(c, "WM_PROTOCOLS");
  const xcb_atom_t delete_window = intern(c, "WM_DELETE_WINDOW");
  // Announces that the window takes the close message. A window manager has no polite way to close
  // a window that does not list it, and the exit with 0 below depends on that message.
  set_property(c, w, protocols, XCB_ATOM_ATOM, 32, 1, &delete_window);

  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, XCB_GC_FOREGROUND, &color);
  // Mapped only after all the properties are set, since a window manager reads them when it first
  // handles the window.
  xcb_map_window(c, w);
  xcb_flush(c);
  // Says that the map request was sent, not that the window is visible yet.
  std::printf("mapped 0x%x\n", w);

  // A null event means that the connection broke, which leads to exit status 2 below. Each event
  // is freed after the switch, except on the close path, which returns early and frees its own.
  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    // The top bit marks events made by another client with SendEvent. Dropping it lets those take
    // the same cases as events from the server.
    switch (event->response_type & 0x7f) {
      case XCB_EXPOSE: {
        const xcb_rectangle_t all = {0, 0, size, size};
        xcb_poly_fill_rectangle(c, w, gc, 1, &all);
        xcb_flush(c);
        break;
      }
      case XCB_BUTTON_PRESS: {
        auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
        std::printf("press %d %d %d\n", press->detail, press->event_x, press->event_y);
        break;
      }
      case XCB_KEY_PRESS: {
        auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
        std::printf("key %d %d\n", press->detail, press->state);
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
        if (message->type == protocols && message->data.data32[0] == delete_window) {
          std::free(event);
          xcb_disconnect(c);
          return 0;
        }
        break;
      }
      default:
        break;
    }
    std::free(event);
  }
  std::fprintf(stderr, "harness_dock_client: connection to the X server lost\n");
  xcb_disconnect(c);
  return 2;
}
