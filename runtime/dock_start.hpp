#pragma once
// The start-up every dockapp shares, as one call that ends with the tile
// shown and the "running" line said:
//
//   Logger log{"quorCPU"};
//   CpuConfig config = settings::start(cpu_settings(), args);
//   auto app = start_dockapp(log, config, args, {.instance = "quorcpu", .class_name = "quorCPU"});
//   if (!app) return std::unexpected(app.error());
//   ...
//   return dock_event_loop(*app, log, std::move(hooks), {...});
//
// The steps, in this order (a program's own steps are the hooks of
// DockappStart, each optional; a failed one ends start-up with its error):
//
//    1. the logger follows `quiet` and `verbose`;
//    2. the fork into the background when `background` is set (daemonize);
//       after_background;
//    3. pidof for quorData (the data dockapps), fc-match for the font and
//       the X connection are started, and go on side by side;
//    4. the place of quorData's hint among the start-up lines is marked
//       (unless the hint comes after the font); while_connecting;
//    5. the font is loaded ("using font ..."); after_font; the hint's place
//       when it comes after the font;
//    6. the running line, for a program that says it before the window;
//    7. the X connection's failure is reported; before_window; the tile is
//       made and mapped; before_running;
//    8. the SIGHUP handler, then the running line: a SIGHUP sent once the
//       line is out is a reload;
//    9. the popup, made hidden, for a program that has one.
//
// A program that says something before going to the background (its own
// checks, auto-detected commands) follows the settings with the logger
// first and says it before this call.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/error.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/popup.hpp"
#include "runtime/process.hpp"
#include "runtime/x11.hpp"

namespace quor {

// quorData's start-up check of the data dockapps (DataDaemonCheck).
struct DataDaemonHint {
  std::string_view hint{};      // "quorData not running -- start quorData for ..."
  bool hint_when_quiet = true;  // quorSun and quorWeather hide it under quiet
  // quorMoon: the hint comes after the font's lines, not before them.
  bool after_font = false;
};

struct DockappStart {
  // The tile: WM_CLASS instance (the name in lower case) and class.
  std::string_view instance{};
  std::string_view class_name{};
  std::uint32_t event_mask = DockWindowSpec{}.event_mask;
  bool input_child = true;
  PixelFormatCheck pixel_format = PixelFormatCheck::require_32bpp;

  // Called when the fork into the background fails, and start-up goes on in
  // the foreground (quorClipDock); when empty, a failed fork ends the
  // program ("fork failed", status 1).
  std::function<void()> fork_failed{};

  // The font of the `font` setting or found by fc-match (`font_queries`)
  // while X connects. Off for a program that finds its own or has none.
  bool font = true;
  std::span<const std::string_view> font_queries = kMonospaceQuery;
  // Takes the search over instead of the usual load (quorMatrix builds its
  // glyphs from it); Dockapp's font then stays empty.
  std::function<Result<void>(FontSearch&)> load_font{};

  std::optional<DataDaemonHint> data_daemon{};

  std::function<Result<void>()> after_background{};
  std::function<Result<void>()> while_connecting{};
  std::function<Result<void>()> after_font{};
  std::function<Result<void>(XConnection&)> before_window{};
  std::function<Result<void>(XConnection&, const DockWindow&)> before_running{};

  // The running line's text, "running ({}x{})" with the size when empty.
  std::function<std::string()> running_text{};
  // quorMoon says it after the font's lines, before the connection's
  // failure is reported.
  bool running_before_window = false;

  // The popup the loop shows and hides (DockLoopOptions::popup), sized from
  // the loaded font; named after the program unless PopupSpec::name is set.
  std::function<PopupSpec(const Font&)> popup{};
};

struct Dockapp {
  XConnection x;
  std::optional<Font> font;
  DockWindow dock;
  std::optional<PopupWindow> popup;
  // Finished by dock_event_loop after the first frame, or when start-up
  // ends early; a check never started does nothing.
  DataDaemonCheck data_daemon;
};

Result<Dockapp> start_dockapp(Logger& log, const DockConfig& config,
                              std::span<const std::string> args, const DockappStart& start);

// The loop of the started tile, showing and hiding its popup when it has one;
// quorData's hint and the lines after it are said once the first frame is
// out (after the program's own after_first_frame).
Result<void> dock_event_loop(Dockapp& app, const Logger& log, DockHooks hooks,
                             DockLoopOptions options);

}  // namespace quor
