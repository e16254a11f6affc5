// Any bytes as /proc/uptime, /proc/meminfo, /proc/stat and a process's stat
// and statm: the parsers never fail, used memory never passes the total,
// and the byte and uptime texts take whatever they give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "sysinfo/facts.hpp"
#include "sysinfo/info_popup.hpp"
#include "sysinfo/processes.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::sysinfo;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::uint64_t uptime = parse_uptime(text);
  (void)format_uptime_long(uptime);
  const MemInfo mem = parse_meminfo(text);
  if (mem.used > mem.total || mem.swap_used > mem.swap_total) std::abort();
  (void)usage_text(mem.used, mem.total);
  (void)format_bytes(parse_cpu_total(text));
  if (auto ticks = parse_process_ticks(text)) (void)format_bytes(*ticks);
  if (auto pages = parse_statm_resident(text)) (void)format_bytes(*pages);
  return 0;
}
