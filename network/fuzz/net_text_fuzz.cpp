// Any bytes as /proc/net/route and as a counter file: the readers give an
// interface name or a number or nothing, never a crash, and a name they find
// is one of the route text's fields.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "network/net_stats.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto iface = quor::network::default_route_interface(text)) {
    if (iface->empty() || text.find(*iface) == std::string_view::npos) std::abort();
  }
  (void)quor::network::parse_counter(text);
  return 0;
}
