// The kit proven against a real Xvfb with Fluxbox: a dock window of ours is
// started as a program, found in the slit, read back and closed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "tests/harness/harness.hpp"

namespace quor::test {
namespace {

constexpr std::uint32_t kColour = 0x3366cc;

class DockClient {
 public:
  explicit DockClient(const std::string& instance)
      : program_(build_path("tests/harness_dock_client").string(),
                 {.args = {"--class", instance, "--color", "3366cc", "--size", "64"}}) {}
  Program& program() { return program_; }

 private:
  Program program_;
};

class HarnessX11 : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { x_server({.fluxbox = true}); }
  XClient x;
};

TEST_F(HarnessX11, DockWindowIsSwallowedByTheSlitAndShowsItsColour) {
  DockClient dock("slitprobe");
  auto window = x.find_window("slitprobe");
  ASSERT_TRUE(window) << dock.program().stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*window)) << "Fluxbox did not take the window into its slit";
  ASSERT_TRUE(wait_until([&] { return x.viewable(*window); }));

  // The slit sits at the right edge of the screen, bottom. It takes the
  // window in first and moves there after, so wait for the move.
  std::optional<Geometry> geometry;
  EXPECT_TRUE(wait_until([&] {
    geometry = x.geometry(*window);
    return geometry && geometry->x > 1280 / 2;
  })) << (geometry ? geometry->x : -1);
  ASSERT_TRUE(geometry);
  EXPECT_EQ(geometry->width, 64);
  EXPECT_EQ(geometry->height, 64);
  EXPECT_LE(geometry->x + 64, 1280);
  EXPECT_LE(geometry->y + 64, 1024);

  auto image =
      x.wait_capture(*window, [](const Image& shot) { return shot.count(kColour) == 64u * 64u; });
  ASSERT_TRUE(image) << "the window never showed its colour";
  EXPECT_EQ(image->pixel(0, 0), kColour);
  EXPECT_EQ(image->pixel(63, 63), kColour);
  EXPECT_THROW(image->pixel(64, 0), std::out_of_range);
  EXPECT_THROW(image->pixel(0, -1), std::out_of_range);

  // The same square as a person sees it on the screen.
  auto screen = x.capture_screen(*geometry);
  ASSERT_TRUE(screen) << screen.error().message;
  EXPECT_EQ(screen->count(kColour), 64u * 64u);

  x.send_delete(*window);
  auto status = dock.program().wait_exit();
  ASSERT_TRUE(status) << "the client did not close on WM_DELETE_WINDOW";
  EXPECT_EQ(*status, (ExitStatus{.code = 0, .signal = 0})) << dock.program().stderr_text();
  EXPECT_TRUE(x.wait_gone(*window));
}

TEST_F(HarnessX11, ReadsTheClientsProperties) {
  DockClient dock("propprobe");
  auto window = x.find_window("HarnessDock");  // by class as well as by instance
  ASSERT_TRUE(window) << dock.program().stderr_text();

  auto cls = x.wm_class(*window);
  ASSERT_TRUE(cls);
  EXPECT_EQ(cls->instance, "propprobe");
  EXPECT_EQ(cls->class_name, "HarnessDock");
  EXPECT_EQ(x.string_property(*window, "WM_NAME"), "propprobe");

  auto hints = x.cardinals(*window, "WM_HINTS");
  ASSERT_EQ(hints.size(), 9u);
  EXPECT_EQ(hints[2], 0u) << "initial state Withdrawn";
  EXPECT_EQ(hints[8], *window) << "window group is the window itself";

  auto protocols = x.property(*window, "WM_PROTOCOLS");
  ASSERT_TRUE(protocols);
  EXPECT_EQ(x.atom_name(protocols->type), "ATOM");
  ASSERT_EQ(protocols->values().size(), 1u);
  EXPECT_EQ(x.atom_name(protocols->values()[0]), "WM_DELETE_WINDOW");

  EXPECT_FALSE(x.property(*window, "_QUOR_NO_SUCH_PROPERTY"));
  EXPECT_TRUE(x.cardinals(*window, "_QUOR_NO_SUCH_PROPERTY").empty());

  // The slit reparented the window: it is below the root, not a child of it.
  ASSERT_TRUE(x.wait_in_slit(*window));
  auto parent = x.parent(*window);
  ASSERT_TRUE(parent);
  const auto below_parent = x.children(*parent);
  EXPECT_NE(std::find(below_parent.begin(), below_parent.end(), *window), below_parent.end());
  const auto top = x.children(x.root());
  EXPECT_EQ(std::find(top.begin(), top.end(), *window), top.end());
}

TEST_F(HarnessX11, OnlyAWithdrawnWindowCountsAsInTheSlit) {
  const struct {
    const char* state;
    bool in_slit;
  } cases[] = {{"0", true}, {"1", false}};  // Withdrawn, Normal
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    const std::string name = std::string("stateprobe") + c.state;
    Program probe(build_path("tests/harness_dock_client").string(),
                  {.args = {"--class", name, "--state", c.state}});
    auto window = x.find_window(name, kDefaultTimeout, /*viewable=*/true);
    ASSERT_TRUE(window) << probe.stderr_text();
    // Either way the manager has reparented it once it is viewable.
    ASSERT_TRUE(wait_until([&] { return x.parent(*window) != x.root(); }));
    // Fluxbox lists a framed window in _NET_CLIENT_LIST a moment after it
    // reparents it.
    EXPECT_TRUE(wait_until([&] { return x.in_slit(*window) == c.in_slit; }));
    EXPECT_EQ(x.in_slit(*window), c.in_slit);
  }
}

TEST_F(HarnessX11, ClicksAndKeysArriveWhereAPersonWouldPressThem) {
  DockClient dock("inputprobe");
  auto window = x.find_window("inputprobe", kDefaultTimeout, /*viewable=*/true);
  ASSERT_TRUE(window) << dock.program().stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*window));

  x.click(*window, 10, 20, 1);
  x.click(*window, 3);  // centre
  EXPECT_TRUE(dock.program().wait_for_stdout("press 1 10 20\n"));
  EXPECT_TRUE(dock.program().wait_for_stdout("press 3 32 32\n"));

  x.focus(*window);
  const auto a = x.keycode('a');
  ASSERT_TRUE(a);
  EXPECT_EQ(x.keycode('A'), a) << "same key, shifted level";
  ASSERT_TRUE(x.key(*window, 'a'));
  ASSERT_TRUE(x.key(*window, 'A'));
  ASSERT_TRUE(x.key(*window, kKeyEscape));
  const std::string key_a = "key " + std::to_string(*a) + " ";
  EXPECT_TRUE(dock.program().wait_for_stdout(key_a + "0\n"));
  EXPECT_TRUE(dock.program().wait_for_stdout(key_a + "1\n")) << "Shift held for 'A'";
  EXPECT_TRUE(dock.program().wait_for_stdout("key " + std::to_string(*x.keycode(kKeyEscape))));
  EXPECT_FALSE(x.key(*window, 0x10fffff)) << "a keysym no key gives";
}

// A click goes to its window only once nothing hides it there, as while the
// slit arranges its column and shows its frame again. Here a window of
// another client covers the tile until the pointer has arrived over it.
TEST_F(HarnessX11, AClickWaitsUntilNothingCoversItsWindow) {
  DockClient dock("coveredprobe");
  auto window = x.find_window("coveredprobe", kDefaultTimeout, /*viewable=*/true);
  ASSERT_TRUE(window) << dock.program().stderr_text();
  ASSERT_TRUE(x.wait_in_slit(*window));
  const auto at = x.geometry(*window);
  ASSERT_TRUE(at);

  XClient other;
  xcb_connection_t* c = other.connection();
  // Override-redirect, so that the window manager leaves it where it is;
  // it takes presses, so one meant for the tile would end here.
  const xcb_window_t cover = xcb_generate_id(c);
  const std::uint32_t values[] = {0x000000, 1, XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, cover, other.root(), static_cast<std::int16_t>(at->x),
                    static_cast<std::int16_t>(at->y), at->width, at->height, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
  xcb_map_window(c, cover);
  other.sync();
  ASSERT_TRUE(wait_until([&] {
    auto shown = x.capture_screen(*at);
    return shown && shown->pixel(at->width / 2, at->height / 2) == 0x000000;
  }));

  std::jthread uncover([&] {
    wait_until([&] {
      std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> pointer(
          xcb_query_pointer_reply(c, xcb_query_pointer(c, other.root()), nullptr), &std::free);
      return pointer && pointer->root_x == at->x + at->width / 2 &&
             pointer->root_y == at->y + at->height / 2;
    });
    xcb_destroy_window(c, cover);
    other.sync();
  });
  x.click(*window, 1);
  uncover.join();
  EXPECT_TRUE(dock.program().wait_for_stdout("press 1 32 32\n"));
}

TEST_F(HarnessX11, CaptureOfAWindowReachingPastTheScreenEdge) {
  const struct {
    int x, y;
    int first_off_x, first_off_y;  // window coordinates of off-screen pixels
    int on_x, on_y;                // and of one on the screen
  } cases[] = {
      {1250, 1000, 30, 24, 29, 23},  // past the right and bottom edges
      {-10, -10, 9, 9, 10, 10},      // past the left and top edges
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // Override-redirect, so that the window manager leaves it where it is.
    const xcb_window_t w = xcb_generate_id(x.connection());
    const std::uint32_t values[] = {kColour, 1};
    xcb_create_window(x.connection(), XCB_COPY_FROM_PARENT, w, x.root(),
                      static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y), 64, 64, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(x.connection(), w);
    x.sync();
    auto image = x.capture(w);
    ASSERT_TRUE(image) << image.error().message;
    EXPECT_EQ(image->width, 64);
    EXPECT_EQ(image->height, 64);
    EXPECT_EQ(image->pixel(c.on_x, c.on_y), kColour);
    EXPECT_EQ(image->pixel(c.first_off_x, c.on_y), kOffScreen);
    EXPECT_EQ(image->pixel(c.on_x, c.first_off_y), kOffScreen);
    xcb_destroy_window(x.connection(), w);
    x.sync();
  }
}

// Teardown: Xvfb and Fluxbox must not outlive a test binary, neither when
// it stops them nor when it dies without cleaning up.
bool process_gone(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  if (text.empty()) return true;
  const auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] == 'Z';  // reaped soon by init
}

// Identifies the display's socket file; 0 when there is none. The inode
// alone is not enough: another test's server may take the display number
// at once and get the inode just freed.
long socket_of(int display) {
  struct stat st;
  if (::stat(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), &st) != 0) return 0;
  return static_cast<long>(st.st_ino) ^ (st.st_ctim.tv_sec << 32) ^ st.st_ctim.tv_nsec;
}

// Xvfb removed its socket, or another test's server has taken the number
// since (with a socket file of its own).
bool display_released(int display, long socket) {
  return socket_of(display) != socket;
}

TEST(HarnessTeardown, StopEndsXvfbAndFluxbox) {
  XServer server({.fluxbox = true});
  const pid_t xvfb = server.xvfb_pid();
  const pid_t fluxbox = server.fluxbox_pid();
  const int display = server.display_number();
  EXPECT_NE(server.display(), x_server().display()) << "each server gets a display of its own";
  const long socket = socket_of(display);
  EXPECT_NE(socket, 0);
  server.stop();
  EXPECT_TRUE(process_gone(xvfb));
  EXPECT_TRUE(process_gone(fluxbox));
  EXPECT_TRUE(display_released(display, socket));
}

TEST(HarnessTeardown, ServersDieWithATestBinaryThatCrashes) {
  // The orphaned servers come back to us, so that we see them end and reap
  // them, whatever init does.
  ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  TempDir tmp;  // what the crashed binary cannot clean up itself
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(fds[0]);
    setenv("TMPDIR", tmp.path().c_str(), 1);
    long numbers[4] = {-1, -1, -1, 0};
    try {
      auto* server = new XServer({.fluxbox = true});
      numbers[0] = server->xvfb_pid();
      numbers[1] = server->fluxbox_pid();
      numbers[2] = server->display_number();
      numbers[3] = socket_of(server->display_number());
    } catch (...) {
    }
    (void)!write(fds[1], numbers, sizeof numbers);
    _exit(0);  // no destructors, no atexit: as after a crash
  }
  close(fds[1]);
  long numbers[4] = {-1, -1, -1, 0};
  ASSERT_EQ(read(fds[0], numbers, sizeof numbers), static_cast<ssize_t>(sizeof numbers));
  close(fds[0]);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_GT(numbers[0], 0) << "the child could not start its server";
  const auto ended = [](long pid) {
    return [pid] {
      const pid_t reaped = waitpid(static_cast<pid_t>(pid), nullptr, WNOHANG);
      return reaped == pid || (reaped < 0 && process_gone(static_cast<pid_t>(pid)));
    };
  };
  EXPECT_TRUE(wait_until(ended(numbers[0]))) << "Xvfb left behind";
  EXPECT_TRUE(wait_until(ended(numbers[1]))) << "Fluxbox left behind";
  EXPECT_TRUE(
      wait_until([&] { return display_released(static_cast<int>(numbers[2]), numbers[3]); }));
  prctl(PR_SET_CHILD_SUBREAPER, 0);
}

}  // namespace
}  // namespace quor::test
