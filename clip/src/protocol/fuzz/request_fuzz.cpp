// The daemon reads request lines from any local client: whatever the bytes,
// the reader gives a request or an error, and what it accepts survives a
// trip through the client's encoder unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clip/src/json/json.hpp"
#include "clip/src/protocol/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  auto request = quor::clip::parse_request(line);
  if (!request) return 0;
  auto again = quor::clip::parse_request(quor::clip::encode_request(*request));
  if (!again || !(*again == *request)) std::abort();
  return 0;
}
