#pragma once
// quorClip's X11 side: one connection, one private window that owns CLIPBOARD
// for the daemon and receives converted selection data, and the state the
// daemon's threads share about the selection.
//
// The event loop (run_event_loop) is the only reader of events and runs on the
// main thread. serve_targets and release_clipboard may be called from any
// thread; xcb keeps each request whole and matches replies to their cookies.
// The state lock is never held while waiting for the X server.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <xcb/xcb.h>

#include "runtime/due.hpp"
#include "runtime/error.hpp"
#include "runtime/wake.hpp"

namespace quor::clip {

// Raw bytes of one selection target.
using Bytes = std::string;
// Target name → bytes, the same type as the store's TargetData.
// std::string compares through char_traits<char>, which orders as unsigned
// bytes: the byte-wise name order the store relies on.
using TargetMap = std::map<std::string, Bytes, std::less<>>;

// Data of one capture in all, and of one INCR receive.
inline constexpr std::uint64_t kCaptureLimit = 67108864;
// Values longer than this go by INCR; this many bytes still go in one property.
inline constexpr std::size_t kIncrThreshold = 204800;
inline constexpr std::size_t kIncrChunk = 65536;

struct Atoms {
  xcb_atom_t CLIPBOARD = XCB_ATOM_NONE;
  xcb_atom_t TARGETS = XCB_ATOM_NONE;
  xcb_atom_t TIMESTAMP = XCB_ATOM_NONE;
  xcb_atom_t UTF8_STRING = XCB_ATOM_NONE;
  xcb_atom_t TEXT = XCB_ATOM_NONE;
  xcb_atom_t TEXT_PLAIN_UTF8 = XCB_ATOM_NONE;
  xcb_atom_t TEXT_PLAIN = XCB_ATOM_NONE;
  xcb_atom_t INCR = XCB_ATOM_NONE;
  xcb_atom_t RECEIVE_PROPERTY = XCB_ATOM_NONE;
  xcb_atom_t MULTIPLE = XCB_ATOM_NONE;
};

enum class CapturePhase { AwaitingTargets, ConvertingTargets };

struct CaptureState {
  CapturePhase phase = CapturePhase::AwaitingTargets;
  // Front entry: the target whose conversion is outstanding.
  std::deque<std::pair<xcb_atom_t, std::string>> pending_targets;
  // Present exactly while an INCR receive runs.
  std::optional<Bytes> incr_buffer;
  std::chrono::steady_clock::time_point started_at;
  TargetMap received;
  std::uint64_t received_total = 0;
};

// One INCR send in progress. The value is shared with the served set it came
// from, so many requestors of one large item cost one copy.
struct OutgoingTransfer {
  std::shared_ptr<const Bytes> value;
  std::size_t offset = 0;  // value->substr(offset) is what remains to send
  std::size_t chunk_size = kIncrChunk;
  xcb_window_t requestor = XCB_WINDOW_NONE;
  xcb_atom_t property = XCB_ATOM_NONE;
  xcb_atom_t type = XCB_ATOM_NONE;
  std::chrono::steady_clock::time_point last_progress;

  std::size_t remaining() const { return value->size() - offset; }
};

// Bounds on what other clients can make the daemon hold for them.
struct EngineLimits {
  std::chrono::milliseconds capture_watchdog{2000};
  // An outgoing transfer whose requestor has not taken a chunk for this long
  // is dropped.
  std::chrono::milliseconds outgoing_timeout{10000};
  std::size_t max_outgoing_transfers = 64;
  // Sum of the sizes of the distinct values that transfers keep alive.
  std::uint64_t max_outgoing_bytes = 4 * kCaptureLimit;
};

// Receives one verbose line, without the program prefix.
using LineSink = std::function<void(std::string_view)>;

// Where a finished capture goes: the store's side of the commit.
class CaptureSink {
 public:
  virtual ~CaptureSink() = default;
  // Called by commit_capture without the engine lock, with a capture that
  // holds at least one target. Returns whether an item was stored; only then
  // does the engine serve `received` (unless the daemon took CLIPBOARD while
  // the capture ran) and call capture_served.
  virtual bool store_capture(const TargetMap& received) = 0;
  // After the engine took in the stored capture: the place for the verbose
  // line and the copy event.
  virtual void capture_served() {}
};

struct ClipboardEngine {
  ClipboardEngine() = default;
  ClipboardEngine(const ClipboardEngine&) = delete;
  ClipboardEngine& operator=(const ClipboardEngine&) = delete;
  ~ClipboardEngine();

  xcb_connection_t* conn = nullptr;
  int screen = 0;
  Atoms atoms;
  xcb_window_t window = XCB_WINDOW_NONE;
  std::uint8_t xfixes_first_event = 0;
  EngineLimits limits;
  LineSink log;  // verbose lines; prefixed and written to stderr by default

  std::mutex state;
  // Guarded by `state`:
  std::vector<OutgoingTransfer> outgoing;
  std::optional<CaptureState> capture;
  std::map<std::string, std::shared_ptr<const Bytes>> served;
  std::uint32_t ownership_time = 0;
  std::uint32_t last_time = 0;
  bool owned = false;
  // serve_targets took CLIPBOARD at CurrentTime: the notification of our own
  // ownership tells the time to answer for TIMESTAMP.
  bool adopt_ownership_time = false;

  // Ends the event loop's sleep: another thread that waited for a reply on
  // the connection may have read events the loop's poll() cannot see, and a
  // shutdown must be noticed at once.
  std::optional<WakeFd> wake;
  void wake_loop() const {
    if (wake) wake->wake();
  }

  // Raises last_time to t unless t is 0 or lower; takes the state lock.
  void note_time(std::uint32_t t);
  void say(bool verbose, std::string_view line) const;
  // Test and diagnostics views, each under the state lock.
  TargetMap served_copy();
  std::size_t outgoing_count();
  std::uint64_t outgoing_bytes();
  bool capturing();
};

// Connects to `display` (nullptr: the one in DISPLAY), sets up XFIXES, the
// clipboard window and the atoms, and learns the server time.
Result<std::shared_ptr<ClipboardEngine>> connect_engine(const char* display = nullptr);
void prime_server_time(ClipboardEngine& engine);
void store_target_data(ClipboardEngine& engine, Bytes data);

// Exact, case-sensitive match against the names that are never captured.
bool is_excluded_target(std::string_view name);

// Handles events until `shutdown` is set, sleeping between them until an
// event, a wake_loop(), `stop_fd` becoming readable (the daemon's shutdown)
// or the next time-out (engine_next_due). Whoever sets `shutdown` wakes the
// loop, through wake_loop() or `stop_fd`.
Result<> run_event_loop(ClipboardEngine& engine, CaptureSink& sink,
                        const std::atomic<bool>& shutdown, bool verbose, int stop_fd = -1);
// When the loop next has a time-out to look at: the capture watchdog of a
// running capture or the time-out of an outgoing transfer, whichever comes
// first; due::kNever when neither runs. Takes the state lock.
due::Moment engine_next_due(ClipboardEngine& engine);
Result<> request_next_target(ClipboardEngine& engine);
Result<> advance_capture(ClipboardEngine& engine, CaptureSink& sink);
// Takes the capture out of the engine and, when it holds data and the sink
// stored it, makes it the served set, unless the daemon took CLIPBOARD while
// the capture ran.
void commit_capture(ClipboardEngine& engine, CaptureSink& sink);

Result<> serve_targets(ClipboardEngine& engine, TargetMap targets);
Result<> release_clipboard(ClipboardEngine& engine);

// Event handlers of the serving side, called by the event loop.
Result<> answer_selection_request(ClipboardEngine& engine, const xcb_selection_request_event_t& ev);
Result<> outgoing_step(ClipboardEngine& engine, xcb_window_t window, xcb_atom_t property);
// A capture still running is committed first, so the takeover serves the
// copy that was just made rather than the one before it.
Result<> owner_gone(ClipboardEngine& engine, CaptureSink& sink, bool verbose);
void ownership_lost(ClipboardEngine& engine, xcb_window_t owner, bool verbose);
void requestor_destroyed(ClipboardEngine& engine, xcb_window_t window);
// Drops transfers that made no progress within limits.outgoing_timeout.
void expire_outgoing(ClipboardEngine& engine, std::chrono::steady_clock::time_point now);

}  // namespace quor::clip
