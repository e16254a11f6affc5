// Replies and event lines come from the daemon, but a client must survive any
// bytes on its socket: both readers give a value or an error, and a decoded
// reply survives a trip through the daemon's writer unchanged. A line both
// readers take as a reply reads the same in both: where the one-shot reader
// accepts it, no key is repeated, so the stream's last-value rule changes
// nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "clip/src/protocol/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const auto response = quor::clip::parse_response(line);
  if (response) {
    auto again = quor::clip::parse_response(quor::clip::serialize_response(*response));
    if (!again || !(*again == *response)) std::abort();
  }
  if (auto server_line = quor::clip::parse_server_line(line)) {
    if (const auto* reply = std::get_if<quor::clip::Response>(&*server_line))
      if (response && !(*response == *reply)) std::abort();
    if (const auto* event = std::get_if<quor::clip::Event>(&*server_line)) {
      auto again = quor::clip::parse_server_line(quor::clip::serialize_event(*event));
      if (!again || !(std::get<quor::clip::Event>(*again) == *event)) std::abort();
    }
  }
  return 0;
}
