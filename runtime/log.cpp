#include "runtime/log.hpp"

#include <unistd.h>

#include <cerrno>

namespace quor {

void write_all_to_fd(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

void Logger::line(std::string_view text) {
  std::string whole;
  whole.reserve(text.size() + 1);
  whole.append(text);
  whole.push_back('\n');
  write_all_to_fd(STDERR_FILENO, whole);
}

void Logger::raw(std::string_view text) {
  write_all_to_fd(STDERR_FILENO, text);
}

void Logger::prefixed(std::string_view text) const {
  std::string whole;
  whole.reserve(name_.size() + text.size() + 3);
  whole.append(name_);
  whole.append(": ");
  whole.append(text);
  whole.push_back('\n');
  write_all_to_fd(STDERR_FILENO, whole);
}

}  // namespace quor
