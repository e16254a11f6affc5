/*
 * Fills a SystemFacts record from files under a root directory, statvfs and the environment.
 * new_system_facts builds the record once with the names that stay fixed; refresh_facts then
 * overwrites the changing figures in that same record on each call. Text is read whole and handed
 * to parsers that touch no files, and arithmetic that could wrap saturates or stops at 0. Failures
 * end as defaults, so callers get no error to handle.
 */
#include "sysinfo/facts.hpp"

#include <sys/statvfs.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "runtime/files.hpp"
#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"
#include "sysinfo/processes.hpp"

namespace quor::sysinfo {

namespace {

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// The builtin reports overflow instead of wrapping, so a huge product becomes the largest value
// and not a small, believable one.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? kMax : out;
}

std::optional<std::string> env_text(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

// The first field of the text, split at ASCII white space.
std::string_view first_field(std::string_view text) {
  constexpr std::string_view kBlanks = " \t\n\r\v\f";
  const auto begin = text.find_first_not_of(kBlanks);
  // Blank text gives a view with a null data pointer; parse_meminfo must skip it before doing
  // pointer arithmetic on the key.
  if (begin == std::string_view::npos) return {};
  const auto end = text.find_first_of(kBlanks, begin);
  return text.substr(begin, end == std::string_view::npos ? end : end - begin);
}

}  // namespace

DesktopEnv DesktopEnv::from_process() {
  return {env_text("XDG_CURRENT_DESKTOP"), env_text("DESKTOP_SESSION")};
}

std::string desktop_name(const DesktopEnv& env) {
  // The order is the priority: a blank first variable falls through to the second just as an unset
  // one does.
  for (const auto* value : {&env.xdg_current_desktop, &env.desktop_session}) {
    if (!*value) continue;
    const std::string_view trimmed = trim_space(**value);
    if (trimmed.empty()) continue;
    // A list such as "ubuntu:GNOME" gives "ubuntu"; without a colon find returns npos and the
    // whole text stays.
    return std::string(trimmed.substr(0, trimmed.find(':')));
  }
  return "\u2014";
}

std::optional<std::string> read_first_line(const std::filesystem::path& path) {
  auto text = read_file(path);
  // The whole file is checked, so a bad byte on a later line also makes the first line absent.
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  std::string_view line = *text;
  line = line.substr(0, line.find('\n'));
  if (line.ends_with('\r')) line.remove_suffix(1);
  return std::string(trim_space(line));
}

std::uint64_t parse_uptime(std::string_view text) {
  const std::string_view field = first_field(text);
  double seconds = 0;
  // The number must fill the whole field: "12345.67 54321.00" gives 12345, while "12x" counts as
  // 0.
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), seconds);
  if (field.empty() || ec != std::errc() || end != field.data() + field.size()) {
    // Past the range of a double: a number all the same, as large as any.
    if (ec == std::errc::result_out_of_range && end == field.data() + field.size())
      return field.starts_with('-') ? 0 : kMax;
    return 0;
  }
  // Written as a negation so that NaN, which from_chars accepts, also ends up as 0.
  if (!(seconds > 0)) return 0;
  // This is 2^64, the first value that does not fit; the cast below would be undefined from here
  // on, infinity included.
  if (seconds >= 18446744073709551616.0) return kMax;
  return static_cast<std::uint64_t>(seconds);
}

MemInfo parse_meminfo(std::string_view text) {
  std::uint64_t total = 0, available = 0, free = 0, buffers = 0, cached = 0, swap_total = 0,
                swap_free = 0;
  bool has_available = false;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    const std::string_view key = first_field(line);
    if (key.empty()) continue;
    // The key is a view into the line, so the pointer difference is its offset and the rest starts
    // right after it. Of "MemTotal:  8000 kB" that leaves the number as the next field, and the
    // unit is ignored.
    const std::string_view rest = line.substr(key.data() - line.data() + key.size());
    const std::uint64_t value = parse_unsigned(first_field(rest)).value_or(0);
    if (key == "MemTotal:") {
      total = value;
    } else if (key == "MemAvailable:") {
      available = value;
      has_available = true;
    } else if (key == "MemFree:") {
      free = value;
    } else if (key == "Buffers:") {
      buffers = value;
    } else if (key == "Cached:") {
      cached = value;
    } else if (key == "SwapTotal:") {
      swap_total = value;
    } else if (key == "SwapFree:") {
      swap_free = value;
    }
  }
  // Decided by the key having been seen, not by its value, so a reported 0 is kept. Otherwise free
  // 1000, buffers 200 and cached 3000 make 4200 available, and a total of 8000 gives 3800 used.
  if (!has_available) {
    available = free;
    for (const std::uint64_t part : {buffers, cached})
      available = part > kMax - available ? kMax : available + part;
  }
  return {total, total > available ? total - available : 0, swap_total,
          swap_total > swap_free ? swap_total - swap_free : 0};
}

DiskUsage disk_usage(const std::string& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return {};
  // A file system without blocks has no meaningful percentage, so it is reported like a failed
  // call.
  if (st.f_frsize == 0 || st.f_blocks == 0) return {};
  // Block counts are in units of f_frsize: 1000 blocks of 4096 bytes with 250 free give 4096000
  // total and 3072000 used.
  const std::uint64_t total = saturating_mul(st.f_blocks, st.f_frsize);
  const std::uint64_t free = saturating_mul(st.f_bfree, st.f_frsize);
  return {true, total > free ? total - free : 0, total};
}

SystemFacts new_system_facts(const std::filesystem::path& root, const DesktopEnv& env) {
  SystemFacts facts;
  // The paths are relative on purpose: appending one with a leading slash would discard the root
  // and read the real system.
  facts.hostname = read_first_line(root / "proc/sys/kernel/hostname").value_or("?");
  facts.kernel = read_first_line(root / "proc/sys/kernel/osrelease").value_or("?");
  facts.desktop = desktop_name(env);
  return facts;
}

namespace {

std::vector<DiskEntry> measure(const std::vector<std::string>& paths) {
  std::vector<DiskEntry> out;
  out.reserve(paths.size());
  for (const auto& path : paths) out.push_back({path, disk_usage(path)});
  return out;
}

}  // namespace

void refresh_facts(SystemFacts& facts, const SysInfoConfig& config,
                   const std::filesystem::path& root, ProcessTable table) {
  const auto uptime = read_file(root / "proc/uptime");
  // An unreadable file resets its figures to 0 here and below; the previous refresh's values are
  // not kept.
  facts.uptime_secs = uptime ? parse_uptime(*uptime) : 0;
  const auto meminfo = read_file(root / "proc/meminfo");
  const MemInfo mem = meminfo ? parse_meminfo(*meminfo) : MemInfo{};
  facts.mem_total_kib = mem.total;
  facts.mem_used_kib = mem.used;
  facts.swap_total_kib = mem.swap_total;
  facts.swap_used_kib = mem.swap_used;
  // Built anew in the order of the settings, because the tile pairs labels and measurements by
  // index.
  facts.tile_disks = measure(config.tile_disk);
  facts.popup_disks = measure(config.popup_disks);
  if (table == ProcessTable::walk) refresh_processes(facts, config, root);
}

}  // namespace quor::sysinfo
