#pragma once
// A buffered line reader over a socket descriptor. Replies and event lines
// are read through it; bytes that follow a line's newline stay in the buffer
// for the next read, so one connection can carry several exchanges and then
// an event stream.
#include <sys/socket.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/error.hpp"
#include "runtime/files.hpp"

namespace quor::clip {

// "description (os error N)", the form every system error takes in the
// clipboard clients' messages.
std::string system_error_text(int error_number);

struct ReadLimits {
  // Longest line accepted, the newline included. The daemon sends whole
  // histories and items on one line, so only a bound against a runaway peer.
  std::size_t max_line = std::numeric_limits<std::size_t>::max();
  // Longest wait for the socket to move on; the system's would-block text
  // when it passes, as a socket time-out would report it. None: the call
  // blocks as the descriptor does (its own SO_RCVTIMEO, if any, applies).
  std::optional<std::chrono::milliseconds> idle{};
  // The whole line must be in by then, however the bytes trickle in.
  std::optional<std::chrono::steady_clock::time_point> deadline{};
};

// Waits until `fd` is ready for `events` (POLLIN or POLLOUT) within the idle
// wait and the deadline of `limits`: the idle wait passing gives the system's
// would-block text, the deadline passing gives `late`. Without either limit
// it returns at once and the descriptor's own blocking applies.
Result<> wait_ready(int fd, short events, const ReadLimits& limits, std::string_view late);

// Whether the deadline of `limits` has come.
bool past_deadline(const ReadLimits& limits);

// One send or receive on `fd` within `limits`: `attempt(flags)` makes the
// call with the flags given and returns its result (errno set when it is
// negative). With a limit, the call does not wait (MSG_DONTWAIT): what the
// socket can take or give now is taken at once, and wait_ready polls for
// `events` only when the socket would block. The deadline passing gives
// `late`; without a limit the descriptor's own blocking applies.
template <typename Attempt>
Result<std::size_t> transfer_within(int fd, short events, const ReadLimits& limits,
                                    std::string_view late, Attempt attempt) {
  const bool bounded = limits.idle || limits.deadline;
  for (;;) {
    if (past_deadline(limits)) return fail("{}", late);
    const ssize_t n = attempt(bounded ? MSG_DONTWAIT : 0);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (!bounded || (errno != EAGAIN && errno != EWOULDBLOCK))
      return fail(system_error_text(errno));
    if (auto ready = wait_ready(fd, events, limits, late); !ready)
      return std::unexpected(ready.error());
  }
}

class LineReader {
 public:
  static constexpr std::size_t kBufferSize = 8192;
  // A line longer than the buffer is read straight into the line, in reads
  // that grow with it up to this size.
  static constexpr std::size_t kMaxDirectRead = std::size_t{1} << 20;

  explicit LineReader(UniqueFd fd);

  int fd() const { return fd_.get(); }

  // The bytes up to and including the first newline, or up to the end of
  // the stream when none comes; empty when the stream ended before any byte.
  // The line must be valid UTF-8. Errors are bare texts: the system error,
  // "stream did not contain valid UTF-8", or a limit that was passed.
  Result<std::string> read_line(const ReadLimits& limits = {});

 private:
  // Refills the buffer; 0 at the end of the stream.
  Result<std::size_t> fill(const ReadLimits& limits);
  // Reads the rest of a line that went past the buffer onto `line`; what
  // comes after its newline is kept in the buffer.
  Result<> read_rest(std::string& line, const ReadLimits& limits);
  // One read of at most `size` bytes into `data` (transfer_within); 0 at
  // the end of the stream.
  Result<std::size_t> receive(char* data, std::size_t size, const ReadLimits& limits);

  UniqueFd fd_;
  std::string buffer_;     // kBufferSize, more while it keeps what followed a long line
  std::size_t start_ = 0;  // unread bytes are [start_, end_)
  std::size_t end_ = 0;
};

}  // namespace quor::clip
