#include "volume/events.hpp"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quor::volume {

namespace {

// A line longer than this is no event line of any of the three; its bytes
// are dropped up to its end.
constexpr std::size_t kMaxLine = 64 * 1024;
// A child that ran this long before it ended was a working stream: the next
// one starts after the shortest pause again.
constexpr std::chrono::seconds kLivedLong{10};
constexpr std::chrono::seconds kFirstPause{1};
// A started monitor hears nothing until it has reached the sound server,
// which the reading taken at its start may beat: what changed in between
// is read this long after the start.
constexpr std::chrono::seconds kSettleRead{1};
constexpr std::chrono::seconds kLongestPause{60};

bool all_built_in(const std::vector<Command>& commands) {
  return !commands.empty() &&
         std::ranges::all_of(commands, [](const Command& c) { return !c.argv.empty(); });
}

}  // namespace

std::optional<EventSource> event_source(const std::optional<Mixer>& mixer, bool mic_button) {
  if (!mixer || !all_built_in(mixer->get_volume)) return std::nullopt;
  if (mic_button && !all_built_in(mixer->get_mic)) return std::nullopt;
  if (mixer->name == "pactl")
    return EventSource{{"pactl", "subscribe"}, EventDialect::pactl, mic_button};
  if (mixer->name == "wpctl")
    return EventSource{{"pw-mon", "-N"}, EventDialect::pipewire, mic_button};
  if (mixer->name == "amixer")
    return EventSource{{"stdbuf", "-oL", "amixer", "events"}, EventDialect::alsa, mic_button};
  return std::nullopt;
}

bool EventLines::feed(std::string_view bytes) {
  bool concerns = false;
  while (!bytes.empty()) {
    const std::size_t end = bytes.find('\n');
    const std::string_view piece = bytes.substr(0, end);
    if (!dropping_ && partial_.size() + piece.size() > kMaxLine) {
      dropping_ = true;
      partial_.clear();
    }
    if (end == std::string_view::npos) {
      if (!dropping_) partial_.append(piece);
      break;
    }
    if (!dropping_) {
      if (partial_.empty()) {
        concerns |= line(piece);
      } else {
        partial_.append(piece);
        concerns |= line(partial_);
        partial_.clear();
      }
    }
    dropping_ = false;
    bytes.remove_prefix(end + 1);
  }
  return concerns;
}

bool EventLines::line(std::string_view text) {
  switch (dialect_) {
    case EventDialect::pactl: {
      // Event 'change' on sink #0 / Event 'change' on server
      if (!text.starts_with("Event '")) return false;
      const std::size_t on = text.find("' on ");
      if (on == std::string_view::npos) return false;
      std::string_view facility = text.substr(on + 5);
      facility = facility.substr(0, facility.find(' '));
      return facility == "sink" || facility == "server" || (mic_ && facility == "source");
    }
    case EventDialect::pipewire: {
      // A block opens with its kind at the start of a line; its type
      // follows a few lines on, indented.
      if (text == "added:" || text == "changed:" || text == "removed:") {
        in_block_ = true;
        return false;
      }
      constexpr std::string_view kType = "\ttype: PipeWire:Interface:";
      if (!in_block_ || !text.starts_with(kType)) return false;
      in_block_ = false;
      const std::string_view type = text.substr(kType.size());
      return type.starts_with("Node ") || type.starts_with("Device ") ||
             type.starts_with("Metadata ");
    }
    case EventDialect::alsa:
      return text.starts_with("event value:") || text.starts_with("event add:") ||
             text.starts_with("event remove:");
  }
  return false;
}

EventStream::EventStream(std::optional<EventSource> source, WatchSet& watch)
    : source_(std::move(source)), watch_(watch) {}

EventStream::~EventStream() {
  stop();
}

void EventStream::stop() {
  if (!child_) return;
  watch_.remove(child_->output_fd());
  child_.reset();
  lines_.reset();
}

bool EventStream::poll(due::Moment now) {
  if (!source_) return false;
  bool concerns = false;
  if (child_) {
    bool ended = false;
    char buffer[65536];
    while (true) {
      const ssize_t n = ::read(child_->output_fd(), buffer, sizeof buffer);
      if (n > 0) {
        concerns |= lines_->feed(std::string_view(buffer, static_cast<std::size_t>(n)));
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      ended = n == 0 || errno != EAGAIN;
      break;
    }
    if (!ended) {
      if (now >= settle_read_) {
        settle_read_ = due::kNever;
        return true;
      }
      return concerns;
    }
    stop();
    if (now - started_ >= kLivedLong) pause_ = kFirstPause;
    next_start_ = now + pause_;
    pause_ = std::min(pause_ * 2, kLongestPause);
    // Until the next one runs the interval takes over, from a reading now.
    return true;
  }
  if (now < next_start_) return false;
  auto started =
      ChildProcess::start(source_->argv, {.parent_death_signal = SIGTERM, .pipe_output = true});
  if (!started) {
    next_start_ = now + pause_;
    pause_ = std::min(pause_ * 2, kLongestPause);
    return false;
  }
  child_.emplace(std::move(*started));
  lines_.emplace(source_->dialect, source_->mic_button);
  watch_.add(child_->output_fd());
  started_ = now;
  settle_read_ = now + kSettleRead;
  return true;
}

due::Moment EventStream::next_due() const {
  if (!source_) return due::kNever;
  return child_ ? settle_read_ : next_start_;
}

}  // namespace quor::volume
