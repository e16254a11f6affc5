// The pid file's lock, exercised in one process: flock locks belong to open
// file descriptions, so two claims here contend as two daemons would.
#include "data/pid_file.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "data/tests/temp_dir.hpp"

namespace quor::data {
namespace {

// A daemon that stops unlinks its pid file while holding the lock. A start
// racing with it must never lock the unlinked file while a third start locks
// the new one: at most one holder at any time.
TEST(PidFileLock, NeverTwoHoldersWhileOneStopsAndAnotherStarts) {
  TempDir dir;
  const auto path = dir.path() / "sky.pid";
  Logger log("test");
  log.set_quiet(true);
  std::atomic<int> holders{0};
  std::atomic<int> most{0};
  auto churn = [&] {
    for (int i = 0; i < 10000; ++i) {
      auto claimed = PidFile::claim(path, log);
      if (!claimed || !claimed->held()) continue;
      const int now = ++holders;
      int seen = most.load();
      while (now > seen && !most.compare_exchange_weak(seen, now)) {
      }
      std::this_thread::yield();
      --holders;
      claimed->remove();
    }
  };
  std::thread a(churn), b(churn), c(churn);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(most.load(), 1);
}

}  // namespace
}  // namespace quor::data
