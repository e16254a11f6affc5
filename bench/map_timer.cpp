// map_timer: the time from starting a program to its first window being
// mapped, for the start-up figures of scripts/bench.
//
//   map_timer COMMAND [ARG...]
//
// Watches the root window for new top-level windows (a dockapp's tile, its
// icon window, a frame), starts COMMAND in a process group of its own, and
// prints the milliseconds until the first of those windows is mapped
// (wherever the window manager put it, the slit included). The program is
// then ended with its group. Exit status 1 and "none" when no window is
// mapped within 10 s, 2 when COMMAND cannot be started.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <poll.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <set>

#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

void end_group(pid_t pid) {
  ::kill(-pid, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    ::usleep(20000);
  }
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// True once `window` is mapped; from now on its MapNotify reaches us too.
bool follow(xcb_connection_t* c, xcb_window_t window) {
  const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
  XPtr<xcb_get_window_attributes_reply_t> attributes(
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr));
  return attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: map_timer COMMAND [ARG...]\n");
    return 2;
  }
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "map_timer: cannot open the display\n");
    return 2;
  }
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));

  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  pid_t pid = 0;
  const auto start = Clock::now();
  if (posix_spawnp(&pid, argv[1], nullptr, &attr, argv + 1, environ) != 0) {
    std::fprintf(stderr, "map_timer: cannot run %s\n", argv[1]);
    return 2;
  }
  std::set<xcb_window_t> followed;
  const auto deadline = start + std::chrono::seconds(10);
  bool mapped = false;
  while (!mapped && Clock::now() < deadline) {
    XPtr<xcb_generic_event_t> event(xcb_poll_for_event(c));
    if (!event) {
      if (xcb_connection_has_error(c)) break;
      pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
      ::poll(&p, 1, 100);
      continue;
    }
    switch (event->response_type & 0x7f) {
      case XCB_CREATE_NOTIFY: {
        const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
        if (followed.insert(created->window).second && follow(c, created->window)) mapped = true;
        break;
      }
      case XCB_MAP_NOTIFY: {
        const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
        if (followed.contains(map->window) || map->event == root) mapped = true;
        break;
      }
      default:
        break;
    }
  }
  const auto elapsed = Clock::now() - start;
  end_group(pid);
  xcb_disconnect(c);
  if (!mapped) {
    std::printf("none\n");
    return 1;
  }
  std::printf("%.1f\n", std::chrono::duration<double, std::milli>(elapsed).count());
  return 0;
}
