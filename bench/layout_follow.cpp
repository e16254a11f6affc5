// layout_follow: how long a layout set by another program takes to show on
// quorKeyboardLayout's tile, for bench/keyboard_figures.sh.
//
//   layout_follow WINDOW COMMAND [ARG...]
//
// Reads the tile (WINDOW, a window id) as it is, runs COMMAND (such as
// `setxkbmap de`) and waits for it, then reads the tile every millisecond
// until it differs. Prints the milliseconds from the start of COMMAND to the
// changed tile and those from COMMAND's end. Exit status 1 and "none" when
// nothing changes within 5 s, 2 when COMMAND cannot be run or fails.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include <xcb/xcb.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// The window's pixels; empty when it cannot be read.
std::string capture(xcb_connection_t* c, xcb_window_t window) {
  std::unique_ptr<xcb_get_geometry_reply_t, FreeDeleter> geometry(
      xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
  if (!geometry) return {};
  std::unique_ptr<xcb_get_image_reply_t, FreeDeleter> image(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width,
                                        geometry->height, ~0u),
                          nullptr));
  if (!image) return {};
  const auto* data = xcb_get_image_data(image.get());
  return std::string(reinterpret_cast<const char*>(data),
                     static_cast<std::size_t>(xcb_get_image_data_length(image.get())));
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: layout_follow WINDOW COMMAND [ARG...]\n");
    return 2;
  }
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "layout_follow: cannot connect to X\n");
    return 2;
  }
  const std::string before = capture(c, window);
  if (before.empty()) {
    std::fprintf(stderr, "layout_follow: cannot read window %s\n", argv[1]);
    return 2;
  }
  const auto start = Clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ) != 0) return 2;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 2;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 2;
  const auto ended = Clock::now();
  while (ms_since(start) < 5000) {
    const std::string now = capture(c, window);
    if (!now.empty() && now != before) {
      std::printf("%.1f %.1f\n", ms_since(start), ms_since(ended));
      return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  std::printf("none\n");
  return 1;
}
