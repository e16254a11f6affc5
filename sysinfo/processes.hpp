#pragma once
// The process table under <root>/proc: the count, and the top processes by
// resident memory or by CPU use since the previous CPU-mode refresh. A
// process that vanishes while it is read, or whose files are malformed, is
// skipped; names are taken as the kernel gives them (blanks, ')' and bytes
// that are not UTF-8 included; the latter become U+FFFD).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sysinfo/facts.hpp"

namespace quor::sysinfo {

// "0B", "1023B", "1.5K", "512K", "10.0K", "3.2G": one decimal below 10 units.
std::string format_bytes(std::uint64_t bytes);

// The decimal entries of <root>/proc in directory order; empty when it
// cannot be opened.
std::vector<std::uint32_t> list_pids(const std::filesystem::path& root);

// <root>/proc/<pid>/comm, trimmed; absent when unreadable or blank.
std::optional<std::string> read_comm(const std::filesystem::path& root, std::uint32_t pid);

// The sum of the numbers on the "cpu " line of /proc/stat (0 without one).
std::uint64_t parse_cpu_total(std::string_view stat);
// utime + stime of a /proc/<pid>/stat text: fields 11 and 12 after the
// last ')' (at least 13 fields needed).
std::optional<std::uint64_t> parse_process_ticks(std::string_view stat);
// The resident pages of a /proc/<pid>/statm text (its second field).
std::optional<std::uint64_t> parse_statm_resident(std::string_view statm);

// process_total, then `top` by the configured ranking (prev_ticks and
// prev_cpu_total move only in CPU mode).
void refresh_processes(SystemFacts& facts, const SysInfoConfig& config,
                       const std::filesystem::path& root);

}  // namespace quor::sysinfo
