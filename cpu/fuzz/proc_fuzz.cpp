// Any bytes as /proc/stat and as /proc/loadavg: the parsers never fail, and
// a reading of any shape counts against the previous one.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "cpu/sampler.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const quor::cpu::CpuTimes times = quor::cpu::parse_proc_stat(text);
  quor::cpu::CpuMonitor monitor;
  quor::cpu::apply_cpu_times(monitor, times);
  quor::cpu::apply_cpu_times(monitor, quor::cpu::parse_proc_stat(text.substr(size / 2)));
  monitor.load = quor::cpu::parse_loadavg(text);
  return 0;
}
