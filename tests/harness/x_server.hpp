#pragma once
// A private X server for a test binary: Xvfb on a display of its own choosing,
// optionally with Fluxbox managing it so that dock windows land in the slit.
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/temp_home.hpp"

namespace quor::test {

struct XServerOptions {
  bool fluxbox = false;
  int width = 1280;
  int height = 1024;
  // Where Fluxbox puts its slit (session.screen0.slit.placement): TopLeft,
  // TopCenter, TopRight, LeftCenter, RightCenter, BottomLeft, BottomCenter,
  // BottomRight, and the Left/Right-Top/Bottom corners along the sides.
  std::string slit_placement = "RightBottom";
  // More arguments for Xvfb, e.g. {"-extension", "XFIXES"} for a server
  // without that extension.
  std::vector<std::string> xvfb_args{};
};

class XServer {
 public:
  // Starts Xvfb (and Fluxbox when asked) and waits until both are ready;
  // throws std::runtime_error with their output when they do not come up.
  explicit XServer(XServerOptions options = {});
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  const std::string& display() const { return display_; }  // ":N"
  int display_number() const { return number_; }
  pid_t xvfb_pid() const { return xvfb_pid_; }
  pid_t fluxbox_pid() const { return fluxbox_pid_; }
  bool has_fluxbox() const { return fluxbox_pid_ > 0; }
  const XServerOptions& options() const { return options_; }

  // Starts Fluxbox on a server that runs without it.
  void start_fluxbox();
  // Stops Fluxbox and Xvfb and waits for them; done by the destructor too.
  void stop();

 private:
  void start_xvfb();

  XServerOptions options_;
  std::string display_;
  int number_ = -1;
  pid_t xvfb_pid_ = -1;
  pid_t fluxbox_pid_ = -1;
  std::unique_ptr<TempDir> dir_;  // Xvfb's log and Fluxbox's HOME
};

// The X server of this test binary, started on first use and stopped at
// exit; if the binary crashes, the server dies with it. A later call that
// asks for Fluxbox adds it to a running plain server. Call it from the test
// thread: the server is bound to the life of the thread that started it.
XServer& x_server(XServerOptions options = {});

// The server of x_server() if one was started, else null.
XServer* current_x_server();

}  // namespace quor::test
