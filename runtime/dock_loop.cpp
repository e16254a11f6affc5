/*
 * Runs a dockapp's single-threaded main loop, in which each pass drains X events, does the idle
 * work and then sleeps in ppoll until something is due. Event handlers mostly just set flags such
 * as redraw_forced_ and running_, and the idle step of the same pass acts on them, so a burst of
 * events costs one drawing of the tile. The sleep step hands its findings to the next pass through
 * clock_changed_ and socket_quiet_. Errors travel back as Result values, and the first one ends
 * run().
 */
#include "runtime/dock_loop.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "runtime/process.hpp"

namespace quor {

DockLoop::DockLoop(XConnection& x, const DockWindow& dock, const Logger& log, DockHooks hooks,
                   DockLoopOptions options)
    : x_(x),
      dock_(dock),
      log_(log),
      hooks_(std::move(hooks)),
      options_(options),
      face_(x.make_buffer(dock.size, dock.size)) {
  // Without the option shared_face_ stays default-constructed, and redraw_face still sends through
  // it.
  if (options_.shared_memory) shared_face_ = SharedImage::attach(x_, dock.size, dock.size);
}

Result<void> toggle_popup_or_reload(DockLoop& loop, int button) {
  if (button == 1) return loop.toggle_popup();
  if (button == 2) return loop.reload(ReloadTrigger::click);
  return {};
}

Result<void> dock_event_loop(XConnection& x, const DockWindow& dock, const Logger& log,
                             DockHooks hooks, DockLoopOptions options) {
  DockLoop loop(x, dock, log, std::move(hooks), options);
  return loop.run();
}

Result<void> DockLoop::run() {
  // Loaded before the first event is read, because dispatch needs keys_ to recognise the popup's
  // closing key.
  auto keys = load_keyboard_map(x_);
  if (!keys) {
    return std::unexpected(keys.error());
  }
  keys_ = std::move(*keys);
  wall_ = options_.wall_deadline;
  // wall_ only borrows: it points at the caller's deadline or at own_wall_, which owns the timer.
  // It stays null when neither hook cares about the wall clock, and then nothing is armed or
  // polled for it.
  if (!wall_ && (hooks_.next_wall_due || hooks_.clock_changed)) {
    auto timer = make_wall_timer();
    if (!timer) return std::unexpected(timer.error());
    own_wall_ = std::move(*timer);
    wall_ = own_wall_.get();
  }
  while (running_) {
    if (options_.refresh_before_events) {
      if (hooks_.refresh) {
        if (auto ok = hooks_.refresh(*this); !ok) {
          return ok;
        }
      }
      // Cleared before the events, so that an Expose in this pass can set it again and still be
      // seen by idle_step.
      redraw_forced_ = false;
    }
    if (auto ok = drain_events(); !ok) {
      return ok;
    }
    // The event that ended the loop may have been the tile's destruction, so no drawing may follow
    // it.
    if (!running_) {
      break;
    }
    if (auto ok = idle_step(); !ok) {
      return ok;
    }
    // Cleared after the drawing and before the sleep, so a request made by a hook called from
    // sleep_until_due survives into the next pass.
    if (!options_.refresh_before_events) {
      redraw_forced_ = false;
    }
    // A hook may have called stop(); sleeping now could last until some unrelated wake-up.
    if (!running_) {
      break;
    }
    if (auto ok = sleep_until_due(); !ok) {
      return ok;
    }
  }
  return {};
}

Result<void> DockLoop::arm_wall_deadline() {
  if (!wall_) return {};
  // With clock_changed alone the timer is still armed, with no deadline, so that a change of the
  // clock is heard.
  const due::Wall when = hooks_.next_wall_due
                             ? hooks_.next_wall_due(*this, std::chrono::system_clock::now())
                             : due::kNeverWall;
  auto armed = wall_->arm(when);
  if (!armed) return std::unexpected(armed.error());
  if (*armed == WallWake::clock_set) clock_changed_ = true;
  return {};
}

Result<void> DockLoop::sleep_until_due() {
  using std::chrono::steady_clock;
  // The early returns below leave this false, so the next pass reads the socket.
  socket_quiet_ = false;
  const due::Moment now = steady_clock::now();
  due::Moment due = hooks_.next_due ? hooks_.next_due(*this, now) : now + options_.tick;
  // A program with nothing due for a minute would otherwise hold a SIGHUP that long; with a 500 ms
  // tick it now sleeps 500 ms at most.
  if (reload_at_) due = std::min(due, *reload_at_);
  if (auto ok = arm_wall_deadline(); !ok) {
    return ok;
  }
  // Requests still in xcb's buffer must go out before the sleep, or the server would not see the
  // drawing until a later pass.
  if (auto ok = x_.flush(); !ok) {
    return ok;
  }
  // The exchange empties the hook before calling it, so it runs once. It comes after the flush,
  // which has sent the first frame.
  if (hooks_.after_first_frame) std::exchange(hooks_.after_first_frame, nullptr)(*this);
  // An event xcb read while awaiting a reply is no longer on the socket; a
  // notice taken while arming needs a pass before any sleep.
  if (due <= now || clock_changed_ || x_.has_queued_event()) {
    return {};
  }
  // A day at most: the deadline is asked again then.
  constexpr auto kLongest = std::chrono::hours(24);
  const auto wait = due - now > kLongest ? steady_clock::duration(kLongest) : due - now;
  // The nanosecond field must stay below one second, so the wait is split: 1.25 s gives tv_sec 1
  // and tv_nsec 250000000.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wait);
  const timespec timeout{
      .tv_sec = static_cast<time_t>(seconds.count()),
      .tv_nsec = static_cast<long>(std::chrono::nanoseconds(wait - seconds).count())};
  const int wake = options_.wake ? options_.wake->fd() : -1;
  const int watched = hooks_.watch_fd ? hooks_.watch_fd(*this) : -1;
  const int wall = wall_ ? wall_->fd() : -1;
  // poll() skips a negative descriptor.
  pollfd fds[] = {{x_.fd(), POLLIN, 0},
                  {sighup_wake_fd(), POLLIN, 0},
                  {wake, POLLIN, 0},
                  {watched, POLLIN, 0},
                  {wall, POLLIN, 0}};
  // The checks below use fixed indices into fds, so the order of its entries matters. A null
  // timeout waits without limit. EINTR counts as an ordinary wake-up, after which the next pass
  // reads the socket.
  const int ready = ::ppoll(fds, 5, due == due::kNever ? nullptr : &timeout, nullptr);
  if (ready < 0 && errno != EINTR) {
    return fail("poll on the X connection: {}", std::strerror(errno));
  }
  // The SIGHUP flag itself is taken by the next pass; a hang-up or error on
  // the X descriptor shows as the broken connection there. A sleep that
  // timed out reads nothing: an idle wake-up costs only the poll.
  socket_quiet_ = ready >= 0 && fds[0].revents == 0;
  // A wake descriptor left undrained would stay readable and end every later sleep at once. The
  // watched one, fds[3], is not read here: it keeps ending sleeps until the program consumes it or
  // watch_fd returns another value.
  if (ready > 0 && fds[1].revents != 0) drain_wake_fd(fds[1].fd);
  if (ready > 0 && fds[2].revents != 0) drain_wake_fd(wake);
  if (ready > 0 && fds[4].revents != 0 && wall_->take() == WallWake::clock_set) {
    clock_changed_ = true;
  }
  return {};
}

Result<void> DockLoop::drain_events() {
  const bool read_socket = !std::exchange(socket_quiet_, false);
  // Once an event ends the loop, the events behind it are left undispatched.
  while (running_) {
    auto event = x_.poll_event(read_socket);
    if (!event) {
      return std::unexpected(event.error());
    }
    if (!*event) {
      return {};
    }
    if (auto ok = dispatch(**event); !ok) {
      return ok;
    }
  }
  return {};
}

Result<void> DockLoop::idle_step() {
  // Each signal wakes the loop at once, so taking the flag at the first pass
  // would make a burst of SIGHUPs (kill -HUP run several times, a script
  // signalling every dockapp twice) several reloads. It waits a tick, as a
  // loop that slept its tick would, and every signal of that tick is taken
  // by one reload.
  if (reload_requested().load()) {
    // With a 500 ms tick, a signal first seen at 0 sets reload_at_ to 500. Another at 200 wakes
    // the loop but changes nothing, and the pass at 500 takes both. The flag is only peeked at
    // until then.
    const due::Moment now = std::chrono::steady_clock::now();
    if (!reload_at_) {
      reload_at_ = now + options_.tick;
    } else if (now >= *reload_at_) {
      // Reset before the reload, so a signal that arrives during it starts a new tick of its own.
      reload_at_.reset();
      if (take_reload_request()) {
        if (auto ok = reload(ReloadTrigger::sighup); !ok) {
          return ok;
        }
      }
    }
  }
  if (std::exchange(clock_changed_, false)) {
    if (hooks_.clock_changed) hooks_.clock_changed(*this);
    // Forced even without a clock_changed hook, since a program with only next_wall_due also shows
    // the time.
    redraw_forced_ = true;
  }
  if (!options_.refresh_before_events && hooks_.refresh) {
    if (auto ok = hooks_.refresh(*this); !ok) {
      return ok;
    }
  }
  // Asked even when a redraw is already forced, so a hook that remembers what it last saw does not
  // fire again for the same change on the next pass.
  const bool due = hooks_.redraw_due && hooks_.redraw_due(*this);
  if (redraw_forced_ || due) {
    return redraw_face();
  }
  return {};
}

// Leaves redraw_forced_ alone, so a direct call does not cancel a pending redraw. With no redraw
// hook the buffer is sent as it stands.
Result<void> DockLoop::redraw_face() {
  if (hooks_.redraw) {
    if (auto ok = hooks_.redraw(*this, face_); !ok) {
      return ok;
    }
  }
  return shared_face_.put(x_, dock_.window, dock_.gc, face_);
}

Result<void> DockLoop::reload(ReloadTrigger trigger) {
  if (hooks_.reload) {
    if (auto ok = hooks_.reload(*this, trigger); !ok) {
      return ok;
    }
  }
  // Both callers, a click in dispatch and the SIGHUP in idle_step, come before the redraw check,
  // so the new settings show in the same pass.
  redraw_forced_ = true;
  return {};
}

PopupRender DockLoop::popup_renderer() {
  // The renderer captures this, so it must not outlive the loop.
  return [this](PopupWindow& popup) -> Result<void> {
    if (!hooks_.render_popup) {
      return {};
    }
    return hooks_.render_popup(*this, popup.buffer);
  };
}

Result<void> DockLoop::show_popup() {
  if (!options_.popup || options_.popup->visible) {
    return {};
  }
  // The qualification is needed: inside the class the plain name finds the member function
  // instead.
  return quor::show_popup(x_, *options_.popup, dock_.window, popup_renderer(), options_.show);
}

Result<void> DockLoop::hide_popup() {
  if (!options_.popup) {
    return {};
  }
  return quor::hide_popup(x_, *options_.popup);
}

Result<void> DockLoop::toggle_popup() {
  if (!options_.popup) {
    return {};
  }
  return options_.popup->visible ? hide_popup() : show_popup();
}

Result<void> DockLoop::redraw_popup() {
  if (!options_.popup) {
    return {};
  }
  return quor::redraw_popup(x_, *options_.popup, popup_renderer());
}

Result<void> DockLoop::close_requested() {
  switch (options_.exit_message) {
    case ExitMessage::always:
      log_.always("exiting");
      break;
    case ExitMessage::unless_quiet:
      log_.info("exiting");
      break;
    case ExitMessage::never:
      break;
  }
  // Cleared before the popup is destroyed; if that fails, run() returns the error instead of a
  // normal end.
  running_ = false;
  if (options_.popup) {
    return destroy_popup(x_, *options_.popup);
  }
  return {};
}

Result<void> DockLoop::dispatch(const xcb_generic_event_t& event) {
  if (hooks_.on_event) {
    auto handled = hooks_.on_event(*this, event);
    if (!handled) {
      return std::unexpected(handled.error());
    }
    if (*handled) {
      return {};
    }
  }
  PopupWindow* popup = options_.popup;
  // Tested before the switch, so a click that closes the popup never reaches the tile's button
  // handling.
  if (popup && is_popup_close_event(*popup, event, keys_)) {
    return hide_popup();
  }
  if (popup) {
    auto followed = follow_popup_frame(x_, *popup, event);
    if (!followed) return std::unexpected(followed.error());
    if (*followed) return {};
  }
  switch (event_type(event)) {
    case XCB_BUTTON_PRESS: {
      const auto& press = reinterpret_cast<const xcb_button_press_event_t&>(event);
      // Buttons 4 and up, such as the wheel's, are ignored here.
      if (press.event != dock_.input_window || press.detail < 1 || press.detail > 3) {
        return {};
      }
      const int button = press.detail;
      if (options_.clicks) {
        const auto& command = options_.clicks->for_button(button);
        // A configured command replaces the default: with one set for button 1, a left click no
        // longer reaches default_click.
        if (command) {
          spawn_click_command(command);
          return {};
        }
      }
      if (hooks_.default_click) {
        return hooks_.default_click(*this, button);
      }
      return {};
    }
    case XCB_CLIENT_MESSAGE: {
      const auto& message = reinterpret_cast<const xcb_client_message_event_t&>(event);
      // A close request naming the popup never ends the program, even if the popup test above did
      // not claim it.
      if (is_delete_request(message, dock_.wm_protocols, dock_.wm_delete_window) &&
          (!popup || message.window != popup->window)) {
        return close_requested();
      }
      return {};
    }
    case XCB_DESTROY_NOTIFY: {
      // Only the tile: a popup destroyed and recreated by its program must
      // not end the run.
      const auto& destroyed = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      if (destroyed.window == dock_.window) {
        running_ = false;
      }
      return {};
    }
    case XCB_EXPOSE: {
      const auto& expose = reinterpret_cast<const xcb_expose_event_t&>(event);
      // The count says how many Expose events of the series still follow: for 2, 1, 0 only the
      // last one draws.
      if (expose.count != 0) {
        return {};
      }
      if (popup && expose.window == popup->window) {
        return redraw_popup();
      }
      if (expose.window == dock_.window) {
        redraw_forced_ = true;
      }
      return {};
    }
    default:
      return {};
  }
}

Result<bool> TileInput::handle(DockLoop& loop, const xcb_generic_event_t& event) {
  switch (event_type(event)) {
    case XCB_BUTTON_PRESS: {
      const auto& e = reinterpret_cast<const xcb_button_press_event_t&>(event);
      // A press on another window, or with no handler set, is taken as well, so the loop's click
      // commands and popup closing never see a button press passed through here.
      if (e.event != loop.dock().input_window || !press) return true;
      // The position is relative to the input child, so 4 turns it into a place on the tile: 10
      // becomes 14.
      if (auto ok = press(loop, e.detail, e.event_x + 4, e.event_y + 4); !ok)
        return std::unexpected(ok.error());
      return true;
    }
    case XCB_KEY_PRESS: {
      if (!focused || !key) return true;
      if (auto ok = key(loop, reinterpret_cast<const xcb_key_press_event_t&>(event).detail); !ok)
        return std::unexpected(ok.error());
      return true;
    }
    case XCB_FOCUS_IN:
    case XCB_FOCUS_OUT: {
      const auto& e = reinterpret_cast<const xcb_focus_in_event_t&>(event);
      // A focus change that does not count leaves the state alone but is still taken.
      if (e.event == loop.dock().window && focus_change_counts(e.mode, e.detail)) {
        focused = event_type(event) == XCB_FOCUS_IN;
        loop.request_redraw();
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace quor
