#pragma once
// One environment variable set (or removed) for a test's scope and put back
// as it was afterwards, so that a test binary's later tests never see what an
// earlier one chose (HOME for "~/" expansion, PATH with stand-ins, TZ).
#include <stdlib.h>

#include <optional>
#include <string>
#include <utility>

namespace quor::test {

class ScopedEnv {
 public:
  // Keeps the value it has now, to be put back; set() changes it.
  explicit ScopedEnv(std::string name) : name_(std::move(name)) {
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
  }
  // Absent `value`: the variable is removed.
  ScopedEnv(std::string name, const std::optional<std::string>& value)
      : ScopedEnv(std::move(name)) {
    set(value);
  }
  ~ScopedEnv() { set(old_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

  void set(const std::optional<std::string>& value) const {
    if (value)
      ::setenv(name_.c_str(), value->c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

}  // namespace quor::test
