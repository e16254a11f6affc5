/*
 * Builds each line whole before writing it to standard error. After hold(), prefixed() collects
 * its lines in held_ until release(); line() and raw() are static and so bypass that buffer.
 */
#include "runtime/log.hpp"

#include "runtime/files.hpp"

#include <unistd.h>

#include <cerrno>

namespace quor {

void Logger::line(std::string_view text) {
  std::string whole;
  whole.reserve(text.size() + 1);
  whole.append(text);
  whole.push_back('\n');
  write_all(STDERR_FILENO, whole);
}

void Logger::raw(std::string_view text) {
  write_all(STDERR_FILENO, text);
}

void Logger::prefixed(std::string_view text) const {
  std::string whole;
  whole.reserve(name_.size() + text.size() + 3);
  whole.append(name_);
  whole.append(": ");
  whole.append(text);
  whole.push_back('\n');
  if (held_) {
    held_->append(whole);
    return;
  }
  write_all(STDERR_FILENO, whole);
}

void Logger::release() {
  if (!held_) return;
  const std::string lines = std::move(*held_);
  // Holding ends before the write, so later messages go straight out.
  held_.reset();
  if (!lines.empty()) write_all(STDERR_FILENO, lines);
}

}  // namespace quor
