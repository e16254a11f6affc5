#pragma once
// How quorVolume learns that the level may have changed without asking the
// mixer every second: one long-running child per program that prints a line
// whenever the sound server changes something, the back-end's own monitor:
//
//   pactl   `pactl subscribe` (PulseAudio, or PipeWire's PulseAudio server)
//   wpctl   `pw-mon` (PipeWire; comes with the same packages as wpctl)
//   amixer  `amixer events`, line-buffered through stdbuf (ALSA's control
//           events of the default card)
//
// The mixer is read after each of its lines that concerns the sink (or the
// microphone's source, with the mic button), not after the churn of other
// clients, the program's own queries among them. The stream is used only
// when the queries are the back-end's own; a user's get_volume may read
// anything, so that one is read every interval as before.
//
// The child ends with the program (a parent-death signal, and a kill when
// the stream is dropped). One that ends is started again after a pause
// that doubles, from 1 s up to a minute, while one that ran a while
// starts the count afresh; while none runs the mixer is read every
// interval.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/due.hpp"
#include "runtime/process.hpp"
#include "volume/changes.hpp"
#include "volume/mixer.hpp"

namespace quor::volume {

enum class EventDialect { pactl, pipewire, alsa };

struct EventSource {
  std::vector<std::string> argv;
  EventDialect dialect;
  // The microphone's source is shown too.
  bool mic_button = false;

  friend bool operator==(const EventSource&, const EventSource&) = default;
};

// The stream of a mixer whose queries are all built in (the microphone's
// too with the mic button); nothing for queries of the user's own or no
// mixer.
std::optional<EventSource> event_source(const std::optional<Mixer>& mixer, bool mic_button);

// Reads a stream's output as it comes, in pieces of any size, and says
// whether a line in it concerns the level or the mute states:
//   pactl: "Event 'change' on sink #0" (any event on a sink, on the server
//          for a new default, on a source with the mic button)
//   pw-mon: a block "added:", "changed:" or "removed:" whose type is a Node,
//          a Device (a card's route volume) or Metadata (the default sink)
//   amixer: "event value: ...", "event add: ...", "event remove: ..."
class EventLines {
 public:
  EventLines(EventDialect dialect, bool mic_button) : dialect_(dialect), mic_(mic_button) {}
  bool feed(std::string_view bytes);

 private:
  bool line(std::string_view text);

  EventDialect dialect_;
  bool mic_;
  std::string partial_;
  // Within a line too long to be one of theirs, up to its end.
  bool dropping_ = false;
  bool in_block_ = false;
};

class EventStream {
 public:
  EventStream(std::optional<EventSource> source, WatchSet& watch);
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;
  ~EventStream();

  // Starts the child when it is due, reads what it said, and notices its
  // end. True when the mixer should be read: a line that concerns it, or
  // the child started (what changed while none ran is not known), and
  // once more a moment later (what changed before it was listening).
  bool poll(due::Moment now);
  // A child is running: the mixer need not be read on the interval.
  bool running() const { return child_.has_value(); }
  // When the next start is due, or the reading a moment after a start;
  // kNever with no source.
  due::Moment next_due() const;
  const std::optional<EventSource>& source() const { return source_; }

 private:
  void stop();

  std::optional<EventSource> source_;
  WatchSet& watch_;
  std::optional<ChildProcess> child_;
  std::optional<EventLines> lines_;
  due::Moment started_{};
  due::Moment next_start_{};
  due::Moment settle_read_ = due::kNever;
  std::chrono::seconds pause_{1};
};

}  // namespace quor::volume
