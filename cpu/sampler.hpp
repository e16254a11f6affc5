#pragma once
// quorCPU's data: the kernel's cumulative processor times from /proc/stat
// and the load averages from /proc/loadavg, and the usage percentages that
// two successive readings give, for the whole machine and for every core.
// Everything takes the root directory ("/" in the program, a fixture tree in
// the tests). Nothing fails: a file that cannot be read gives zeros.
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

namespace quor::cpu {

// Idle (idle + iowait) and total jiffies of one "cpu" line.
struct CpuPair {
  std::uint64_t idle = 0;
  std::uint64_t total = 0;
  friend bool operator==(const CpuPair&, const CpuPair&) = default;
};

// One "cpuN" line: the core's number N and its times.
struct CoreTimes {
  std::uint32_t number = 0;
  CpuPair times;
  friend bool operator==(const CoreTimes&, const CoreTimes&) = default;
};

// One reading of /proc/stat.
struct CpuTimes {
  CpuPair aggregate;             // the "cpu" line; zeros without one
  std::vector<CoreTimes> cores;  // the "cpuN" lines, in file order
  friend bool operator==(const CpuTimes&, const CpuTimes&) = default;
};

struct LoadAverages {
  double load1 = 0;
  double load5 = 0;
  double load15 = 0;
  friend bool operator==(const LoadAverages&, const LoadAverages&) = default;
};

struct CoreUsage {
  std::uint64_t prev_idle = 0;
  std::uint64_t prev_total = 0;
  double usage = 0;          // percent
  std::uint32_t number = 0;  // N of its "cpuN" line
};

// The state kept between samples. Usages are not clamped here; the face
// rounds and clamps what it shows.
struct CpuMonitor {
  // One entry per core ever seen, in the order of their numbers, matched to
  // a reading by the number: a core taken offline drops out of /proc/stat
  // and the later lines move up, so their position says nothing. Added,
  // never removed (an offline core keeps its last usage).
  std::vector<CoreUsage> cores;
  std::uint64_t prev_idle = 0;
  std::uint64_t prev_total = 0;
  double usage = 0;  // percent; 0 until a sample shows a grown total
  LoadAverages load;
};

// /proc/stat as text: the line named "cpu" and the lines named "cpuN" (N in
// decimal digits; no leading blanks) with at least four numbers after the
// name; fields that are not unsigned numbers are dropped; sums wrap at 2^64.
CpuTimes parse_proc_stat(std::string_view text);
// The first three fields of /proc/loadavg; a missing field, one that is not
// a number, "nan" and "inf" give 0.
LoadAverages parse_loadavg(std::string_view text);

// <root>/proc/stat and <root>/proc/loadavg; unreadable or not UTF-8 gives
// zeros and no cores.
CpuTimes read_proc_stat(const std::filesystem::path& root);
LoadAverages read_loadavg(const std::filesystem::path& root);

// The first reading only primes the previous counters: every usage is 0
// until the first sample.
CpuMonitor new_cpu_monitor(const std::filesystem::path& root);
void sample_cpu_monitor(CpuMonitor& monitor, const std::filesystem::path& root);
// A sample that starts afresh, as at start-up (after an interval the
// machine spent partly suspended, whose usage would mix the time before the
// sleep with the time after it): the reading becomes the base and every
// usage 0; the cores seen stay, the load averages are read.
void restart_cpu_monitor(CpuMonitor& monitor, const std::filesystem::path& root);
// The counting step alone, over a reading already taken.
void apply_cpu_times(CpuMonitor& monitor, const CpuTimes& times);

}  // namespace quor::cpu
