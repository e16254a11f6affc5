#pragma once
// What quorSystemInfo knows about the machine: uptime, memory and swap, the
// use of the configured mounts, host, kernel, desktop and window manager,
// and the process count with the top processes (processes.hpp). Pure
// readers over a root directory ("/" in the program, a fixture tree in the
// tests); nothing here fails or prints: what cannot be read leaves a
// default in the record.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sysinfo/settings.hpp"

namespace quor::sysinfo {

struct DiskUsage {
  bool valid = false;  // false: the numbers mean nothing
  std::uint64_t used = 0;
  std::uint64_t total = 0;
  friend bool operator==(const DiskUsage&, const DiskUsage&) = default;
};

struct DiskEntry {
  std::string path;  // as configured
  DiskUsage usage;
};

struct TopProcess {
  std::string name;   // comm, valid UTF-8
  std::string value;  // "12M" or "1.5%"
  friend bool operator==(const TopProcess&, const TopProcess&) = default;
};

struct SystemFacts {
  std::vector<DiskEntry> tile_disks;   // one per `tile_disk` path, in order
  std::vector<DiskEntry> popup_disks;  // one per `popup_disks` path
  std::vector<TopProcess> top;         // ranked
  // Fixed at start-up; the window manager's name once one answers.
  std::string hostname;
  std::string kernel;
  std::string wm_name = "Unknown";
  std::string desktop;
  std::uint64_t uptime_secs = 0;
  std::uint64_t mem_total_kib = 0;
  std::uint64_t mem_used_kib = 0;  // never above the total
  std::uint64_t swap_total_kib = 0;
  std::uint64_t swap_used_kib = 0;  // never above the total
  std::uint64_t process_total = 0;
  // What the last refresh in CPU mode saw.
  std::unordered_map<std::uint32_t, std::uint64_t> prev_ticks;
  std::uint64_t prev_cpu_total = 0;
};

// The two desktop variables; unset or not valid UTF-8 is absent.
struct DesktopEnv {
  std::optional<std::string> xdg_current_desktop;
  std::optional<std::string> desktop_session;
  static DesktopEnv from_process();
};

// XDG_CURRENT_DESKTOP, else DESKTOP_SESSION (each only when not blank),
// trimmed and cut at its first ':'; "—" when neither is usable.
std::string desktop_name(const DesktopEnv& env);

// The first line of a UTF-8 file ('\n' ends it, a '\r' before it goes),
// trimmed; absent when unreadable or not UTF-8.
std::optional<std::string> read_first_line(const std::filesystem::path& path);

// Whole seconds of /proc/uptime's first field: fraction dropped, negative or
// not a number 0, past 64 bits the largest value.
std::uint64_t parse_uptime(std::string_view text);

// The /proc/meminfo figures, in KiB.
struct MemInfo {
  std::uint64_t total = 0;
  std::uint64_t used = 0;
  std::uint64_t swap_total = 0;
  std::uint64_t swap_used = 0;
  friend bool operator==(const MemInfo&, const MemInfo&) = default;
};
// Used memory is MemTotal - MemAvailable; a kernel without MemAvailable
// gets MemFree + Buffers + Cached as the available memory. Missing keys
// and numbers count 0; the differences stop at 0.
MemInfo parse_meminfo(std::string_view text);

// statvfs of the path: used counts the blocks reserved for root (f_bfree);
// invalid on failure or an empty file system. Products saturate.
DiskUsage disk_usage(const std::string& path);

// Host name and kernel from <root>/proc/sys/kernel ("?" when unreadable),
// the desktop from `env`, "Unknown" as the window manager, zeros.
SystemFacts new_system_facts(const std::filesystem::path& root, const DesktopEnv& env);

// Whether a refresh walks the process table: only the popup shows it, and
// walking every process is by far the dearest part of a refresh.
enum class ProcessTable { walk, skip };

// Uptime, memory, both disk lists (rebuilt from the settings), and with
// `table` walk the process count and the top processes (skip leaves them
// as they were).
void refresh_facts(SystemFacts& facts, const SysInfoConfig& config,
                   const std::filesystem::path& root, ProcessTable table = ProcessTable::walk);

}  // namespace quor::sysinfo
