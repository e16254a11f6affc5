#include "runtime/popup.hpp"

#include <xcb/randr.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <thread>

namespace quor {

std::vector<MonitorRect> query_monitors(XConnection& x) {
  std::vector<MonitorRect> out;
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.get(), &xcb_randr_id);
  if (!ext || !ext->present) {
    return out;
  }
  // GetMonitors arrived with RANDR 1.5.
  XReply<xcb_randr_query_version_reply_t> version{
      xcb_randr_query_version_reply(x.get(), xcb_randr_query_version(x.get(), 1, 5), nullptr)};
  if (!version || version->major_version < 1 ||
      (version->major_version == 1 && version->minor_version < 5)) {
    return out;
  }
  XReply<xcb_randr_get_monitors_reply_t> reply{
      xcb_randr_get_monitors_reply(x.get(), xcb_randr_get_monitors(x.get(), x.root(), 1), nullptr)};
  if (!reply) {
    return out;
  }
  for (auto it = xcb_randr_get_monitors_monitors_iterator(reply.get()); it.rem > 0;
       xcb_randr_monitor_info_next(&it)) {
    out.push_back({it.data->x, it.data->y, it.data->width, it.data->height});
  }
  return out;
}

namespace {

// The monitor holding the tile, else the whole screen.
MonitorRect monitor_of(XConnection& x, const RootGeometry& tile) {
  const MonitorRect screen{0, 0, x.screen()->width_in_pixels, x.screen()->height_in_pixels};
  return monitor_for_tile(query_monitors(x), screen, tile);
}

// A window manager that has not told its frame yet gets this much room.
constexpr FrameExtents kGuessedFrame{4, 4, 32, 4};
// How long a window manager that offers _NET_REQUEST_FRAME_EXTENTS has to
// answer it. Fluxbox lists the request but sets the extents only when it
// maps the window, so this wait happens once per program at most.
constexpr int kFrameAnswerMs = 100;
// How long a window manager has to map a popup.
constexpr int kSettleMs = 1000;

// The window of _NET_SUPPORTING_WM_CHECK on the root: a window manager runs.
bool window_manager_runs(XConnection& x) {
  auto check = x.atom("_NET_SUPPORTING_WM_CHECK");
  if (!check) return false;
  XReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, x.root(), *check, XCB_ATOM_WINDOW, 0, 1), nullptr)};
  return reply && reply->type == XCB_ATOM_WINDOW && reply->format == 32 &&
         xcb_get_property_value_length(reply.get()) == 4;
}

bool wm_supports(XConnection& x, std::string_view name) {
  auto supported = x.atom("_NET_SUPPORTED");
  auto wanted = x.atom(name);
  if (!supported || !wanted) return false;
  XReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, x.root(), *supported, XCB_ATOM_ATOM, 0, 4096),
      nullptr)};
  if (!reply || reply->format != 32) return false;
  const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
  const int count = xcb_get_property_value_length(reply.get()) / 4;
  return std::find(atoms, atoms + count, *wanted) != atoms + count;
}

// The window's _NET_FRAME_EXTENTS (left, right, top, bottom), when set.
std::optional<FrameExtents> read_frame_extents(XConnection& x, xcb_window_t window) {
  auto extents = x.atom("_NET_FRAME_EXTENTS");
  if (!extents) return std::nullopt;
  XReply<xcb_get_property_reply_t> reply{xcb_get_property_reply(
      x.get(), xcb_get_property(x.get(), 0, window, *extents, XCB_ATOM_CARDINAL, 0, 4), nullptr)};
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 16) {
    return std::nullopt;
  }
  const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
  return FrameExtents{v[0], v[1], v[2], v[3]};
}

// The window's _NET_FRAME_EXTENTS once the window manager sets them, waited
// for a moment; other events meanwhile stay queued for the loop.
Result<std::optional<FrameExtents>> wait_frame_extents(XConnection& x, xcb_window_t window) {
  auto extents = x.atom("_NET_FRAME_EXTENTS");
  if (!extents) return std::unexpected(extents.error());
  const xcb_atom_t property = *extents;
  auto answered = x.wait_for(
      [window, property](const xcb_generic_event_t& e) {
        if (event_type(e) != XCB_PROPERTY_NOTIFY) return false;
        const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
        return notify.window == window && notify.atom == property;
      },
      kFrameAnswerMs);
  if (!answered) return std::unexpected(answered.error());
  if (!*answered) return std::optional<FrameExtents>{};
  return read_frame_extents(x, window);
}

// Asks the window manager which frame the unmapped window will get and
// waits a moment for the answer; remembered when it comes.
void ask_frame_extents(XConnection& x, xcb_window_t window) {
  if (x.popup_frame() || !window_manager_runs(x) || !wm_supports(x, "_NET_REQUEST_FRAME_EXTENTS")) {
    return;
  }
  auto request = x.atom("_NET_REQUEST_FRAME_EXTENTS");
  if (!request) return;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = window;
  message.type = *request;
  xcb_send_event(x.get(), 0, x.root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
  if (!x.flush()) return;
  if (auto frame = wait_frame_extents(x, window); frame && *frame) {
    x.remember_popup_frame(**frame);
  }
}

PopupPlace placed_by(const PopupWindow& popup, const FrameExtents& frame) {
  if (popup.placer) return popup.placer(popup.where, popup.width, popup.height, frame);
  return place_popup(popup.where.monitor, popup.where.tile, popup.width, popup.height, frame,
                     popup.where.neighbours);
}

// The size rule, and the place as the program's choice: without PPosition
// Fluxbox puts the popup where its own placement says (the top-left corner),
// not beside the tile. North-west gravity because the place is that of the
// frame's corner: Fluxbox then keeps the title bar on the screen where the
// place says, instead of pushing a popup that would start above the screen
// into the corner.
Result<void> set_popup_hints(XConnection& x, const PopupWindow& popup) {
  NormalHints hints;
  hints.position = std::pair{popup.place.x, popup.place.y};
  hints.gravity = kNorthWestGravity;
  if (popup.min_width == 0 && popup.min_height == 0) {
    hints.min_size = std::pair{popup.width, popup.height};
    hints.max_size = std::pair{popup.width, popup.height};
  } else {
    hints.min_size = std::pair{popup.min_width, popup.min_height};
  }
  return set_normal_hints(x, popup.window, hints);
}

// Moves the window to its place and tells the window manager so.
Result<void> move_to_place(XConnection& x, const PopupWindow& popup) {
  const std::uint32_t values[] = {
      static_cast<std::uint32_t>(static_cast<std::int32_t>(popup.place.x)),
      static_cast<std::uint32_t>(static_cast<std::int32_t>(popup.place.y))};
  xcb_configure_window(x.get(), popup.window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
  return set_popup_hints(x, popup);
}

// Fluxbox keeps its slit in a layer above ordinary windows: a popup that
// opens over the slit column would be hidden behind the other tiles. Asked
// for before every map, as a window manager drops the state of a window
// that is withdrawn.
Result<void> ask_to_stay_above(XConnection& x, xcb_window_t window) {
  auto state = x.atom("_NET_WM_STATE");
  if (!state) return std::unexpected(state.error());
  auto above = x.atom("_NET_WM_STATE_ABOVE");
  if (!above) return std::unexpected(above.error());
  const std::uint32_t value[] = {*above};
  set_cardinal_property(x, window, *state, XCB_ATOM_ATOM, value);
  return {};
}

// The window's top-level ancestor: the window manager's frame, or the
// window itself when nothing reparented it.
std::optional<xcb_window_t> top_level_of(XConnection& x, xcb_window_t window) {
  for (int depth = 0; depth < 16; ++depth) {
    XReply<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), window), nullptr)};
    if (!tree) return std::nullopt;
    if (tree->parent == x.root() || tree->parent == XCB_WINDOW_NONE) return window;
    window = tree->parent;
  }
  return std::nullopt;
}

// Waits for the popup's MapNotify; false when it did not come in time.
Result<bool> wait_mapped(XConnection& x, xcb_window_t window, int timeout_ms) {
  auto mapped = x.wait_for(
      [window](const xcb_generic_event_t& e) {
        return event_type(e) == XCB_MAP_NOTIFY &&
               reinterpret_cast<const xcb_map_notify_event_t&>(e).window == window;
      },
      timeout_ms);
  if (!mapped) return std::unexpected(mapped.error());
  return *mapped != nullptr;
}

}  // namespace

PopupPlace popup_position(XConnection& x, const RootGeometry& tile, std::uint16_t popup_width,
                          std::uint16_t popup_height) {
  return place_popup(monitor_of(x, tile), tile, popup_width, popup_height, expected_frame(x));
}

namespace {

// The viewable windows beside the tile in what holds it (a slit reparents
// its tiles into one window), on the root. None when the tile is a
// top-level window: its siblings are then every other program's.
std::vector<ScreenRect> slit_neighbours(XConnection& x, xcb_window_t dock_window) {
  std::vector<ScreenRect> out;
  XReply<xcb_query_tree_reply_t> own{
      xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), dock_window), nullptr)};
  if (!own || own->parent == x.root() || own->parent == XCB_WINDOW_NONE) return out;
  const xcb_window_t holder = own->parent;
  XReply<xcb_query_tree_reply_t> tree{
      xcb_query_tree_reply(x.get(), xcb_query_tree(x.get(), holder), nullptr)};
  XReply<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
      x.get(), xcb_translate_coordinates(x.get(), holder, x.root(), 0, 0), nullptr)};
  if (!tree || !origin) return out;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    if (children[i] == dock_window) continue;
    XReply<xcb_get_window_attributes_reply_t> attributes{xcb_get_window_attributes_reply(
        x.get(), xcb_get_window_attributes(x.get(), children[i]), nullptr)};
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    XReply<xcb_get_geometry_reply_t> at{
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), children[i]), nullptr)};
    if (!at) continue;
    out.push_back({std::int64_t{origin->dst_x} + at->x, std::int64_t{origin->dst_y} + at->y,
                   std::int64_t{at->width} + 2 * at->border_width,
                   std::int64_t{at->height} + 2 * at->border_width});
  }
  return out;
}

}  // namespace

Result<TileOnMonitor> tile_on_monitor(XConnection& x, xcb_window_t dock_window) {
  auto tile = root_geometry(x, dock_window);
  if (!tile) {
    return std::unexpected(tile.error());
  }
  return TileOnMonitor{*tile, monitor_of(x, *tile), slit_neighbours(x, dock_window)};
}

FrameExtents expected_frame(XConnection& x) {
  if (x.popup_frame()) return *x.popup_frame();
  return window_manager_runs(x) ? kGuessedFrame : FrameExtents{};
}

Result<PopupRoomAt> popup_room(XConnection& x, xcb_window_t dock_window) {
  auto where = tile_on_monitor(x, dock_window);
  if (!where) return std::unexpected(where.error());
  const FrameExtents frame = expected_frame(x);
  return PopupRoomAt{*where, frame, room_beside_tile(where->monitor, where->tile, frame)};
}

ScreenRect shown_rect(const PopupWindow& popup) {
  return popup_rect(popup.place, popup.width, popup.height, popup.frame);
}

Result<PopupWindow> create_popup(XConnection& x, xcb_window_t dock_window, const PopupSpec& spec) {
  xcb_connection_t* c = x.get();
  PopupWindow popup;
  popup.window = xcb_generate_id(c);
  popup.gc = xcb_generate_id(c);
  popup.placer = spec.placer;
  auto where = tile_on_monitor(x, dock_window);
  if (!where) {
    return std::unexpected(where.error());
  }
  popup.where = *where;
  popup.frame = expected_frame(x);
  {
    const MonitorRect& m = where->monitor;
    const FrameExtents& f = popup.frame;
    const std::int64_t room_w = std::int64_t{m.width} - f.left - f.right;
    const std::int64_t room_h = std::int64_t{m.height} - f.top - f.bottom;
    const auto room = [](std::int64_t v) {
      return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 1, kMaxWindowSize));
    };
    popup.width = clamp_window_size(std::min(spec.width, room(room_w)));
    popup.height = clamp_window_size(
        cut_to_whole_rows(spec.height, room(room_h), spec.rows_fixed, spec.row_pitch));
  }
  popup.place = placed_by(popup, popup.frame);
  {
    const std::uint32_t values[] = {x.screen()->black_pixel, spec.border_pixel, spec.event_mask};
    xcb_create_window(c, x.depth(), popup.window, x.root(), popup.place.x, popup.place.y,
                      popup.width, popup.height, 1, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      x.screen()->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK, values);
  }
  xcb_create_gc(c, popup.gc, popup.window, 0, nullptr);
  set_string_property(x, popup.window, XCB_ATOM_WM_NAME, spec.name);
  {
    const std::uint32_t value[] = {dock_window};
    set_cardinal_property(x, popup.window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, value);
  }
  popup.min_width = spec.min_width;
  popup.min_height = spec.min_height;
  if (auto above = ask_to_stay_above(x, popup.window); !above) {
    return std::unexpected(above.error());
  }
  auto type = x.atom("_NET_WM_WINDOW_TYPE");
  auto type_value = x.atom(spec.window_type);
  auto protocols = x.atom("WM_PROTOCOLS");
  auto delete_window = x.atom("WM_DELETE_WINDOW");
  for (const auto* atom : {&type, &type_value, &protocols, &delete_window}) {
    if (!*atom) {
      return std::unexpected(atom->error());
    }
  }
  {
    const std::uint32_t value[] = {*type_value};
    set_cardinal_property(x, popup.window, *type, XCB_ATOM_ATOM, value);
  }
  popup.wm_protocols = *protocols;
  popup.wm_delete_window = *delete_window;
  {
    const std::uint32_t value[] = {popup.wm_delete_window};
    set_cardinal_property(x, popup.window, popup.wm_protocols, XCB_ATOM_ATOM, value);
  }
  // The frame is asked for once the window has its type: a window manager
  // may frame a dialog otherwise than a normal window.
  ask_frame_extents(x, popup.window);
  popup.frame = expected_frame(x);
  popup.place = placed_by(popup, popup.frame);
  if (auto moved = move_to_place(x, popup); !moved) {
    return std::unexpected(moved.error());
  }
  // The pixels are allocated at the first show: a popup that is never
  // opened costs no memory (quorEarth's is half a megabyte).
  if (auto ok = x.flush(); !ok) {
    return std::unexpected(ok.error());
  }
  return popup;
}

Result<void> settle_popup(XConnection& x, PopupWindow& popup) {
  const auto top = top_level_of(x, popup.window);
  if (!top) return {};
  XReply<xcb_translate_coordinates_reply_t> inner{xcb_translate_coordinates_reply(
      x.get(), xcb_translate_coordinates(x.get(), popup.window, x.root(), 0, 0), nullptr)};
  if (!inner) return x.check();
  FrameExtents frame;
  if (*top == popup.window) {
    // Not reparented: the window's own border is all there is.
    XReply<xcb_get_geometry_reply_t> own{
        xcb_get_geometry_reply(x.get(), xcb_get_geometry(x.get(), popup.window), nullptr)};
    if (!own) return x.check();
    frame = {own->border_width, own->border_width, own->border_width, own->border_width};
  } else {
    // The frame's own geometry is still changing at MapNotify (Fluxbox
    // resizes it for its title bar after mapping), its extents are not;
    // they may come a moment after the map.
    auto told = read_frame_extents(x, popup.window);
    if (!told) {
      auto waited = wait_frame_extents(x, popup.window);
      if (!waited) return std::unexpected(waited.error());
      told = *waited;
    }
    frame = told.value_or(popup.frame);
    if (told) x.remember_popup_frame(frame);
  }
  popup.frame = frame;
  popup.place = placed_by(popup, frame);
  // Where the content lies when the frame is where it should be. A window
  // manager that is still settling its frame gets the same request again,
  // which changes nothing.
  if (inner->dst_x == popup.place.x + static_cast<std::int64_t>(frame.left) &&
      inner->dst_y == popup.place.y + static_cast<std::int64_t>(frame.top)) {
    return {};
  }
  if (auto moved = move_to_place(x, popup); !moved) return moved;
  return x.flush();
}

Result<bool> follow_popup_frame(XConnection& x, PopupWindow& popup,
                                const xcb_generic_event_t& event) {
  if (!popup.visible || event_type(event) != XCB_PROPERTY_NOTIFY) return false;
  const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(event);
  if (notify.window != popup.window) return false;
  auto extents = x.atom("_NET_FRAME_EXTENTS");
  if (!extents) return std::unexpected(extents.error());
  if (notify.atom != *extents) return true;
  const auto told = read_frame_extents(x, popup.window);
  if (!told || *told == popup.frame) return true;
  if (auto settled = settle_popup(x, popup); !settled) return std::unexpected(settled.error());
  return true;
}

namespace {

// Grabs the keyboard for the popup, retrying while the window manager has
// not made it viewable yet. A grab that never succeeds is given up quietly:
// the popup still works with the mouse.
void grab_keyboard(XConnection& x, const PopupWindow& popup, int settle_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settle_ms);
  for (;;) {
    auto cookie = xcb_grab_keyboard(x.get(), 1, popup.window, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                    XCB_GRAB_MODE_ASYNC);
    XReply<xcb_grab_keyboard_reply_t> reply{xcb_grab_keyboard_reply(x.get(), cookie, nullptr)};
    if (!reply || reply->status == XCB_GRAB_STATUS_SUCCESS) {
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

Result<void> show_popup(XConnection& x, PopupWindow& popup, xcb_window_t dock_window,
                        const PopupRender& render, const ShowOptions& options) {
  // The tile may have moved since start-up (the slit places it).
  auto where = tile_on_monitor(x, dock_window);
  if (!where) {
    return std::unexpected(where.error());
  }
  popup.where = *where;
  popup.frame = expected_frame(x);
  popup.place = placed_by(popup, popup.frame);
  if (auto moved = move_to_place(x, popup); !moved) {
    return moved;
  }
  if (auto above = ask_to_stay_above(x, popup.window); !above) {
    return above;
  }
  xcb_map_window(x.get(), popup.window);
  if (auto ok = x.flush(); !ok) {
    return ok;
  }
  // Under a window manager the map is only a request: grabbing or focusing
  // before the window is viewable fails silently and Escape would go
  // nowhere. Other events that arrive meanwhile are kept for the loop.
  auto mapped = wait_mapped(x, popup.window, options.settle_ms);
  if (!mapped) {
    return std::unexpected(mapped.error());
  }
  if (*mapped) {
    if (auto settled = settle_popup(x, popup); !settled) {
      return settled;
    }
  }
  if (popup.buffer.pixels.empty()) {
    popup.buffer = x.make_buffer(popup.width, popup.height);
  }
  if (render) {
    if (auto ok = render(popup); !ok) {
      return ok;
    }
  }
  if (auto ok = put_image(x, popup.window, popup.gc, popup.buffer); !ok) {
    return ok;
  }
  if (options.grab_keyboard) {
    grab_keyboard(x, popup, options.settle_ms);
  }
  if (options.take_focus) {
    xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_PARENT, popup.window, XCB_CURRENT_TIME);
  }
  if (auto ok = x.flush(); !ok) {
    return ok;
  }
  popup.visible = true;
  return {};
}

Result<void> hide_popup(XConnection& x, PopupWindow& popup) {
  if (!popup.visible) {
    return {};
  }
  xcb_ungrab_keyboard(x.get(), XCB_CURRENT_TIME);
  xcb_unmap_window(x.get(), popup.window);
  if (auto ok = x.flush(); !ok) {
    return ok;
  }
  popup.visible = false;
  return {};
}

Result<void> redraw_popup(XConnection& x, PopupWindow& popup, const PopupRender& render) {
  if (!popup.visible) {
    return {};
  }
  if (render) {
    if (auto ok = render(popup); !ok) {
      return ok;
    }
  }
  return put_image(x, popup.window, popup.gc, popup.buffer);
}

Result<void> destroy_popup(XConnection& x, PopupWindow& popup) {
  if (popup.window == 0) {
    return {};
  }
  if (auto ok = hide_popup(x, popup); !ok) {
    return ok;
  }
  xcb_free_gc(x.get(), popup.gc);
  xcb_destroy_window(x.get(), popup.window);
  popup.window = 0;
  popup.gc = 0;
  return x.flush();
}

bool is_popup_close_event(const PopupWindow& popup, const xcb_generic_event_t& event,
                          const KeyboardMap& keys) {
  if (!popup.visible) {
    return false;
  }
  switch (event_type(event)) {
    case XCB_BUTTON_PRESS:
      return reinterpret_cast<const xcb_button_press_event_t&>(event).event == popup.window;
    case XCB_KEY_PRESS:
      return keys.is(reinterpret_cast<const xcb_key_press_event_t&>(event).detail, kKeysymEscape);
    case XCB_CLIENT_MESSAGE: {
      const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
      return message.window == popup.window &&
             is_delete_request(message, popup.wm_protocols, popup.wm_delete_window);
    }
    case XCB_FOCUS_OUT: {
      const auto& focus = reinterpret_cast<const xcb_focus_out_event_t&>(event);
      return focus.event == popup.window &&
             (focus.mode == XCB_NOTIFY_MODE_NORMAL ||
              focus.mode == XCB_NOTIFY_MODE_WHILE_GRABBED) &&
             focus.detail != XCB_NOTIFY_DETAIL_INFERIOR &&
             focus.detail != XCB_NOTIFY_DETAIL_POINTER;
    }
    default:
      return false;
  }
}

Result<void> PopupBesideTile::open(XConnection& x, xcb_window_t dock_window,
                                   const BesidePopupSpec& spec, const PopupRender& render) {
  if (auto ok = close(x); !ok) {
    return ok;
  }
  PopupPlacer placer = spec.placer;
  std::uint32_t width = spec.width;
  std::uint32_t height = spec.height;
  if (!placer) {
    placer = [](const TileOnMonitor& where, std::uint32_t w, std::uint32_t h,
                const FrameExtents& frame) {
      return place_beside_tile(where.monitor, where.tile, w, h, frame, where.neighbours);
    };
    auto room = popup_room(x, dock_window);
    if (!room) {
      return std::unexpected(room.error());
    }
    width = std::min(width, room->room.width);
    height = cut_to_whole_rows(height, room->room.height, spec.rows_fixed, spec.row_pitch);
  }
  // The slit may have moved the tile since the last opening: create_popup
  // measures it again.
  auto created = create_popup(x, dock_window,
                              {.width = width,
                               .height = height,
                               .name = spec.name,
                               .border_pixel = x_pixel(spec.border_colour),
                               .placer = std::move(placer),
                               .rows_fixed = spec.rows_fixed,
                               .row_pitch = spec.row_pitch});
  if (!created) {
    return std::unexpected(created.error());
  }
  popup_ = std::move(*created);
  popup_->buffer = x.make_buffer(popup_->width, popup_->height);
  xcb_map_window(x.get(), popup_->window);
  popup_->visible = true;
  if (auto ok = x.flush(); !ok) {
    return ok;
  }
  auto mapped = wait_mapped(x, popup_->window, kSettleMs);
  if (!mapped) {
    return std::unexpected(mapped.error());
  }
  if (*mapped) {
    if (auto settled = settle_popup(x, *popup_); !settled) {
      return settled;
    }
  }
  // Drawn now for servers without a window manager; under one the window's
  // Expose draws it again.
  return redraw(x, render);
}

Result<void> PopupBesideTile::close(XConnection& x) {
  if (!popup_) {
    return {};
  }
  // Forgotten first: a failed request still leaves no popup behind.
  PopupWindow popup = std::move(*popup_);
  popup_.reset();
  xcb_free_gc(x.get(), popup.gc);
  xcb_destroy_window(x.get(), popup.window);
  return x.flush();
}

Result<void> PopupBesideTile::toggle(XConnection& x, xcb_window_t dock_window,
                                     const BesidePopupSpec& spec, const PopupRender& render) {
  if (popup_) {
    return close(x);
  }
  return open(x, dock_window, spec, render);
}

Result<void> PopupBesideTile::redraw(XConnection& x, const PopupRender& render) {
  if (!popup_) {
    return {};
  }
  return redraw_popup(x, *popup_, render);
}

Result<bool> PopupBesideTile::take_event(XConnection& x, const xcb_generic_event_t& event,
                                         const KeyboardMap& keys, const PopupRender& render) {
  if (!popup_) {
    return false;
  }
  if (is_popup_close_event(*popup_, event, keys)) {
    if (auto ok = close(x); !ok) {
      return std::unexpected(ok.error());
    }
    return true;
  }
  if (auto followed = follow_popup_frame(x, *popup_, event); !followed || *followed) {
    return followed;
  }
  switch (event_type(event)) {
    case XCB_EXPOSE: {
      const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
      if (expose.window != popup_->window) {
        return false;
      }
      if (expose.count == 0) {
        if (auto ok = redraw(x, render); !ok) {
          return std::unexpected(ok.error());
        }
      }
      return true;
    }
    case XCB_DESTROY_NOTIFY: {
      const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (destroyed.window != popup_->window) {
        return false;
      }
      popup_.reset();
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quor
