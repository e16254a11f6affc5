/*
 * Starts a private Xvfb, with Fluxbox on it when asked, and shuts both down again. Xvfb picks its
 * own display number and writes it to a pipe, and start-up waits for that line before anything
 * connects. Fluxbox gets a home directory inside the server's temporary directory and counts as
 * ready once the root window names its check window. x_server() holds one shared server: the first
 * call creates it, a later call can add Fluxbox, and an exit handler stops it.
 */
#include "tests/harness/x_server.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <system_error>

#include "tests/harness/spawn.hpp"
#include "tests/harness/wait.hpp"

namespace quor::test {

namespace {

constexpr auto kStartTimeout = 30s;  // Xvfb under a fully loaded machine

// Fluxbox reads its whole configuration from here; everything that would
// start a helper, draw a toolbar or ask for an upgrade of the file is off,
// and the slit sits where a screenshot finds it.
constexpr const char* kFluxboxInit = R"(session.configVersion: 13
session.screen0.slit.onhead: 0
session.screen0.slit.autoHide: false
session.screen0.slit.maxOver: false
session.screen0.slit.layer: Dock
session.screen0.slit.alpha: 255
session.screen0.slit.acceptKdeDockapps: true
session.screen0.toolbar.visible: false
session.screen0.workspaces: 1
session.screen0.rootCommand:
session.screen0.allowRemoteActions: false
session.screen0.focusModel: ClickFocus
session.styleFile: /usr/share/fluxbox/styles/Emerge
session.menuFile: ~/.fluxbox/menu
session.keyFile: ~/.fluxbox/keys
session.appsFile: ~/.fluxbox/apps
session.slitlistFile: ~/.fluxbox/slitlist
session.styleOverlay: ~/.fluxbox/overlay
)";

// A log that cannot be opened reads as empty text, so the caller can still build its error
// message.
std::string read_log(const std::filesystem::path& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// The window named by the root's _NET_SUPPORTING_WM_CHECK, once the window
// manager has set it.
bool wm_ready(const std::string& display) {
  // Each call opens and closes its own connection, as it is polled while no client of the harness
  // needs to exist yet. A failed connection must be disconnected too, so that call stands outside
  // the test.
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool ready = false;
  if (xcb_connection_has_error(c) == 0) {
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    // Asks only for an existing atom, so polling does not create it. XCB_ATOM_NONE then means that
    // no client has used the name yet. The length leaves out the closing NUL.
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
      auto* prop = xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      // One window id is 4 bytes. A missing property, or one of another type, comes back with no
      // value and so counts as not ready.
      ready = prop != nullptr && xcb_get_property_value_length(prop) == 4;
      std::free(prop);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return ready;
}

XServer* g_server = nullptr;
// The process that created g_server. A forked child inherits this number but has a different pid
// of its own.
pid_t g_owner = -1;

void stop_at_exit() {
  // A forked child (a death test, a test that forks) must not take the
  // parent's server down with it.
  if (g_server != nullptr && getpid() == g_owner) g_server->stop();
}

}  // namespace

// The order matters: the directory holds both logs and the Fluxbox home, and Fluxbox needs the
// display name that start_xvfb sets.
XServer::XServer(XServerOptions options) : options_(options) {
  dir_ = std::make_unique<TempDir>("quor-x");
  start_xvfb();
  if (options_.fluxbox) start_fluxbox();
}

XServer::~XServer() {
  stop();
}

void XServer::start_xvfb() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
  const auto log = dir_->path() / "xvfb.log";
  SpawnSpec spec;
  // With -displayfd the server chooses a free display number itself and writes it to the given
  // descriptor, so test runs side by side do not compete for one number.
  spec.argv = {"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
               std::to_string(options_.width) + "x" + std::to_string(options_.height) + "x24",
               "-nolisten", "tcp",
               // The server must not reset when its last client leaves
               // between two tests.
               "-noreset"};
  spec.argv.insert(spec.argv.end(), options_.xvfb_args.begin(), options_.xvfb_args.end());
  spec.env = current_environment();
  spec.stderr_path = log;
  spec.stdout_path = log;
  spec.keep_fds = {fds[1]};
  // SIGTERM lets Xvfb remove its socket and lock file.
  spec.death_signal = SIGTERM;
  xvfb_pid_ = spawn(spec);
  // The parent must give up its copy of the write end. Otherwise read() would not see the end of
  // the pipe when Xvfb dies, and the loop would wait for the whole timeout.
  close(fds[1]);

  std::string answer;
  const auto deadline = Clock::now() + kStartTimeout;
  // The number may arrive in pieces, and only the newline shows that it is complete: "1" followed
  // by "2\n" is display 12. The time left is worked out anew each round, so the pieces share one
  // deadline.
  while (answer.find('\n') == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd pfd{.fd = fds[0], .events = POLLIN, .revents = 0};
    if (left.count() <= 0 || poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[32];
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  if (answer.find('\n') == std::string::npos) {
    stop();
    throw std::runtime_error("Xvfb did not start:\n" + read_log(log));
  }
  // stoi stops at the newline, so "99\n" gives 99 and the display name ":99".
  number_ = std::stoi(answer);
  display_ = ":" + std::to_string(number_);
}

void XServer::start_fluxbox() {
  // Calling this again while Fluxbox is running does nothing.
  if (fluxbox_pid_ > 0) return;
  if (xvfb_pid_ <= 0) throw std::logic_error("start_fluxbox on a stopped server");
  const auto home = dir_->path() / "fluxbox-home";
  TempDir& dir = *dir_;
  // The slit's placement is the one setting that varies with the options, so it is added after the
  // fixed text.
  const auto init = dir.write("fluxbox-home/.fluxbox/init", std::string(kFluxboxInit) +
                                                                "session.screen0.slit.placement: " +
                                                                options_.slit_placement + "\n");
  for (const char* name : {"menu", "keys", "apps", "slitlist", "overlay", "windowmenu"}) {
    dir.write(std::string("fluxbox-home/.fluxbox/") + name, "");
  }
  const auto log = dir_->path() / "fluxbox.log";
  SpawnSpec spec;
  spec.argv = {"/usr/bin/fluxbox", "-display", display_, "-rc", init.string()};
  spec.env = current_environment();
  // The init text names its files with ~, so this HOME leads Fluxbox to the empty files written
  // above and not to those of the person running the tests.
  set_env(spec.env, "HOME", home.string());
  set_env(spec.env, "DISPLAY", display_);
  set_env(spec.env, "LANG", "C");
  set_env(spec.env, "LC_ALL", "C");
  spec.cwd = home;
  spec.stdout_path = log;
  spec.stderr_path = log;
  fluxbox_pid_ = spawn(spec);
  // Matters when the server was created without Fluxbox and x_server() adds it later.
  options_.fluxbox = true;

  // An early exit ends the wait as well, so a Fluxbox that fails at once is reported without
  // waiting for the timeout. The test below must therefore check again which of the two happened.
  const bool ready = wait_until([&] { return peek_exit(fluxbox_pid_) || wm_ready(display_); },
                                kStartTimeout, 20ms);
  if (!ready || peek_exit(fluxbox_pid_)) {
    const std::string text = read_log(log);
    terminate(fluxbox_pid_, true, 1s);
    // Marks the process as handled, so stop() leaves it alone and start_fluxbox can be tried
    // again.
    fluxbox_pid_ = -1;
    throw std::runtime_error("Fluxbox did not start on " + display_ + ":\n" + text);
  }
}

// Fluxbox goes first because it is a client of Xvfb, and the directory goes last because both
// write their logs there. Each pid is reset once handled, so a second call, such as the
// destructor's, finds nothing left to do.
void XServer::stop() {
  if (fluxbox_pid_ > 0) {
    terminate(fluxbox_pid_, true, 2s);
    fluxbox_pid_ = -1;
  }
  if (xvfb_pid_ > 0) {
    terminate(xvfb_pid_, true, 5s);
    xvfb_pid_ = -1;
  }
  dir_.reset();
}

// The options count in full only for the call that creates the server; later calls can add Fluxbox
// but do not change the screen size or the arguments. If the constructor throws, g_server stays
// null and the next call starts afresh.
XServer& x_server(XServerOptions options) {
  if (g_server == nullptr) {
    // Deliberately never deleted: the atexit handler stops it, and static
    // destructors must not run it a second time.
    g_server = new XServer(options);
    g_owner = getpid();
    std::atexit(stop_at_exit);
  } else if (options.fluxbox && !g_server->has_fluxbox()) {
    g_server->start_fluxbox();
  }
  return *g_server;
}

// Does not start anything: the result is null until x_server() has succeeded once.
XServer* current_x_server() {
  return g_server;
}

}  // namespace quor::test
