// clip_peer: a CLIPBOARD owner or requestor that behaves in the ways xclip
// and xsel never do, for the engine's tests.
//
//   clip_peer own [options]       take CLIPBOARD and answer requests
//     --value NAME=TEXT           offer target NAME with this value
//     --pattern NAME=N[:SEED]     offer NAME with N bytes of pattern_text
//     --refuse-targets            refuse the TARGETS conversion
//     --empty-targets             answer TARGETS with an empty list
//     --refuse NAME               refuse the conversion of NAME
//     --silent NAME               never answer a request for NAME ("TARGETS" too)
//     --exit-on NAME              exit when NAME is requested, without answering
//     --incr-chunk N              send every value by INCR in chunks of N bytes
//     --targets-incr              send the TARGETS list by INCR
//     --bogus-atom                list an atom that does not exist in TARGETS
//     --delay MS                  wait this long before answering each request
//     --incr-stall                send only the first chunk of a value that
//                                 needs more than one
//     --stop                      SIGSTOP itself once it owns CLIPBOARD
//     --reown-on-targets          take CLIPBOARD again when first asked for
//                                 TARGETS, before answering
//   clip_peer none                make CLIPBOARD ownerless
//   clip_peer request TARGET      convert CLIPBOARD to TARGET and report
//     --out PATH                  write the value there
//     --no-delete                 never delete the property (stalls an INCR send)
//     --again                     after the first reply, ask once more on the
//                                 same window and property
//     --property-none             ask with property None (the owner then uses
//                                 the target's name)
//
// `own` prints "ready 0x<window>" once it owns CLIPBOARD and exits when it loses it.
// `request` prints "DIRECT <type> <n>", "INCR <chunk sizes…>" or "REFUSED".
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "clip/src/x11clip/tests/pattern.hpp"

namespace {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

xcb_connection_t* c = nullptr;
xcb_window_t win = 0;

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "clip_peer: %s\n", what);
  std::exit(2);
}

xcb_atom_t atom(const std::string& name) {
  XPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr));
  if (!r) die("intern_atom");
  return r->atom;
}

std::string atom_name(xcb_atom_t a) {
  XPtr<xcb_get_atom_name_reply_t> r(xcb_get_atom_name_reply(c, xcb_get_atom_name(c, a), nullptr));
  if (!r) return {};
  return {xcb_get_atom_name_name(r.get()),
          static_cast<std::size_t>(xcb_get_atom_name_name_length(r.get()))};
}

void make_window(std::uint32_t mask) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
  win = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
}

// The server time, read from a PropertyNotify on our own window.
xcb_timestamp_t server_time() {
  xcb_atom_t prop = atom("CLIP_PEER_TIME");
  xcb_change_property(c, XCB_PROP_MODE_APPEND, win, prop, XCB_ATOM_STRING, 8, 0, nullptr);
  xcb_flush(c);
  for (;;) {
    XPtr<xcb_generic_event_t> ev(xcb_wait_for_event(c));
    if (!ev) die("connection lost");
    if ((ev->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
      return reinterpret_cast<xcb_property_notify_event_t*>(ev.get())->time;
    }
  }
}

void notify(const xcb_selection_request_event_t& req, xcb_atom_t property) {
  union {
    xcb_selection_notify_event_t ev;
    char bytes[32];
  } n;
  std::memset(&n, 0, sizeof n);
  n.ev.response_type = XCB_SELECTION_NOTIFY;
  n.ev.time = req.time;
  n.ev.requestor = req.requestor;
  n.ev.selection = req.selection;
  n.ev.target = req.target;
  n.ev.property = property;
  xcb_send_event(c, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, n.bytes);
  xcb_flush(c);
}

struct Transfer {
  xcb_window_t requestor;
  xcb_atom_t property;
  xcb_atom_t type;
  std::uint8_t format;
  std::string data;
  std::size_t offset = 0;
  bool done = false;
};

int own(int argc, char** argv) {
  std::vector<std::pair<std::string, std::string>> values;  // offer order
  std::set<std::string> refuse, silent, exit_on;
  bool refuse_targets = false, empty_targets = false, targets_incr = false, stop = false;
  bool incr_stall = false, bogus_atom = false, reown_on_targets = false;
  long delay_ms = 0;
  std::size_t incr_chunk = 0;
  for (int i = 2; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= argc) die("missing argument");
      return argv[++i];
    };
    if (a == "--value" || a == "--pattern") {
      std::string v = next();
      auto eq = v.find('=');
      if (eq == std::string::npos) die("NAME=VALUE expected");
      std::string name = v.substr(0, eq), rest = v.substr(eq + 1);
      if (a == "--value") {
        values.emplace_back(name, rest);
      } else {
        auto colon = rest.find(':');
        std::size_t n = std::stoull(rest.substr(0, colon));
        std::uint32_t seed = colon == std::string::npos
                                 ? 1
                                 : static_cast<std::uint32_t>(std::stoul(rest.substr(colon + 1)));
        values.emplace_back(name, quor::clip::test::pattern_text(n, seed));
      }
    } else if (a == "--refuse-targets") {
      refuse_targets = true;
    } else if (a == "--empty-targets") {
      empty_targets = true;
    } else if (a == "--refuse") {
      refuse.insert(next());
    } else if (a == "--silent") {
      silent.insert(next());
    } else if (a == "--exit-on") {
      exit_on.insert(next());
    } else if (a == "--incr-chunk") {
      incr_chunk = std::stoull(next());
    } else if (a == "--targets-incr") {
      targets_incr = true;
    } else if (a == "--delay") {
      delay_ms = std::stol(next());
    } else if (a == "--bogus-atom") {
      bogus_atom = true;
    } else if (a == "--incr-stall") {
      incr_stall = true;
    } else if (a == "--stop") {
      stop = true;
    } else if (a == "--reown-on-targets") {
      reown_on_targets = true;
    } else {
      die("unknown option");
    }
  }

  make_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  const xcb_atom_t targets = atom("TARGETS");
  const xcb_atom_t incr = atom("INCR");
  std::map<xcb_atom_t, std::string> by_atom;
  std::vector<xcb_atom_t> offered;
  for (const auto& [name, value] : values) {
    xcb_atom_t a = atom(name);
    by_atom[a] = value;
    offered.push_back(a);
  }
  const xcb_timestamp_t t = server_time();
  xcb_set_selection_owner(c, win, clipboard, t);
  XPtr<xcb_get_selection_owner_reply_t> owner(
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, clipboard), nullptr));
  if (!owner || owner->owner != win) die("could not take CLIPBOARD");
  std::printf("ready 0x%x\n", win);
  std::fflush(stdout);
  if (stop) raise(SIGSTOP);

  std::vector<Transfer> transfers;
  auto send_chunk = [&](Transfer& tr) {
    if (incr_stall && tr.offset > 0 && tr.offset < tr.data.size()) return;
    std::size_t n = std::min(incr_chunk, tr.data.size() - tr.offset);
    const std::size_t unit = tr.format / 8;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, tr.requestor, tr.property, tr.type, tr.format,
                        static_cast<std::uint32_t>(n / unit), tr.data.data() + tr.offset);
    xcb_flush(c);
    tr.offset += n;
    if (n == 0) tr.done = true;
  };
  auto start_incr = [&](const xcb_selection_request_event_t& req, xcb_atom_t property,
                        xcb_atom_t type, std::uint8_t format, std::string data) {
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, req.requestor, XCB_CW_EVENT_MASK, &mask);
    const auto size = static_cast<std::uint32_t>(data.size());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, incr, 32, 1, &size);
    transfers.push_back({req.requestor, property, type, format, std::move(data)});
    notify(req, property);
  };

  for (;;) {
    XPtr<xcb_generic_event_t> ev(xcb_wait_for_event(c));
    if (!ev) return 0;
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_SELECTION_CLEAR) return 0;
    if (type == XCB_PROPERTY_NOTIFY) {
      auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
      if (pn->state != XCB_PROPERTY_DELETE) continue;
      for (auto& tr : transfers) {
        if (!tr.done && tr.requestor == pn->window && tr.property == pn->atom) {
          send_chunk(tr);
          break;
        }
      }
      std::erase_if(transfers, [](const Transfer& tr) { return tr.done; });
      continue;
    }
    if (type != XCB_SELECTION_REQUEST) continue;
    auto req = *reinterpret_cast<xcb_selection_request_event_t*>(ev.get());
    const xcb_atom_t property = req.property == XCB_ATOM_NONE ? req.target : req.property;
    const std::string name = atom_name(req.target);
    if (exit_on.count(name) != 0) return 0;
    if (reown_on_targets && req.target == targets) {
      // The same window again: a new ownership without a SelectionClear.
      reown_on_targets = false;
      xcb_set_selection_owner(c, win, clipboard, XCB_CURRENT_TIME);
      xcb_flush(c);
    }
    if (delay_ms > 0) usleep(static_cast<useconds_t>(delay_ms) * 1000);
    if (silent.count(name) != 0) continue;
    if (req.target == targets) {
      if (refuse_targets) {
        notify(req, XCB_ATOM_NONE);
        continue;
      }
      std::vector<xcb_atom_t> list;
      if (!empty_targets) {
        list.push_back(targets);
        list.insert(list.end(), offered.begin(), offered.end());
        if (bogus_atom) list.push_back(0x1fffffff);
      }
      if (targets_incr) {
        std::string bytes(reinterpret_cast<const char*>(list.data()), list.size() * 4);
        if (incr_chunk == 0) incr_chunk = 4;
        start_incr(req, property, XCB_ATOM_ATOM, 32, std::move(bytes));
        continue;
      }
      xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32,
                          static_cast<std::uint32_t>(list.size()), list.data());
      notify(req, property);
      continue;
    }
    auto it = by_atom.find(req.target);
    if (it == by_atom.end() || refuse.count(name) != 0) {
      notify(req, XCB_ATOM_NONE);
      continue;
    }
    if (incr_chunk > 0) {
      start_incr(req, property, req.target, 8, it->second);
      continue;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, req.requestor, property, req.target, 8,
                        static_cast<std::uint32_t>(it->second.size()), it->second.data());
    notify(req, property);
  }
}

int none() {
  make_window(0);
  xcb_set_selection_owner(c, XCB_WINDOW_NONE, atom("CLIPBOARD"), XCB_CURRENT_TIME);
  XPtr<xcb_get_input_focus_reply_t> sync(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return 0;
}

int request(int argc, char** argv) {
  if (argc < 3) die("request TARGET");
  std::string target_name = argv[2];
  std::string out_path;
  bool no_delete = false, again = false, property_none = false;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--out" && i + 1 < argc) {
      out_path = argv[++i];
    } else if (a == "--no-delete") {
      no_delete = true;
    } else if (a == "--again") {
      again = true;
    } else if (a == "--property-none") {
      property_none = true;
    } else {
      die("unknown option");
    }
  }
  make_window(XCB_EVENT_MASK_PROPERTY_CHANGE);
  const xcb_atom_t clipboard = atom("CLIPBOARD");
  const xcb_atom_t target = atom(target_name);
  const xcb_atom_t prop = property_none ? target : atom("CLIP_PEER_DATA");
  const xcb_atom_t incr = atom("INCR");
  int asks = again ? 2 : 1;
  xcb_convert_selection(c, win, clipboard, target, property_none ? xcb_atom_t{XCB_ATOM_NONE} : prop,
                        XCB_CURRENT_TIME);
  xcb_flush(c);
  std::string data;
  std::string report;
  bool in_incr = false;
  for (;;) {
    XPtr<xcb_generic_event_t> ev(xcb_wait_for_event(c));
    if (!ev) die("connection lost");
    const std::uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_SELECTION_NOTIFY) {
      auto* sn = reinterpret_cast<xcb_selection_notify_event_t*>(ev.get());
      if (sn->property == XCB_ATOM_NONE) {
        std::printf("REFUSED\n");
        return 1;
      }
      XPtr<xcb_get_property_reply_t> r(
          xcb_get_property_reply(c,
                                 xcb_get_property(c, no_delete ? 0 : 1, win, prop,
                                                  XCB_GET_PROPERTY_TYPE_ANY, 0, 0xFFFFFFFFu),
                                 nullptr));
      if (!r) die("get_property");
      const char* v = static_cast<const char*>(xcb_get_property_value(r.get()));
      const auto n = static_cast<std::size_t>(xcb_get_property_value_length(r.get()));
      if (r->type == incr) {
        std::printf("INCR-START\n");
        std::fflush(stdout);
        if (no_delete) {
          if (--asks > 0) {
            xcb_convert_selection(c, win, clipboard, target, prop, XCB_CURRENT_TIME);
            xcb_flush(c);
            continue;
          }
          for (;;) pause();
        }
        in_incr = true;
        report = "INCR";
        continue;
      }
      data.assign(v, n);
      report = "DIRECT " + atom_name(r->type) + " " + std::to_string(n);
      break;
    }
    if (type == XCB_PROPERTY_NOTIFY && in_incr) {
      auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev.get());
      if (pn->atom != prop || pn->state != XCB_PROPERTY_NEW_VALUE) continue;
      XPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(
          c, xcb_get_property(c, 1, win, prop, XCB_GET_PROPERTY_TYPE_ANY, 0, 0xFFFFFFFFu),
          nullptr));
      if (!r) die("get_property");
      const auto n = static_cast<std::size_t>(xcb_get_property_value_length(r.get()));
      data.append(static_cast<const char*>(xcb_get_property_value(r.get())), n);
      report += " " + std::to_string(n);
      xcb_flush(c);
      if (n == 0) break;
    }
  }
  if (!out_path.empty()) {
    std::ofstream(out_path, std::ios::binary)
        .write(data.data(), static_cast<std::streamsize>(data.size()));
  }
  std::printf("%s\n", report.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) die("usage: clip_peer own|none|request ...");
  c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c) != 0) die("cannot connect");
  std::string mode = argv[1];
  int status = 2;
  if (mode == "own") {
    status = own(argc, argv);
  } else if (mode == "none") {
    status = none();
  } else if (mode == "request") {
    status = request(argc, argv);
  } else {
    die("unknown mode");
  }
  // Like Xlib's XCloseDisplay: a round trip first, so the server has handled
  // every request before it sees the connection close.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  xcb_disconnect(c);
  return status;
}
