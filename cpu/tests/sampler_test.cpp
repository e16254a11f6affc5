// The sampler over /proc texts: the parsers line by line, and the monitor
// over a fixture root whose files change between samples as the kernel's do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cpu/sampler.hpp"
#include "tests/harness/temp_home.hpp"

namespace quor::cpu {
namespace {

TEST(ParseProcStat, Lines) {
  struct Case {
    const char* what;
    std::string text;
    CpuTimes expected;
  };
  const Case cases[] = {
      {"aggregate and two cores, other lines skipped",
       "cpu  10 20 30 400 5 6 7 8 9 10\ncpu0 1 2 3 40 1 0 0 0 0 0\ncpu1 2 2 2 20 2\n"
       "intr 1 2 3 4 5\nctxt 99\n",
       {{405, 505}, {{0, {41, 47}}, {1, {22, 28}}}}},
      {"four numbers: iowait 0", "cpu 1 2 3 4\n", {{4, 10}, {}}},
      {"a core with three numbers is ignored",
       "cpu 1 2 3 4 5\ncpu0 1 2 3\ncpu1 1 1 1 1\n",
       {{9, 15}, {{1, {1, 4}}}}},
      {"fields that are not numbers are dropped",
       "cpu 1 x 2 -3 3 4 5\ncpu0 a b c d e\n",
       {{9, 15}, {}}},
      {"three numbers among five fields", "cpu 1 2 3 x y\n", {}},
      {"a leading blank skips the line", " cpu 1 2 3 4 5\n", {}},
      {"carriage returns before line feeds",
       "cpu 1 2 3 4 5\r\ncpu0 1 1 1 1 1\r\n",
       {{9, 15}, {{0, {2, 5}}}}},
      {"tabs and runs of blanks", "cpu\t1  2\t\t3 4 5", {{9, 15}, {}}},
      {"sums wrap at 2^64", "cpu 18446744073709551615 2 0 0 0\n", {{0, 1}, {}}},
      {"a later aggregate replaces the first", "cpu 1 1 1 1 1\ncpu 2 2 2 2 2\n", {{4, 10}, {}}},
      {"cores keep their numbers, gaps and order included",
       "cpu7 1 1 1 1 1\ncpu2 0 0 0 1 1\ncpu4294967295 0 0 0 1 0\n",
       {{}, {{7, {2, 5}}, {2, {2, 2}}, {4294967295, {1, 1}}}}},
      {"a name that is not cpu and a number is no core",
       "cpufreq 1 2 3 4 5\ncpu+1 1 2 3 4 5\ncpu4294967296 1 2 3 4 5\ncpu1x 1 2 3 4 5\n",
       {}},
      {"a name alone, short lines, empty text", "cpu\ncp\n\n", {}},
      {"a plus sign reads, a minus does not", "cpu +1 +2 +3 +4 -5\n", {{4, 10}, {}}},
      {"a number past 64 bits is dropped", "cpu 1 2 3 4 18446744073709551616\n", {{4, 10}, {}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(parse_proc_stat(c.text), c.expected);
  }
}

TEST(ParseLoadavg, FirstThreeFields) {
  const std::pair<std::string, LoadAverages> cases[] = {
      {"0.52 0.58 0.59 1/467 12345\n", {0.52, 0.58, 0.59}},
      {"12.345 100.5 0\n", {12.345, 100.5, 0}},
      {"abc 1 2\n", {0, 1, 2}},
      {"1.5\n", {1.5, 0, 0}},
      {"", {0, 0, 0}},
      {"nan inf -inf", {0, 0, 0}},
      {"  3\t4\n5 6", {3, 4, 5}},
  };
  for (const auto& [text, load] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(parse_loadavg(text), load);
  }
}

// A root directory whose proc/stat and proc/loadavg the test rewrites.
struct ProcRoot {
  test::TempDir dir{"quor-cpu-proc"};
  void stat(const std::string& text) { dir.write("proc/stat", text); }
  void loadavg(const std::string& text) { dir.write("proc/loadavg", text); }
  void remove_stat() { std::filesystem::remove(dir.path() / "proc/stat"); }
};

std::vector<double> core_usages(const CpuMonitor& m) {
  std::vector<double> out;
  for (const auto& c : m.cores) out.push_back(c.usage);
  return out;
}

TEST(CpuMonitor, UsageFromTwoReadings) {
  ProcRoot root;
  root.stat("cpu 100 0 100 800 0\ncpu0 50 0 50 400 0\ncpu1 50 0 50 400 0\n");
  root.loadavg("0.52 0.58 0.59 1/467 12345\n");
  CpuMonitor m = new_cpu_monitor(root.dir.path());
  // The first reading only primes the counters.
  EXPECT_EQ(m.usage, 0.0);
  EXPECT_EQ(core_usages(m), (std::vector<double>{0, 0}));
  EXPECT_EQ(m.load, (LoadAverages{0.52, 0.58, 0.59}));

  // 200 jiffies, 50 of them idle (40 idle + 10 iowait): 75 %.
  root.stat("cpu 150 0 200 840 10\ncpu0 150 0 50 400 0\ncpu1 50 0 100 440 10\n");
  root.loadavg("1.00 0.70 0.60 2/470 12400\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 75.0);
  EXPECT_EQ(core_usages(m), (std::vector<double>{100, 50}));
  EXPECT_EQ(m.load, (LoadAverages{1.0, 0.7, 0.6}));

  // The total did not grow: the usage stays, the counters become the base
  // (here they went down, as after a wrap).
  root.stat("cpu 10 0 10 80 0\ncpu0 5 0 5 40 0\ncpu1 5 0 5 40 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 75.0);
  EXPECT_EQ(m.prev_total, 100u);
  EXPECT_EQ(m.prev_idle, 80u);
  EXPECT_EQ(core_usages(m), (std::vector<double>{100, 50}));

  // Idle went down (iowait can): no idle time in this interval, 100 %.
  root.stat("cpu 60 0 10 70 0\ncpu0 5 0 5 40 0\ncpu1 5 0 5 40 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 100.0);
}

// After a suspend the sample starts afresh: the usages of the interval
// before are gone, and the next one counts from the reading at the resume.
TEST(CpuMonitor, ARestartPrimesTheCountersAgain) {
  ProcRoot root;
  root.stat("cpu 100 0 100 800 0\ncpu0 50 0 50 400 0\n");
  CpuMonitor m = new_cpu_monitor(root.dir.path());
  root.stat("cpu 250 0 100 850 0\ncpu0 200 0 50 450 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 75.0);

  root.stat("cpu 900 0 100 900 0\ncpu0 850 0 50 500 0\ncpu1 1 0 0 9 0\n");
  root.loadavg("2.00 1.00 0.50\n");
  restart_cpu_monitor(m, root.dir.path());
  EXPECT_EQ(m.usage, 0.0);
  EXPECT_EQ(core_usages(m), (std::vector<double>{0, 0}));
  EXPECT_EQ(m.prev_total, 1900u);
  EXPECT_EQ(m.load, (LoadAverages{2.0, 1.0, 0.5}));

  // 100 jiffies since the restart, 90 idle: 10 %, not the 650 busy ones
  // from before it.
  root.stat("cpu 910 0 100 990 0\ncpu0 860 0 50 590 0\ncpu1 1 0 0 9 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 10.0);
  EXPECT_DOUBLE_EQ(m.cores[0].usage, 10.0);
}

std::vector<std::uint32_t> core_numbers(const CpuMonitor& m) {
  std::vector<std::uint32_t> out;
  for (const auto& c : m.cores) out.push_back(c.number);
  return out;
}

TEST(CpuMonitor, CoresAreMatchedByTheirNumber) {
  ProcRoot root;
  root.stat("cpu 0 0 0 300 0\ncpu0 0 0 0 100 0\ncpu1 0 0 0 100 0\ncpu2 0 0 0 100 0\n");
  CpuMonitor m = new_cpu_monitor(root.dir.path());
  ASSERT_EQ(core_numbers(m), (std::vector<std::uint32_t>{0, 1, 2}));

  // cpu1 went offline: its line is gone and cpu2's comes second. cpu2 is
  // counted against its own counters (all busy), cpu1 keeps its last usage.
  root.stat("cpu 200 0 0 300 0\ncpu0 50 0 0 150 0\ncpu2 100 0 0 100 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_EQ(core_numbers(m), (std::vector<std::uint32_t>{0, 1, 2}));
  EXPECT_EQ(core_usages(m), (std::vector<double>{50, 0, 100}));
  EXPECT_EQ(m.cores[1].prev_total, 100u);

  // cpu1 back online with more time behind it, and a core never seen
  // before: cpu1 counts from where it left off, cpu5 takes its place in
  // number order with usage 0 and its reading as the base.
  root.stat(
      "cpu 400 0 0 400 0\ncpu0 100 0 0 150 0\ncpu1 50 0 0 150 0\ncpu2 200 0 0 100 0\n"
      "cpu5 7 0 0 3 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_EQ(core_numbers(m), (std::vector<std::uint32_t>{0, 1, 2, 5}));
  EXPECT_EQ(core_usages(m), (std::vector<double>{100, 50, 100, 0}));
  EXPECT_EQ(m.cores[3].prev_total, 10u);
  EXPECT_EQ(m.cores[3].prev_idle, 3u);
}

TEST(CpuMonitor, UnreadableFilesReadAsZeros) {
  ProcRoot root;
  root.stat("cpu 100 0 0 100 0\ncpu0 100 0 0 100 0\n");
  root.loadavg("0.5 0.5 0.5\n");
  CpuMonitor m = new_cpu_monitor(root.dir.path());
  root.stat("cpu 150 0 0 150 0\ncpu0 150 0 0 150 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 50.0);

  // No /proc/stat: the usage stays, the base becomes 0, so the next good
  // reading gives the usage since boot. No /proc/loadavg: zeros.
  root.remove_stat();
  std::filesystem::remove(root.dir.path() / "proc/loadavg");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 50.0);
  EXPECT_EQ(m.prev_total, 0u);
  EXPECT_EQ(m.load, LoadAverages{});
  root.stat("cpu 300 0 0 100 0\ncpu0 300 0 0 100 0\n");
  sample_cpu_monitor(m, root.dir.path());
  EXPECT_DOUBLE_EQ(m.usage, 75.0);

  // Text that is not UTF-8 counts as unreadable.
  root.stat("cpu 1 2 3 4 5\xff\n");
  EXPECT_EQ(read_proc_stat(root.dir.path()), CpuTimes{});
  EXPECT_EQ(new_cpu_monitor("/nonexistent").cores.size(), 0u);
}

TEST(CpuMonitor, RealProcReads) {
  const CpuTimes times = read_proc_stat("/");
  EXPECT_GT(times.aggregate.total, 0u);
  EXPECT_FALSE(times.cores.empty());
  const LoadAverages load = read_loadavg("/");
  EXPECT_GE(load.load1, 0.0);
}

}  // namespace
}  // namespace quor::cpu
