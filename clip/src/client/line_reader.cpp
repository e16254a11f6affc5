/*
 * Splits a byte stream into lines under an idle wait, a deadline and a length limit. read_line
 * takes from the buffer and refills it only when empty; a line that outruns it goes to read_rest,
 * which reads straight into the string and puts the surplus back in the buffer. Both read through
 * receive, which polls only when the socket would block.
 */
#include "clip/src/client/line_reader.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "runtime/utf8.hpp"

namespace quor::clip {

// exchange_request recognises a closed or reset connection by comparing with this exact text, so
// the functions here pass it on with nothing added.
std::string system_error_text(int error_number) {
  char buffer[256];
  // GNU strerror_r: the text may live in `buffer` or be a static string.
  const char* text = strerror_r(error_number, buffer, sizeof buffer);
  return fmt::format("{} (os error {})", text, error_number);
}

LineReader::LineReader(UniqueFd fd) : fd_(std::move(fd)), buffer_(kBufferSize, '\0') {}

Result<> wait_ready(int fd, short events, const ReadLimits& limits, std::string_view late) {
  using std::chrono::steady_clock;
  if (!limits.idle && !limits.deadline) return {};
  for (;;) {
    auto wait = limits.idle.value_or(std::chrono::milliseconds::max());
    bool deadline_first = false;
    // Rounding up keeps the last 0.4 ms from becoming 0 and being reported as late too early.
    if (limits.deadline) {
      auto left =
          std::chrono::ceil<std::chrono::milliseconds>(*limits.deadline - steady_clock::now());
      if (left <= std::chrono::milliseconds(0)) return fail("{}", late);
      if (left <= wait) {
        wait = left;
        deadline_first = true;
      }
    }
    pollfd p{.fd = fd, .events = events, .revents = 0};
    const int ms = static_cast<int>(
        std::min<std::chrono::milliseconds::rep>(wait.count(), std::numeric_limits<int>::max()));
    const int ready = ::poll(&p, 1, ms);
    if (ready < 0) {
      // An interrupted poll starts the idle wait anew, while the time left to the deadline is
      // computed again and keeps shrinking.
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (ready > 0) return {};
    if (deadline_first) return fail("{}", late);
    return fail(system_error_text(EAGAIN));
  }
}

bool past_deadline(const ReadLimits& limits) {
  return limits.deadline && std::chrono::steady_clock::now() >= *limits.deadline;
}

namespace {
constexpr std::string_view kLate = "no complete line before the deadline";
}  // namespace

Result<std::size_t> LineReader::receive(char* data, std::size_t size, const ReadLimits& limits) {
  return transfer_within(fd_.get(), POLLIN, limits, kLate,
                         [&](int flags) { return ::recv(fd_.get(), data, size, flags); });
}

Result<std::size_t> LineReader::fill(const ReadLimits& limits) {
  // Room grown for what followed a long line is given back once it is read.
  if (buffer_.size() > kBufferSize) {
    buffer_.resize(kBufferSize);
    buffer_.shrink_to_fit();
  }
  auto got = receive(buffer_.data(), kBufferSize, limits);
  if (!got) return got;
  start_ = 0;
  end_ = *got;
  return end_;
}

Result<> LineReader::read_rest(std::string& line, const ReadLimits& limits) {
  for (;;) {
    const std::size_t old = line.size();
    // Never more than one byte past the longest line: a line over it is
    // given up without reading on.
    const std::size_t left = limits.max_line - old;
    // Reads grow with the line: 100 bytes so far ask for 8192, 20000 ask for 20000. With max_line
    // 10000 and 8192 bytes held, left is 1808 and room 1809, the extra byte being enough to show
    // that the line is too long. Adding 1 after taking the minimum cannot overflow, even when
    // max_line is the largest size_t.
    const std::size_t room = std::min(std::clamp(old, kBufferSize, kMaxDirectRead) - 1, left) + 1;
    Result<std::size_t> got = 0;
    line.resize_and_overwrite(old + room, [&](char* data, std::size_t) {
      got = receive(data + old, room, limits);
      return old + (got ? *got : 0);
    });
    if (!got) return std::unexpected(got.error());
    if (*got == 0) return {};
    const char* const begin = line.data() + old;
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', *got));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - begin) + 1 : *got;
    // Checked on each pass, newline or not, so old stays within max_line and the subtraction at
    // the top of the loop cannot wrap.
    if (take > limits.max_line - old) return fail("line longer than {} bytes", limits.max_line);
    if (newline) {
      const std::size_t after = *got - take;
      if (buffer_.size() < after) buffer_.resize(after);
      // The copy must come before the resize below: shortening the string writes its terminating
      // zero over the first surplus byte.
      std::memcpy(buffer_.data(), newline + 1, after);
      start_ = 0;
      end_ = after;
      line.resize(old + take);
      return {};
    }
  }
}

Result<std::string> LineReader::read_line(const ReadLimits& limits) {
  std::string line;
  for (;;) {
    if (start_ == end_) {
      auto got = fill(limits);
      if (!got) return std::unexpected(got.error());
      if (*got == 0) break;
    }
    const char* begin = buffer_.data() + start_;
    const std::size_t available = end_ - start_;
    const auto* newline = static_cast<const char*>(std::memchr(begin, '\n', available));
    const std::size_t take = newline ? static_cast<std::size_t>(newline - begin) + 1 : available;
    if (take > limits.max_line - line.size())
      return fail("line longer than {} bytes", limits.max_line);
    line.append(begin, take);
    // Without a newline this empties the buffer, which read_rest relies on because it overwrites
    // the contents.
    start_ += take;
    if (newline) break;
    if (auto rest = read_rest(line, limits); !rest) return std::unexpected(rest.error());
    break;
  }
  // Checked on the whole line, since the bytes of one character may be split between two reads.
  if (!is_valid_utf8(line)) return fail("stream did not contain valid UTF-8");
  return line;
}

}  // namespace quor::clip
