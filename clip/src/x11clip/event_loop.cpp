// The clipboard event loop: watches CLIPBOARD through XFIXES and captures each
// new owner's targets, one conversion at a time, into _QUOR_CLIP_BUF.
#include <poll.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <fmt/format.h>
#include <xcb/xfixes.h>

#include "clip/src/x11clip/engine.hpp"
#include "clip/src/x11clip/xcb_util.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

// Runs each clipboard capture as a chain of X events. A new owner reported by XFIXES starts a
// capture with a request for TARGETS; the list that comes back becomes a queue, and its entries
// are converted one after another until the queue is empty and commit_capture hands the result to
// the sink. Handlers copy what they need under the state lock and let go of it before they talk to
// the X server or the sink, so later steps look the capture up again. Between batches of events
// the loop checks time-outs and then sleeps until the next one is due.
Result<> convert(ClipboardEngine& engine, xcb_atom_t target) {
  xcb_convert_selection(engine.conn, engine.window, engine.atoms.CLIPBOARD, target,
                        engine.atoms.RECEIVE_PROPERTY, XCB_CURRENT_TIME);
  // xcb buffers requests; without a flush the loop could go to sleep in poll() while the owner has
  // not yet been asked.
  return detail::flush(engine);
}

// Reacts to a change of owner. Our own takeover leaves a running capture alone, while any other
// change drops it uncommitted, since its remaining conversions would be answered by a different
// owner.
Result<> owner_changed(ClipboardEngine& engine, xcb_window_t owner, xcb_timestamp_t selection_time,
                       bool verbose) {
  if (owner == engine.window) {
    std::lock_guard lock(engine.state);
    // Only a takeover at CurrentTime leaves the time unknown; one made with an explicit time has
    // already recorded it in ownership_time.
    if (engine.adopt_ownership_time) {
      engine.ownership_time = selection_time;
      engine.adopt_ownership_time = false;
    }
    return {};
  }
  {
    std::lock_guard lock(engine.state);
    // commit_capture relies on this: if it finds `owned` true at the end, the daemon took
    // CLIPBOARD while the capture ran.
    engine.owned = false;
    engine.capture.reset();
  }
  if (owner == XCB_WINDOW_NONE) {
    engine.say(verbose, "CLIPBOARD has no owner");
    return {};
  }
  engine.say(verbose, fmt::format("CLIPBOARD owner changed to 0x{:x} — starting capture", owner));
  {
    std::lock_guard lock(engine.state);
    // The capture must exist before the request goes out, because conversion_reply ignores answers
    // when there is none. The start time is set under the same lock, as a default one would look
    // long overdue to the watchdog.
    engine.capture.emplace();
    engine.capture->started_at = std::chrono::steady_clock::now();
  }
  return convert(engine, engine.atoms.TARGETS);
}

// Installs the owner's target list, or ends the capture when nothing is left.
Result<> install_targets(ClipboardEngine& engine, CaptureSink& sink, const Bytes& value,
                         bool verbose) {
  // Atoms are 4 bytes each and an incomplete one at the end is dropped: 10 bytes give 2 atoms. The
  // copy avoids reading atoms from a byte buffer that need not be aligned for them.
  std::vector<xcb_atom_t> atoms(value.size() / 4);
  if (!atoms.empty()) std::memcpy(atoms.data(), value.data(), atoms.size() * 4);
  if (atoms.empty()) {
    engine.say(verbose, "source advertised empty TARGETS list");
    // Nothing has been received at this point, so this only takes the capture out of the engine;
    // the sink is not called.
    commit_capture(engine, sink);
    return {};
  }
  // One round trip for the whole list.
  std::vector<xcb_get_atom_name_cookie_t> cookies;
  cookies.reserve(atoms.size());
  for (xcb_atom_t atom : atoms) cookies.push_back(xcb_get_atom_name(engine.conn, atom));
  std::vector<std::pair<xcb_atom_t, std::string>> kept;
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    xcb_generic_error_t* error = nullptr;
    XReply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(engine.conn, cookies[i], &error));
    XReply<xcb_generic_error_t> owned_error(error);
    if (error != nullptr || !reply) {
      // Replies nobody collects would pile up inside xcb. If the second of five names fails, the
      // first two are already consumed and the other three are discarded here. The capture itself
      // stays in place until the watchdog or a new owner ends it.
      for (std::size_t j = i + 1; j < cookies.size(); ++j) {
        xcb_discard_reply(engine.conn, cookies[j].sequence);
      }
      return fail(error != nullptr ? detail::x_error_text(*error)
                                   : connection_error_text(xcb_connection_has_error(engine.conn)));
    }
    std::string name = utf8_lossy(
        std::string_view(xcb_get_atom_name_name(reply.get()),
                         static_cast<std::size_t>(xcb_get_atom_name_name_length(reply.get()))));
    // Cookies were queued in list order, so index i still pairs the name with its atom. The
    // exclusion check sees the decoded name, the same text that is kept.
    if (!is_excluded_target(name)) kept.emplace_back(atoms[i], std::move(name));
  }
  if (kept.empty()) {
    engine.say(verbose, "no capturable targets after blacklist");
    commit_capture(engine, sink);
    return {};
  }
  std::string names;
  for (const auto& [atom, name] : kept) {
    if (!names.empty()) names += ", ";
    names += name;
  }
  engine.say(verbose, fmt::format("capturing {} target(s): {}", kept.size(), names));
  {
    std::lock_guard lock(engine.state);
    if (!engine.capture) return {};
    // Phase and queue change under one lock because conversion_reply reads them together to tell
    // which answer it is waiting for.
    engine.capture->phase = CapturePhase::ConvertingTargets;
    engine.capture->pending_targets.assign(kept.begin(), kept.end());
  }
  return request_next_target(engine);
}

// Handles the owner's answer to the outstanding conversion: a refusal, the start of an INCR
// receive, or the complete value. What a complete value means depends on the phase, either the
// target list or one target's data.
Result<> conversion_reply(ClipboardEngine& engine, CaptureSink& sink,
                          const xcb_selection_notify_event_t& ev, bool verbose) {
  CapturePhase phase;
  std::string front;
  // While the queue is empty the only request out is the one for TARGETS; afterwards the front
  // entry replaces this default.
  xcb_atom_t outstanding = engine.atoms.TARGETS;
  {
    std::lock_guard lock(engine.state);
    if (!engine.capture) return {};
    phase = engine.capture->phase;
    if (!engine.capture->pending_targets.empty()) {
      outstanding = engine.capture->pending_targets.front().first;
      front = engine.capture->pending_targets.front().second;
    }
  }
  // Every conversion goes to the same property, so an answer to an earlier
  // request (of a capture that a new ownership ended, often by the same
  // owner taking CLIPBOARD twice in a row) can come while another is
  // outstanding. Taken for the outstanding one, a TARGETS list would be
  // stored as a target's data.
  if (ev.target != outstanding) return {};
  // A property of None is the owner's refusal. Without a target list there is nothing to ask for,
  // so the capture ends; a single refused target is merely skipped and the rest go on.
  if (ev.property == XCB_ATOM_NONE) {
    if (phase == CapturePhase::AwaitingTargets) {
      {
        std::lock_guard lock(engine.state);
        engine.capture.reset();
      }
      engine.say(verbose, "source refused TARGETS — no capture");
      return {};
    }
    engine.say(verbose, fmt::format("target {} refused, skipping", front));
    return advance_capture(engine, sink);
  }
  auto value = detail::get_property(engine, engine.window, ev.property, true);
  if (!value) return std::unexpected(value.error());
  if (value->type == engine.atoms.INCR) {
    {
      std::lock_guard lock(engine.state);
      // The buffer's presence is what makes incr_chunk accept later changes of the property; the
      // queue does not advance until the closing chunk.
      if (engine.capture) engine.capture->incr_buffer.emplace();
    }
    engine.say(verbose, "INCR receive starting");
    return {};
  }
  if (phase == CapturePhase::ConvertingTargets) {
    // The data must be stored before advancing, because advance_capture pops the front entry,
    // which says which target the data belongs to.
    store_target_data(engine, std::move(value->bytes));
    return advance_capture(engine, sink);
  }
  return install_targets(engine, sink, value->bytes, verbose);
}

// Adds one piece of an INCR receive. An empty piece ends the value: pieces of 65536, 65536 and 0
// bytes make one value of 131072 bytes.
Result<> incr_chunk(ClipboardEngine& engine, CaptureSink& sink, bool verbose) {
  {
    std::lock_guard lock(engine.state);
    // Ordinary conversions also write this property and raise the same event; with no buffer open
    // they are left to conversion_reply.
    if (!engine.capture || !engine.capture->incr_buffer) return {};
  }
  auto value = detail::get_property(engine, engine.window, engine.atoms.RECEIVE_PROPERTY, true);
  if (!value) return std::unexpected(value.error());
  if (value->bytes.empty()) {
    Bytes whole;
    {
      std::lock_guard lock(engine.state);
      if (engine.capture && engine.capture->incr_buffer) {
        whole = std::move(*engine.capture->incr_buffer);
        engine.capture->incr_buffer.reset();
      }
    }
    store_target_data(engine, std::move(whole));
    return advance_capture(engine, sink);
  }
  {
    std::lock_guard lock(engine.state);
    if (!engine.capture || !engine.capture->incr_buffer) return {};
    Bytes& buffer = *engine.capture->incr_buffer;
    // Checked before appending, so the buffer never grows past the limit. A value of exactly
    // 67108864 bytes is still accepted; one byte more ends the capture.
    if (buffer.size() + value->bytes.size() <= kCaptureLimit) {
      buffer += value->bytes;
      return {};
    }
    // The whole capture goes, including targets already received, and nothing reaches the sink.
    engine.capture.reset();
  }
  xcb_delete_property(engine.conn, engine.window, engine.atoms.RECEIVE_PROPERTY);
  xcb_flush(engine.conn);
  engine.say(verbose,
             fmt::format("INCR receive exceeded {} bytes — aborting capture", kCaptureLimit));
  return {};
}

// Ends a capture that has run too long, keeping the targets that did arrive. Time counts from the
// start of the capture, not from its last progress, so with the default 2000 ms all targets share
// that span.
void watchdog(ClipboardEngine& engine, CaptureSink& sink, bool verbose) {
  {
    std::lock_guard lock(engine.state);
    if (!engine.capture) return;
    if (std::chrono::steady_clock::now() - engine.capture->started_at <
        engine.limits.capture_watchdog) {
      return;
    }
  }
  engine.say(verbose, "capture watchdog fired; finalizing with partial data");
  // commit_capture locks `state` itself and std::mutex is not recursive, so the lock above has to
  // be released first.
  commit_capture(engine, sink);
}

Result<> dispatch(ClipboardEngine& engine, CaptureSink& sink, const xcb_generic_event_t& event,
                  bool verbose) {
  // The top bit marks events sent with SendEvent, which is how owners deliver SelectionNotify: 159
  // & 0x7f gives 31, the plain event number.
  const std::uint8_t type = event.response_type & 0x7f;
  const Atoms& a = engine.atoms;
  // The server assigns extension event numbers at run time, so this one cannot be a case label in
  // the switch below.
  if (type == engine.xfixes_first_event + XCB_XFIXES_SELECTION_NOTIFY) {
    const auto& ev = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
    if (ev.selection != a.CLIPBOARD) return {};
    switch (ev.subtype) {
      case XCB_XFIXES_SELECTION_EVENT_SET_SELECTION_OWNER:
        return owner_changed(engine, ev.owner, ev.selection_timestamp, verbose);
      // Either way the owner vanished without a successor, which is the moment the daemon may take
      // the selection over.
      case XCB_XFIXES_SELECTION_EVENT_SELECTION_WINDOW_DESTROY:
      case XCB_XFIXES_SELECTION_EVENT_SELECTION_CLIENT_CLOSE:
        return owner_gone(engine, sink, verbose);
      default:
        return {};
    }
  }
  switch (type) {
    case XCB_SELECTION_NOTIFY: {
      const auto& ev = reinterpret_cast<const xcb_selection_notify_event_t&>(event);
      if (ev.selection == a.CLIPBOARD && ev.requestor == engine.window) {
        return conversion_reply(engine, sink, ev, verbose);
      }
      return {};
    }
    case XCB_PROPERTY_NOTIFY: {
      const auto& ev = reinterpret_cast<const xcb_property_notify_event_t&>(event);
      const bool ours = ev.window == engine.window && ev.atom == a.RECEIVE_PROPERTY;
      // A new value on our property is incoming data. A deletion on another window means a
      // requestor has taken its chunk and is ready for the next; deletions of our own property
      // need no action.
      if (ours && ev.state == XCB_PROPERTY_NEW_VALUE) return incr_chunk(engine, sink, verbose);
      if (!ours && ev.state == XCB_PROPERTY_DELETE)
        return outgoing_step(engine, ev.window, ev.atom);
      return {};
    }
    case XCB_SELECTION_REQUEST: {
      const auto& ev = reinterpret_cast<const xcb_selection_request_event_t&>(event);
      if (ev.selection == a.CLIPBOARD) return answer_selection_request(engine, ev);
      return {};
    }
    case XCB_SELECTION_CLEAR: {
      const auto& ev = reinterpret_cast<const xcb_selection_clear_event_t&>(event);
      if (ev.selection == a.CLIPBOARD) ownership_lost(engine, ev.owner, verbose);
      return {};
    }
    case XCB_DESTROY_NOTIFY: {
      // Only requestor windows of outgoing transfers are watched for this.
      const auto& ev = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
      requestor_destroyed(engine, ev.window);
      return {};
    }
    default:
      return {};
  }
}

// Waits until the connection has data, the engine is woken (another thread
// read the socket while it waited for a reply, so events may sit in xcb's
// queue), `stop_fd` is readable, or `due` has come.
void idle_wait(ClipboardEngine& engine, due::Moment due, int stop_fd) {
  // poll() skips entries with a negative descriptor, so a missing wake or stop descriptor needs no
  // special case.
  const int wake = engine.wake ? engine.wake->fd() : -1;
  for (;;) {
    int timeout = -1;
    if (due != due::kNever) {
      // Recomputed on each pass, so a signal that interrupts poll() does not lengthen the wait.
      // With 1.2 ms left the time-out becomes 2 ms; waits beyond a day are cut to one day, which
      // fits an int, and the caller then works out the rest.
      const auto left = due - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) return;
      // Rounded up: waking before the time-out would only make another pass.
      timeout = static_cast<int>(std::min<std::int64_t>(
          std::chrono::ceil<std::chrono::milliseconds>(left).count(), 24 * 3600 * 1000));
    }
    pollfd fds[] = {
        {xcb_get_file_descriptor(engine.conn), POLLIN, 0}, {wake, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    const int n = ::poll(fds, 3, timeout);
    if (n < 0 && errno == EINTR) continue;
    // Emptied after waking, or the next poll() would return at once for a wake-up already noticed.
    drain_wake_fd(wake);
    return;
  }
}

}  // namespace

Result<> request_next_target(ClipboardEngine& engine) {
  xcb_atom_t target;
  {
    std::lock_guard lock(engine.state);
    if (!engine.capture || engine.capture->pending_targets.empty()) return {};
    // The entry stays at the front while its conversion is outstanding; advance_capture removes it
    // once it is answered or refused.
    target = engine.capture->pending_targets.front().first;
  }
  return convert(engine, target);
}

// Finishes the front target, whether stored or refused, and requests the next one. With two
// entries queued, the first call leaves one and requests it; the second leaves none and commits.
Result<> advance_capture(ClipboardEngine& engine, CaptureSink& sink) {
  bool exists = false;
  std::size_t remaining = 0;
  {
    std::lock_guard lock(engine.state);
    if (engine.capture) {
      exists = true;
      auto& pending = engine.capture->pending_targets;
      if (!pending.empty()) pending.pop_front();
      engine.capture->incr_buffer.reset();
      remaining = pending.size();
    }
  }
  if (exists && remaining > 0) return request_next_target(engine);
  commit_capture(engine, sink);
  return {};
}

void commit_capture(ClipboardEngine& engine, CaptureSink& sink) {
  std::optional<CaptureState> capture;
  {
    std::lock_guard lock(engine.state);
    capture = std::move(engine.capture);
    // Moving from an optional leaves it engaged, so without this reset the engine would still seem
    // to have a capture running.
    engine.capture.reset();
  }
  if (!capture || capture->received.empty()) return;
  // The sink runs without the lock and before the bytes are moved out below, since it reads them
  // from `received`. If it stores nothing, the previous served set stays.
  if (!sink.store_capture(capture->received)) return;
  std::map<std::string, std::shared_ptr<const Bytes>> served;
  for (auto& [name, bytes] : capture->received) {
    served.emplace(name, std::make_shared<const Bytes>(std::move(bytes)));
  }
  {
    std::lock_guard lock(engine.state);
    // A capture starts with `owned` false; true now means the daemon took
    // CLIPBOARD since (a paste, a switch), and what it took it with is newer
    // than this copy. The copy is kept in the history all the same.
    if (!engine.owned) engine.served = std::move(served);
  }
  sink.capture_served();
}

// Uses the same start points and limits as watchdog and expire_outgoing, so a wake-up at this
// moment finds the entry expired. A capture started at 10 s with a 2 s limit and a transfer last
// active at 1 s with a 10 s limit give 11 s.
due::Moment engine_next_due(ClipboardEngine& engine) {
  std::lock_guard lock(engine.state);
  due::Moment next = due::kNever;
  if (engine.capture) {
    next = std::min(next, engine.capture->started_at + engine.limits.capture_watchdog);
  }
  for (const OutgoingTransfer& transfer : engine.outgoing) {
    next = std::min(next, transfer.last_progress + engine.limits.outgoing_timeout);
  }
  return next;
}

Result<> run_event_loop(ClipboardEngine& engine, CaptureSink& sink,
                        const std::atomic<bool>& shutdown, bool verbose, int stop_fd) {
  bool handled = false;
  for (;;) {
    if (shutdown.load()) return {};
    for (;;) {
      // A null result means either an empty queue or a broken connection, so the connection is
      // checked before the queue counts as drained.
      XReply<xcb_generic_event_t> event(xcb_poll_for_event(engine.conn));
      if (!event) {
        if (int code = xcb_connection_has_error(engine.conn); code != 0) {
          return fail(connection_error_text(code));
        }
        break;
      }
      // Noted before dispatch, so that a handler such as owner_gone, which claims the selection at
      // last_time, already sees this event's time.
      if (auto t = detail::event_time(engine, *event)) engine.note_time(*t);
      // A failed handler costs only its own event; the loop itself ends with an error only when
      // the connection is broken.
      if (auto r = dispatch(engine, sink, *event, verbose); !r) {
        engine.say(verbose,
                   fmt::format("recovered from event-handling error: {}", r.error().message));
      }
      handled = true;
    }
    // Comes after the queue is drained, so answers that have already arrived still count before a
    // late capture is cut off.
    watchdog(engine, sink, verbose);
    expire_outgoing(engine, std::chrono::steady_clock::now());
    // Handlers that wait for replies can pull further events into xcb's queue, where poll() cannot
    // see them. After any event the queue is therefore read once more, and the loop sleeps only
    // after a pass that found it empty.
    if (handled) {
      handled = false;
      continue;
    }
    if (shutdown.load()) return {};
    idle_wait(engine, engine_next_due(engine), stop_fd);
  }
}

}  // namespace quor::clip
