// Any bytes as a history file: loading must keep at most max_items items with
// distinct ids, and every loaded item must write back to a line that reads
// as the same item.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "clip/src/store/history.hpp"
#include "fuzz/scratch_dir.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::clip;
  static const std::filesystem::path state_dir = [] {
    std::filesystem::path dir = quor::fuzz::fresh_folder("state");
    std::filesystem::create_directories(dir / "contexts");
    return dir;
  }();
  const std::filesystem::path file = state_dir / "contexts" / "fuzz.jsonl";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  }
  ContextSettings settings;
  settings.name = "fuzz";
  settings.persist = true;
  settings.max_items = 4;
  Context context(settings);
  (void)load_history(context, state_dir.string());
  if (context.history.size() > settings.max_items) std::abort();
  std::set<std::string> ids;
  for (const Item& item : context.history) {
    if (!ids.insert(item.id).second) std::abort();
    const auto again = parse_history_line(serialize_item(item));
    if (!again || !(*again == item)) std::abort();
    (void)payload_bytes(item.targets.empty() ? TargetPayload{} : item.targets.begin()->second);
  }
  return 0;
}
