// Atom names come from other X clients as arbitrary bytes; the engine decodes
// them with every invalid sequence replaced before it compares or prints them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "clip/src/x11clip/engine.hpp"
#include "clip/src/x11clip/xcb_util.hpp"
#include "runtime/utf8.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const std::string once = quor::utf8_lossy(in);
  // The result is valid UTF-8: decoding it again changes nothing.
  if (quor::utf8_lossy(once) != once) std::abort();
  // Only invalid bytes are replaced, each by three bytes at most per byte.
  if (once.size() > 3 * size) std::abort();
  (void)quor::clip::is_excluded_target(once);
  return 0;
}
