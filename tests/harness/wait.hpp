#pragma once
// Polling with a deadline: X and child processes answer asynchronously, so a
// test waits for the state it expects instead of sleeping a fixed time.
#include <chrono>
#include <functional>
#include <thread>

namespace quor::test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for an ASan build on a machine running every test at once.
inline constexpr std::chrono::milliseconds kDefaultTimeout = 10s;

// Calls `pred` until it returns true or `timeout` has passed; the result is the
// last answer of `pred`, so a test can write ASSERT_TRUE(wait_until(...)).
inline bool wait_until(const std::function<bool()>& pred,
                       std::chrono::milliseconds timeout = kDefaultTimeout,
                       std::chrono::milliseconds step = 10ms) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (pred()) return true;
    if (Clock::now() >= deadline) return pred();
    std::this_thread::sleep_for(step);
  }
}

}  // namespace quor::test
