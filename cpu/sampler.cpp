/*
 * Turns the text of /proc/stat and /proc/loadavg into usage percentages and load averages. A
 * reading is first parsed into idle and total counters, and each pair is then compared with the
 * pair kept in CpuMonitor from the reading before. The machine's own line and the core lines go
 * through the same counting step, which also makes the new pair the next base. A percentage needs
 * two readings, so a monitor comes from new_cpu_monitor before it is sampled.
 */
#include "cpu/sampler.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"

namespace quor::cpu {

namespace {

// One "cpu" line: its pair, or nothing when it has too few numbers.
std::optional<CpuPair> parse_cpu_line(std::string_view line) {
  std::size_t fields = 0;
  std::uint64_t numbers[5] = {};
  std::size_t kept = 0;
  std::uint64_t total = 0;
  for_each_field(line, [&](std::string_view f) {
    // The name counts as a field but not as a number.
    if (fields++ == 0) return true;
    if (auto n = parse_unsigned(f)) {
      // Only the first five numbers are stored, but kept and total go on over the rest of the
      // line.
      if (kept < 5) numbers[kept] = *n;
      ++kept;
      total += *n;  // wraps at 2^64, as the counters do
    }
    return true;
  });
  if (fields <= 4 || kept < 4) return std::nullopt;
  // "cpu 10 0 5 80 5" gives idle 80 + 5 = 85 and total 100. With just four numbers the fifth slot
  // is still 0.
  return CpuPair{numbers[3] + numbers[4], total};
}

// The usage over one interval: only when the total grew; an idle time that
// went down counts as no idle time.
void count(std::uint64_t& prev_idle, std::uint64_t& prev_total, double& usage, CpuPair now) {
  // From idle 80, total 100 to idle 110, total 150: 30 of 50 were idle, so usage is 40. The strict
  // test also rules out a division by zero and a wrapped difference; otherwise the old usage
  // stands.
  if (now.total > prev_total) {
    const auto d_total = static_cast<double>(now.total - prev_total);
    const auto d_idle = now.idle >= prev_idle ? static_cast<double>(now.idle - prev_idle) : 0.0;
    usage = (1.0 - d_idle / d_total) * 100.0;
  }
  // The base moves even when the total did not grow, so after a drop the next interval is measured
  // from the lower counters.
  prev_idle = now.idle;
  prev_total = now.total;
}

// N of a "cpuN" name: decimal digits only, within 32 bits.
std::optional<std::uint32_t> core_number(std::string_view name) {
  // The caller has checked that the name starts with "cpu"; substr would throw on a shorter one.
  const std::string_view digits = name.substr(3);
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const auto n = parse_unsigned(digits);
  // Rejected rather than cut down: 4294967296 would become 0 and be taken for core 0.
  if (!n || *n > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return static_cast<std::uint32_t>(*n);
}

// Counts a core's reading against its entry, matched by number; a core not
// seen before gets an entry in number order with usage 0 and the reading as
// its base.
void apply_core(CpuMonitor& monitor, const CoreTimes& core) {
  // One search gives both the match and the place to insert, which relies on the vector staying
  // sorted: with cores 0, 1 and 3, number 2 lands before 3.
  const auto at = std::ranges::lower_bound(monitor.cores, core.number, {}, &CoreUsage::number);
  if (at != monitor.cores.end() && at->number == core.number) {
    count(at->prev_idle, at->prev_total, at->usage, core.times);
  } else {
    monitor.cores.insert(at, {core.times.idle, core.times.total, 0.0, core.number});
  }
}

std::optional<std::string> read_text(const std::filesystem::path& path) {
  auto text = read_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return std::move(*text);
}

}  // namespace

CpuTimes parse_proc_stat(std::string_view text) {
  CpuTimes times;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Handles CRLF endings; a last line without a newline keeps its '\r'.
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() < 3 || !line.starts_with("cpu")) continue;
    const auto pair = parse_cpu_line(line);
    if (!pair) continue;
    const std::string_view name = line.substr(0, line.find_first_of(" \t\n\r\v\f"));
    if (name == "cpu") {
      // If the name occurs twice, the later line wins.
      times.aggregate = *pair;
    } else if (const auto number = core_number(name)) {
      times.cores.push_back({*number, *pair});
    }
  }
  return times;
}

LoadAverages parse_loadavg(std::string_view text) {
  double values[3] = {};
  std::size_t i = 0;
  for_each_field(text, [&](std::string_view f) {
    const double v = parse_double(f).value_or(0.0);
    // The walk has to end at the third field, or i would run past the array.
    values[i++] = std::isfinite(v) ? v : 0.0;
    return i < 3;
  });
  return {values[0], values[1], values[2]};
}

CpuTimes read_proc_stat(const std::filesystem::path& root) {
  const auto text = read_text(root / "proc/stat");
  return text ? parse_proc_stat(*text) : CpuTimes{};
}

LoadAverages read_loadavg(const std::filesystem::path& root) {
  const auto text = read_text(root / "proc/loadavg");
  return text ? parse_loadavg(*text) : LoadAverages{};
}

CpuMonitor new_cpu_monitor(const std::filesystem::path& root) {
  const CpuTimes times = read_proc_stat(root);
  CpuMonitor monitor;
  monitor.prev_idle = times.aggregate.idle;
  monitor.prev_total = times.aggregate.total;
  for (const CoreTimes& core : times.cores) apply_core(monitor, core);
  monitor.load = read_loadavg(root);
  return monitor;
}

void apply_cpu_times(CpuMonitor& monitor, const CpuTimes& times) {
  count(monitor.prev_idle, monitor.prev_total, monitor.usage, times.aggregate);
  // A core missing from the reading keeps its old base too, so when it returns its usage covers
  // the whole gap.
  for (const CoreTimes& core : times.cores) apply_core(monitor, core);
}

void sample_cpu_monitor(CpuMonitor& monitor, const std::filesystem::path& root) {
  apply_cpu_times(monitor, read_proc_stat(root));
  monitor.load = read_loadavg(root);
}

void restart_cpu_monitor(CpuMonitor& monitor, const std::filesystem::path& root) {
  // Sampling comes first because it moves the bases but may also set usages, which are then
  // cleared.
  sample_cpu_monitor(monitor, root);
  monitor.usage = 0;
  for (CoreUsage& core : monitor.cores) core.usage = 0;
}

}  // namespace quor::cpu
