/*
 * Reads the process table below a given root and ranks it by resident memory or CPU ticks.
 * refresh_processes counts the pids, then one of two rankings walks them again, reads their files,
 * sorts the samples and lets keep_top turn the first ones into texts. The CPU ranking measures
 * against the ticks and machine total its last run left in SystemFacts, so successive calls need
 * the same object. The parsers work on text alone and touch no files.
 */
#include "sysinfo/processes.hpp"

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/utf8.hpp"

namespace quor::sysinfo {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// Far above any real stat, statm or comm file; a larger one is skipped
// rather than read.
constexpr std::uint64_t kProcessFileLimit = 4096;

// Compares with the room left, kMax - a, which cannot wrap, whereas a + b could wrap before it was
// tested.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return b > kMax - a ? kMax : a + b;
}

// A process that has ended and a file over the limit both come back as absent, and the rankings
// then skip that pid.
std::optional<std::string> read_process_file(const std::filesystem::path& root, std::uint32_t pid,
                                             std::string_view name) {
  auto text = read_file(root / "proc" / std::to_string(pid) / name, kProcessFileLimit);
  if (!text) return std::nullopt;
  return std::move(*text);
}

struct Sample {
  std::string name;
  double cpu = 0;  // percent of the whole machine
  std::uint64_t resident = 0;
};

std::size_t page_size() {
  const long size = ::getpagesize();
  return size < 1 ? 4096 : static_cast<std::size_t>(size);
}

// The first `count` of samples already ranked.
std::vector<TopProcess> keep_top(std::vector<Sample> samples, std::uint64_t count,
                                 const std::function<std::string(const Sample&)>& value) {
  // `count` is narrowed only once it is known to be below size(), so the cast loses nothing. Fewer
  // samples than `count` are all kept.
  if (samples.size() > count) samples.resize(static_cast<std::size_t>(count));
  std::vector<TopProcess> top;
  top.reserve(samples.size());
  // The name may already be moved out when `value` runs, so `value` must read only the numbers of
  // the sample.
  for (auto& s : samples) top.push_back({std::move(s.name), value(s)});
  return top;
}

std::vector<TopProcess> rank_by_memory(const std::filesystem::path& root, std::uint64_t count) {
  const std::uint64_t page = page_size();
  std::vector<Sample> samples;
  for (const std::uint32_t pid : list_pids(root)) {
    const auto statm = read_process_file(root, pid, "statm");
    if (!statm) continue;
    const auto pages = parse_statm_resident(*statm);
    if (!pages) continue;
    auto name = read_comm(root, pid);
    if (!name) continue;
    std::uint64_t bytes = 0;
    // An overflowing product becomes the maximum, so it ranks first instead of wrapping to a small
    // size.
    if (__builtin_mul_overflow(*pages, page, &bytes)) bytes = kMax;
    samples.push_back({std::move(*name), 0, bytes});
  }
  // Equal sizes keep the /proc order.
  std::ranges::stable_sort(
      samples, [](const Sample& a, const Sample& b) { return a.resident > b.resident; });
  return keep_top(std::move(samples), count,
                  [](const Sample& s) { return format_bytes(s.resident); });
}

std::vector<TopProcess> rank_by_cpu(SystemFacts& facts, const std::filesystem::path& root,
                                    std::uint64_t count) {
  const auto stat = read_file(root / "proc/stat");
  const std::uint64_t total = stat ? parse_cpu_total(*stat) : 0;
  std::unordered_map<std::uint32_t, std::uint64_t> ticks_now;
  struct Seen {
    std::string name;
    std::uint32_t pid;
    std::uint64_t ticks;
  };
  std::vector<Seen> seen;
  for (const std::uint32_t pid : list_pids(root)) {
    const auto text = read_process_file(root, pid, "stat");
    if (!text) continue;
    const auto ticks = parse_process_ticks(*text);
    if (!ticks) continue;
    // Stored even if the name cannot be read below, so that the next run has a starting point for
    // this pid.
    ticks_now[pid] = *ticks;
    if (auto name = read_comm(root, pid)) seen.push_back({std::move(*name), pid, *ticks});
  }
  // The total covers all processors, so a share is of the whole machine: with four of them, 400
  // ticks pass while one busy process uses 100, which gives 25.0%. A total that has not grown
  // counts as 1 to avoid dividing by zero.
  std::uint64_t elapsed = total > facts.prev_cpu_total ? total - facts.prev_cpu_total : 0;
  if (elapsed == 0) elapsed = 1;
  std::vector<Sample> samples;
  samples.reserve(seen.size());
  for (auto& s : seen) {
    // A pid without an earlier reading counts with all its ticks so far.
    std::uint64_t delta = s.ticks;
    if (!facts.prev_ticks.empty()) {
      // A pid taken over by a new process can show fewer ticks than before; that gives 0 instead
      // of an unsigned wrap.
      if (auto it = facts.prev_ticks.find(s.pid); it != facts.prev_ticks.end())
        delta = s.ticks > it->second ? s.ticks - it->second : 0;
    }
    const double use = static_cast<double>(delta) * 100.0 / static_cast<double>(elapsed);
    samples.push_back({std::move(s.name), use, 0});
  }
  std::ranges::stable_sort(samples, [](const Sample& a, const Sample& b) { return a.cpu > b.cpu; });
  // Replaced, not merged, so ended pids drop out. Ticks and total are stored together because the
  // next difference of both must cover the same span.
  facts.prev_ticks = std::move(ticks_now);
  facts.prev_cpu_total = total;
  return keep_top(std::move(samples), count,
                  [](const Sample& s) { return fmt::format("{:.1f}%", s.cpu); });
}

}  // namespace

std::string format_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{}B", bytes);
  constexpr char kUnits[] = {'K', 'M', 'G', 'T'};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Division stops at T, so larger amounts only grow in digits: 2^51 bytes give "2048T".
  while (value >= 1024.0 && unit + 1 < std::size(kUnits)) {
    value /= 1024.0;
    ++unit;
  }
  // The test comes before rounding: 10239 bytes are 9.999 and print as "10.0K", while 10240 print
  // as "10K".
  if (value < 10.0) return fmt::format("{:.1f}{}", value, kUnits[unit]);
  return fmt::format("{:.0f}{}", value, kUnits[unit]);
}

std::vector<std::uint32_t> list_pids(const std::filesystem::path& root) {
  std::vector<std::uint32_t> pids;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir((root / "proc").c_str()), ::closedir);
  if (!dir) return pids;
  while (const dirent* entry = ::readdir(dir.get())) {
    const auto n = parse_unsigned(entry->d_name);
    // A number beyond 32 bits is dropped, as the cast would turn it into some other pid.
    if (n && *n <= std::numeric_limits<std::uint32_t>::max())
      pids.push_back(static_cast<std::uint32_t>(*n));
  }
  return pids;
}

std::optional<std::string> read_comm(const std::filesystem::path& root, std::uint32_t pid) {
  const auto text = read_process_file(root, pid, "comm");
  if (!text) return std::nullopt;
  const std::string clean = utf8_lossy(*text);
  // `name` points into `clean`, so a copy is returned. Trimming also takes off the newline the
  // kernel puts at the end.
  const std::string_view name = trim_space(clean);
  if (name.empty()) return std::nullopt;
  return std::string(name);
}

std::uint64_t parse_cpu_total(std::string_view stat) {
  while (!stat.empty()) {
    const auto eol = stat.find('\n');
    const std::string_view line = stat.substr(0, eol);
    // The blank after "cpu" keeps out the lines of single processors, such as "cpu0". From "cpu
    // 10 20 30" the sum is 60; a field that is not a number adds nothing.
    if (line.starts_with("cpu ")) {
      std::uint64_t total = 0;
      for_each_field(line.substr(4), [&](std::string_view field) {
        if (auto n = parse_unsigned(field)) total = saturating_add(total, *n);
        return true;
      });
      return total;
    }
    if (eol == std::string_view::npos) break;
    stat.remove_prefix(eol + 1);
  }
  return 0;
}

std::optional<std::uint64_t> parse_process_ticks(std::string_view stat) {
  // The name stands in parentheses and may itself hold blanks and ')', as in "7 (a) b) S 1", so
  // counting starts after the last one.
  const auto close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::optional<std::uint64_t> utime, stime;
  int index = 0;
  for_each_field(stat.substr(close + 1), [&](std::string_view field) {
    if (index == 11) utime = parse_unsigned(field);
    if (index == 12) stime = parse_unsigned(field);
    // Goes on until the field at index 12 is read, which leaves `index` at 13. A shorter text
    // leaves it lower, and the check below refuses it.
    return ++index <= 12;
  });
  if (index < 13 || !utime || !stime) return std::nullopt;
  return saturating_add(*utime, *stime);
}

// Reading stops after the second field: "500 120 30" gives 120, and a text with a single field
// gives an absent result.
std::optional<std::uint64_t> parse_statm_resident(std::string_view statm) {
  std::optional<std::uint64_t> resident;
  int index = 0;
  for_each_field(statm, [&](std::string_view field) {
    if (index == 1) resident = parse_unsigned(field);
    return ++index < 2;
  });
  return resident;
}

// The count comes from its own walk of /proc, so it can differ from the number of processes ranked
// a moment later. It also includes those the ranking skips.
void refresh_processes(SystemFacts& facts, const SysInfoConfig& config,
                       const std::filesystem::path& root) {
  facts.process_total = list_pids(root).size();
  facts.top = config.process_sort == ProcessSort::cpu
                  ? rank_by_cpu(facts, root, config.process_count)
                  : rank_by_memory(root, config.process_count);
}

}  // namespace quor::sysinfo
