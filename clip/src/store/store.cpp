/*
 * Builds the store from the configuration, fills it from disk and takes new clipboard captures
 * into the active context. A capture goes through two steps: prepare_capture encodes the received
 * bytes and works out mime, size and preview without touching a Store, then commit_capture puts
 * the result into the history through add_item and hands back what there is to report. add_item
 * keeps each history newest first and saves the new head, so the memory is changed before the file
 * and stays changed when saving fails. build_store comes before load_store, which reads the
 * histories and the active context.
 */
#include "clip/src/store/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "clip/src/store/history.hpp"
#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

constexpr std::string_view kUtf8Plain = "text/plain;charset=utf-8";

// A bijection on 32 bits (Wellons' lowbias32), so distinct counters give
// distinct ids.
std::uint32_t mix32(std::uint32_t x) {
  // Each step can be undone: xor with a right shift is reversible, and so is multiplying by an odd
  // number modulo 2^32. An even multiplier would map different counters to the same id.
  x ^= x >> 16;
  x *= 0x7feb352dU;
  x ^= x >> 15;
  x *= 0x846ca68bU;
  x ^= x >> 16;
  return x;
}

std::optional<std::uint32_t> read_random(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::array<unsigned char, 4> bytes{};
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so it goes on until four are there. End of file
  // or an error before that gives no value, and the caller falls back.
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (got < bytes.size()) return std::nullopt;
  return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
         std::uint32_t{bytes[2]} << 8 | bytes[3];
}

bool has_id(const Context& context, std::string_view id) {
  return std::any_of(context.history.begin(), context.history.end(),
                     [&](const Item& item) { return item.id == id; });
}

std::string new_item_id(const Context& context, const IdSource& ids) {
  std::string id = format_item_id(ids());
  if (!has_id(context, id)) return id;
  // Rare: index the ids once, draw a few more, then walk on from the last
  // draw. The history is finite, so this always ends.
  std::unordered_set<std::string_view> taken;
  // The views point into the history's own ids, so the history must not change while the set is in
  // use.
  for (const Item& item : context.history) taken.insert(item.id);
  std::uint32_t value = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    value = ids();
    id = format_item_id(value);
    if (!taken.contains(id)) return id;
  }
  // The value wraps from 0xffffffff to 0, so the walk can reach every id.
  do {
    id = format_item_id(++value);
  } while (taken.contains(id));
  return id;
}

std::uint64_t total_size(const Targets& targets) {
  std::uint64_t total = 0;
  for (const auto& [name, payload] : targets) total += payload_size(payload);
  return total;
}

void apply_size_limit(Targets& targets, std::uint64_t max_item_bytes) {
  std::uint64_t total = total_size(targets);
  if (total <= max_item_bytes) return;
  // Binary payloads are dropped in name order, and just until the total fits. With a limit of 100,
  // a text of 40 and Binary payloads of 90 and then 30, dropping the 90 leaves 70, so the 30
  // stays.
  for (auto it = targets.begin(); it != targets.end() && total > max_item_bytes;) {
    if (it->second.is_text()) {
      ++it;
      continue;
    }
    total -= payload_size(it->second);
    it = targets.erase(it);
  }
  // Past this line no Binary payload is left, so the cut below cannot damage base64 text.
  if (total <= max_item_bytes) return;
  for (auto& [name, payload] : targets)
    payload.data.resize(utf8_prefix_length(payload.data, max_item_bytes));
}

// The text that deduplication compares: the UTF-8 plain target, else
// UTF8_STRING; none when the chosen one is base64.
std::optional<std::string_view> dedup_text(const Targets& targets) {
  auto it = targets.find(kUtf8Plain);
  if (it == targets.end()) it = targets.find("UTF8_STRING");
  if (it == targets.end() || !it->second.is_text()) return std::nullopt;
  return it->second.data;
}

void save_newest(Context& context) {
  if (!context.settings.persist) return;
  auto saved = save_head(context);
  // The message is set only when saving starts to fail, not again for each item while it keeps
  // failing. A successful save clears save_failing, so a later failure is reported anew.
  if (!saved && !context.save_failing)
    context.save_error = fmt::format("cannot save to history: {}", saved.error().message);
  context.save_failing = !saved;
}

bool is_image_mime(std::string_view mime) {
  return mime.size() >= 6 && mime.starts_with("image/");
}

}  // namespace

IdSource system_id_source(std::string random_path) {
  struct Fallback {
    std::uint32_t seed;
    std::atomic<std::uint32_t> counter{0};
  };
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // Shared, so that copies of the returned function draw from one counter; with a counter each
  // they would repeat one another's ids.
  auto fallback = std::make_shared<Fallback>();
  fallback->seed =
      static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::seconds>(now).count()) ^
      static_cast<std::uint32_t>(::getpid()) << 16 ^
      static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
  // The random source is tried on each call, so the fallback serves just the calls where it fails
  // and the counter advances only then.
  return [path = std::move(random_path), fallback]() -> std::uint32_t {
    if (auto bytes = read_random(path)) return *bytes;
    return mix32(fallback->seed + fallback->counter.fetch_add(1));
  };
}

std::string format_item_id(std::uint32_t bytes) {
  return fmt::format("{:08x}", bytes);
}

// The pointer refers to an element of contexts and must not be kept while contexts are added or
// removed.
Context* Store::find_context(std::string_view name) {
  for (Context& c : contexts)
    if (c.settings.name == name) return &c;
  return nullptr;
}

const Context* Store::find_context(std::string_view name) const {
  for (const Context& c : contexts)
    if (c.settings.name == name) return &c;
  return nullptr;
}

// The histories start empty and no file is touched here.
Store build_store(const DaemonConfig& config, std::string state_dir, IdSource ids) {
  Store store;
  store.contexts.reserve(config.contexts.size());
  for (const ContextSettings& settings : config.contexts) store.contexts.emplace_back(settings);
  store.state_dir = std::move(state_dir);
  store.max_item_bytes = config.max_item_bytes;
  store.next_id = std::move(ids);
  return store;
}

std::vector<std::string> load_store(Store& store) {
  std::vector<std::string> unsaved;
  for (Context& context : store.contexts) {
    // One failing context does not stop the others. load_history fails before it sets
    // history_path, so later saves for that context do nothing and report success; this message is
    // where the loss shows.
    if (auto loaded = load_history(context, store.state_dir); !loaded)
      unsaved.push_back(fmt::format("context '{}' will not be saved: {}", context.settings.name,
                                    loaded.error().message));
  }
  store.active = read_state_file(store.state_dir, store.contexts);
  return unsaved;
}

std::string add_item(Context& context, Targets targets, std::string mime,
                     std::uint64_t max_item_bytes, std::uint64_t now, const IdSource& ids) {
  // The limit is applied before the comparison because stored texts have been through it too: a
  // long text copied twice still matches its shortened copy.
  apply_size_limit(targets, max_item_bytes);

  auto& history = context.history;
  if (context.settings.dedup) {
    if (const auto text = dedup_text(targets)) {
      // The stored side is looked up with item_text, which accepts more target names, so an item
      // holding its text only as STRING can match as well. The newest match wins.
      const auto same = std::find_if(history.begin(), history.end(), [&](const Item& item) {
        const auto stored = item_text(item);
        return stored && *stored == *text;
      });
      if (same != history.end()) {
        // Moved out first, since erase invalidates the iterator. The item keeps its id but takes
        // the new time, mime and targets.
        Item moved = std::move(*same);
        history.erase(same);
        moved.ts = now;
        moved.mime = std::move(mime);
        moved.targets = std::move(targets);
        new_version(moved);
        history.push_front(std::move(moved));
        // Appending leaves two lines with this id in the file; loading keeps the later one.
        save_newest(context);
        return history.front().id;
      }
    }
  }

  Item item{new_item_id(context, ids), now, std::move(mime), std::move(targets)};
  new_version(item);
  history.push_front(std::move(item));
  while (history.size() > context.settings.max_items) history.pop_back();
  // Saving comes last because save_head writes the front item, and a full rewrite should not
  // include the items just pushed out.
  save_newest(context);
  return history.front().id;
}

std::optional<std::string_view> item_text(const Item& item) {
  static constexpr std::string_view kOrder[] = {kUtf8Plain, "UTF8_STRING", "text/plain", "STRING",
                                                "TEXT"};
  // A preferred target that is Binary is passed over for the next name, whereas dedup_text gives
  // up in that case. The returned view points into the item and lasts no longer than its data.
  for (const std::string_view name : kOrder) {
    const auto it = item.targets.find(name);
    if (it != item.targets.end() && it->second.is_text()) return it->second.data;
  }
  for (const auto& [name, payload] : item.targets)
    if (payload.is_text()) return payload.data;
  return std::nullopt;
}

std::uint64_t item_size(const Item& item) {
  return total_size(item.targets);
}

void new_version(Item& item) {
  static std::atomic<std::uint64_t> last{0};
  // Incremented before use, so the first version is 1 and 0 stays free for items without one. The
  // atomic keeps numbers distinct across threads.
  item.version = ++last;
}

std::string item_preview(std::string_view mime, std::optional<std::string_view> text) {
  constexpr std::size_t kPreviewChars = 80;
  // Tab, line feed and carriage return are white space themselves, so
  // trimming before folding them gives the same text; and only the start of
  // the text is copied, so a list of large items costs what one of small
  // items does.
  const std::string_view trimmed = text ? trim_space(*text) : std::string_view();
  if (!trimmed.empty()) {
    std::size_t pos = 0;
    std::size_t chars = 0;
    std::size_t cut = trimmed.size();
    bool longer = false;
    while (pos < trimmed.size()) {
      // Remembers where the 80th character starts, in case there turn out to be more than 80. A
      // text of exactly 80 is kept whole; one of 81 is cut to 79 plus the ellipsis, again 80.
      if (chars == kPreviewChars - 1) cut = pos;
      if (static_cast<unsigned char>(trimmed[pos]) < 0x80) {
        ++pos;  // most previews are ASCII; no decoding needed
      } else {
        std::size_t next = pos;  // keeps `pos` out of memory in the ASCII path
        next_code_point(trimmed, next);
        pos = next;
      }
      if (++chars > kPreviewChars) {
        longer = true;
        break;
      }
    }
    std::string preview(longer ? trimmed.substr(0, cut) : trimmed);
    // Replaced one for one, not collapsed: "a\r\nb" shows two spaces.
    std::replace_if(
        preview.begin(), preview.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; },
        ' ');
    if (longer) preview += "\u2026";
    return preview;
  }
  // Also reached for a text of nothing but white space. An image/png capture reads "[image
  // image/png]".
  return fmt::format("[{} {}]", is_image_mime(mime) ? "image" : "binary", mime);
}

std::string choose_mime(const TargetData& received) {
  // An image outranks any text offered with it; among several, the first in byte order wins, so
  // image/bmp comes before image/png.
  for (const auto& [name, bytes] : received)
    if (is_image_mime(name)) return name;
  // The answer is a category and need not be a received target: a capture with only
  // x-special/gnome-copied-files still gives text/uri-list.
  if (received.contains("x-special/gnome-copied-files") ||
      received.contains("x-special/nautilus-clipboard") || received.contains("text/uri-list"))
    return "text/uri-list";
  if (received.contains("text/html")) return "text/html";
  if (received.contains(kUtf8Plain) || received.contains("UTF8_STRING") ||
      received.contains("text/plain"))
    return std::string(kUtf8Plain);
  return received.empty() ? std::string() : received.begin()->first;
}

Targets encode_targets(const TargetData& received) {
  Targets targets;
  for (const auto& [name, bytes] : received) {
    // A zero byte is valid UTF-8, so it needs its own test: "a\0b" is stored as Binary.
    const bool text = bytes.find('\0') == std::string::npos && is_valid_utf8(bytes);
    targets.emplace(
        name, text ? TargetPayload::text(bytes) : TargetPayload::binary(base64_encode(bytes)));
  }
  return targets;
}

std::optional<PreparedCapture> prepare_capture(const TargetData& received) {
  if (received.empty()) return std::nullopt;
  PreparedCapture capture;
  capture.targets = encode_targets(received);
  capture.mime = choose_mime(received);
  // Raw bytes as received, counted before add_item applies the size limit, so the reported size
  // can exceed what is stored.
  for (const auto& [name, bytes] : received) capture.size += bytes.size();
  capture.target_count = received.size();

  std::optional<std::string_view> text;
  auto it = capture.targets.find(kUtf8Plain);
  if (it == capture.targets.end()) it = capture.targets.find("UTF8_STRING");
  if (it != capture.targets.end() && it->second.is_text()) text = it->second.data;
  capture.preview = item_preview(capture.mime, text);
  return capture;
}

CommitResult commit_capture(Store& store, PreparedCapture capture, std::uint64_t now) {
  Context& context = store.active_context();
  CommitResult result;
  result.context = context.settings.name;
  result.id = add_item(context, std::move(capture.targets), std::move(capture.mime),
                       store.max_item_bytes, now, store.next_id);
  result.preview = std::move(capture.preview);
  result.size = capture.size;
  result.target_count = capture.target_count;
  // Taken out of the context, so a save failure is handed to one commit only.
  result.save_error = std::exchange(context.save_error, std::nullopt);
  return result;
}

std::string capture_message(const CommitResult& result) {
  return fmt::format("quorClip: captured {} target(s), {}B total into '{}' as {}",
                     result.target_count, result.size, result.context, result.id);
}

std::optional<TargetData> head_data(const Context& context) {
  // An item can lack targets, for example when loaded from a three-element array line; there is
  // nothing to serve then.
  if (context.history.empty() || context.history.front().targets.empty()) return std::nullopt;
  return item_data(context.history.front());
}

std::uint64_t unix_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  // A clock before the epoch gives 0; cast directly, it would become a huge time that no ttl
  // cutoff reaches.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

}  // namespace quor::clip
