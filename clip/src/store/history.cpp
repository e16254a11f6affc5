#include "clip/src/store/history.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <list>
#include <unordered_map>

#include "clip/src/json/json.hpp"
#include "runtime/files.hpp"
#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

constexpr mode_t kPrivateFile = 0600;
constexpr mode_t kPrivateDir = 0700;

Error os_error(std::string_view what, std::string_view path) {
  return Error{fmt::format("{} {}: {}", what, path, std::strerror(errno))};
}

std::string history_dir(std::string_view state_dir) {
  return join_path(state_dir, "contexts");
}

std::string state_file(std::string_view state_dir) {
  return join_path(state_dir, "state.json");
}

// Opens a history file for writing without following a symbolic link and
// refuses anything but a regular file (a FIFO would block the daemon, a
// device is no place for clipboard data). It is read by the readers' rule,
// links refused the same way.
Result<UniqueFd> open_private(const std::string& path, int flags) {
  UniqueFd fd(::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, kPrivateFile));
  if (!fd) return std::unexpected(os_error("open", path));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return std::unexpected(os_error("stat", path));
  if (!S_ISREG(st.st_mode)) return fail("open {}: not a regular file", path);
  return fd;
}

Result<UniqueFd> open_for_append(const std::string& path) {
  return open_private(path, O_WRONLY | O_APPEND | O_CREAT);
}

// Creates the directory and its missing parents, each 0700 when it is made
// here; existing directories keep their mode.
Result<void> make_private_dirs(const std::string& dir) {
  return create_parent_dirs(join_path(dir, "x"), kPrivateDir);
}

std::optional<Targets> targets_from(const json::Value& value) {
  Targets targets;
  if (value.is_null()) return targets;
  if (!value.is_object()) return std::nullopt;
  for (const auto& [name, payload] : value.as_object()) {
    const json::Value* text = payload.find("text");
    const json::Value* b64 = payload.find("b64");
    if (text && text->is_string())
      targets.insert_or_assign(name, TargetPayload::text(text->as_string()));
    else if (b64 && b64->is_string())
      targets.insert_or_assign(name, TargetPayload::binary(b64->as_string()));
    else
      return std::nullopt;
  }
  return targets;
}

std::optional<Item> item_from_object(const json::Value& value) {
  const json::Value* id = value.find("id");
  const json::Value* ts = value.find("ts");
  const json::Value* mime = value.find("mime");
  if (!id || !id->is_string() || !ts || !ts->is_u64() || !mime || !mime->is_string())
    return std::nullopt;
  Item item{id->as_string(), ts->as_u64(), mime->as_string(), {}};
  if (const json::Value* targets = value.find("targets")) {
    auto read = targets_from(*targets);
    if (!read) return std::nullopt;
    item.targets = std::move(*read);
  } else if (const json::Value* body = value.find("body"); body && body->is_string()) {
    // Lines of older versions kept only the text.
    item.targets.emplace("UTF8_STRING", TargetPayload::text(body->as_string()));
    item.targets.emplace("text/plain;charset=utf-8", TargetPayload::text(body->as_string()));
  }
  return item;
}

std::optional<Item> item_from_array(const json::Value& value) {
  const auto& elements = value.as_array();
  if (elements.size() < 3 || elements.size() > 4) return std::nullopt;
  if (!elements[0].is_string() || !elements[1].is_u64() || !elements[2].is_string())
    return std::nullopt;
  Item item{elements[0].as_string(), elements[1].as_u64(), elements[2].as_string(), {}};
  if (elements.size() == 4) {
    auto read = targets_from(elements[3]);
    if (!read) return std::nullopt;
    item.targets = std::move(*read);
  }
  return item;
}

// The newest readable item per id, in file order, at most `limit` of them.
class NewestItems {
 public:
  explicit NewestItems(std::uint64_t limit) : limit_(limit) {}

  void add(Item item) {
    if (auto found = by_id_.find(item.id); found != by_id_.end()) {
      order_.erase(found->second);
      by_id_.erase(found);
    }
    order_.push_back(std::move(item));
    by_id_.emplace(order_.back().id, std::prev(order_.end()));
    if (order_.size() > limit_) {
      by_id_.erase(order_.front().id);
      order_.pop_front();
    }
  }

  std::list<Item>& items() { return order_; }

 private:
  std::uint64_t limit_;
  std::list<Item> order_;  // oldest first
  std::unordered_map<std::string, std::list<Item>::iterator> by_id_;
};

// Where the file stops being whole lines: a daemon killed in the middle of
// an append can leave the start of a line at the end.
struct Tail {
  std::uint64_t start = 0;  // offset of the bytes after the last line feed
  std::uint64_t end = 0;    // size of what was read
  bool readable = true;     // those bytes, if any, read as an item
  bool complete = false;    // read to the end, so the offsets are the file's
  std::uint64_t lines = 0;  // whole lines and a readable unterminated one
};

Tail read_lines(int fd, NewestItems& items) {
  Tail tail;
  std::string pending;
  char buffer[8192];
  const auto take_line = [&](std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!is_valid_utf8(line)) return false;
    auto item = parse_history_line(line);
    if (!item) return false;
    items.add(std::move(*item));
    return true;
  };
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) tail.complete = true;
    if (n <= 0) break;  // a read error keeps what was read before it
    std::string_view chunk(buffer, static_cast<std::size_t>(n));
    tail.end += static_cast<std::uint64_t>(n);
    for (std::size_t nl; (nl = chunk.find('\n')) != std::string_view::npos;) {
      ++tail.lines;
      if (pending.empty()) {
        take_line(chunk.substr(0, nl));
      } else {
        pending.append(chunk.substr(0, nl));
        take_line(pending);
        pending.clear();
      }
      chunk.remove_prefix(nl + 1);
    }
    pending.append(chunk);
  }
  tail.start = tail.end - pending.size();
  if (!pending.empty()) tail.readable = take_line(pending);
  if (!pending.empty() && tail.readable) ++tail.lines;
  return tail;
}

// A daemon killed in the middle of an append leaves the start of a line at
// the end of the file; the next item must not glue itself to it. A cut-off
// line is cut away (it never held an item); a readable last line without
// its line feed gets one before the next append. True when that line feed
// is still owed.
bool mend_tail(int fd, const Tail& tail) {
  if (!tail.complete || tail.start == tail.end) return false;
  if (tail.readable) return true;
  (void)::ftruncate(fd, static_cast<off_t>(tail.start));
  return false;
}

// More than twice `max_items` lines, without overflow for a huge limit.
bool overgrown(const Context& context) {
  const std::uint64_t max = context.settings.max_items;
  return context.file_lines > max && context.file_lines - max > max;
}

}  // namespace

bool is_safe_context_name(std::string_view name) {
  return !name.empty() && !name.starts_with('.') && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

void append_target_payload(std::string& out, const TargetPayload& payload) {
  out += payload.is_text() ? "{\"text\":" : "{\"b64\":";
  json::append_string(out, payload.data);
  out += '}';
}

std::string serialize_item(const Item& item) {
  std::string out;
  std::size_t estimate = 64 + item.id.size() + item.mime.size();
  for (const auto& [name, payload] : item.targets)
    estimate += 16 + name.size() + payload.data.size();
  out.reserve(estimate);
  out += "{\"id\":";
  json::append_string(out, item.id);
  out += ",\"ts\":";
  json::append_u64(out, item.ts);
  out += ",\"mime\":";
  json::append_string(out, item.mime);
  out += ",\"targets\":{";
  bool first = true;
  for (const auto& [name, payload] : item.targets) {
    if (!first) out += ',';
    first = false;
    json::append_string(out, name);
    out += ':';
    append_target_payload(out, payload);
  }
  out += "}}";
  return out;
}

std::optional<Item> parse_history_line(std::string_view line) {
  line = trim_space(line);
  if (line.empty()) return std::nullopt;
  auto value = json::parse(line);
  if (!value) return std::nullopt;
  if (value->is_object()) return item_from_object(*value);
  if (value->is_array()) return item_from_array(*value);
  return std::nullopt;
}

Result<void> append_item(Context& context, const Item& item) {
  if (!context.history_path) return {};
  if (!context.history_file) {
    // An earlier rewrite could not reopen the file; try again rather than
    // lose this item.
    auto reopened = open_for_append(*context.history_path);
    if (!reopened) return std::unexpected(reopened.error());
    context.history_file = std::move(*reopened);
  }
  // One write per line, so a crash cannot leave half a line that glues
  // itself to the next append.
  std::string line = context.unterminated ? "\n" : "";
  line += serialize_item(item);
  line += '\n';
  const int fd = context.history_file.get();
  struct stat before {};
  if (::fstat(fd, &before) != 0) return std::unexpected(os_error("stat", *context.history_path));
  if (!write_all(fd, line)) {
    const Error written = os_error("write", *context.history_path);
    // Part of a line (a full disk) would join the next append's line and
    // both would be lost at the next load.
    (void)::ftruncate(fd, before.st_size);
    context.unsaved = true;
    return std::unexpected(written);
  }
  context.unterminated = false;
  ++context.file_lines;
  return {};
}

Result<void> save_head(Context& context) {
  if (!context.history_path || context.history.empty()) return {};
  if (context.unsaved) return rewrite_history(context);
  if (auto appended = append_item(context, context.history.front()); !appended) return appended;
  if (overgrown(context)) return rewrite_history(context);
  return {};
}

Result<void> load_history(Context& context, std::string_view state_dir) {
  if (!context.settings.persist) return {};
  if (!is_safe_context_name(context.settings.name)) return fail("its name cannot be a file name");
  const std::string dir = history_dir(state_dir);
  if (auto made = make_private_dirs(dir); !made) return made;
  const std::string path = join_path(dir, context.settings.name + ".jsonl");

  NewestItems items(context.settings.max_items);
  Tail tail;
  if (auto file = open_regular_file(path, Links::kRefuse)) tail = read_lines(file->fd.get(), items);
  // Newest first, after whatever the context already holds.
  for (auto it = items.items().rbegin(); it != items.items().rend(); ++it) {
    context.history.push_back(std::move(*it));
    if (context.history.size() > context.settings.max_items)
      context.history.pop_back();
    else
      new_version(context.history.back());
  }

  auto file = open_for_append(path);
  if (!file) return std::unexpected(file.error());
  (void)::fchmod(file->get(), kPrivateFile);  // narrow a file made by an older version
  context.unterminated = mend_tail(file->get(), tail);
  context.history_file = std::move(*file);
  context.history_path = path;
  context.file_lines = tail.lines;
  // Items long pushed out (copied secrets among them) leave the file.
  if (overgrown(context)) (void)rewrite_history(context);
  return {};
}

Result<void> rewrite_history(Context& context) {
  if (!context.history_path) return {};
  std::string contents;
  for (auto it = context.history.rbegin(); it != context.history.rend(); ++it) {
    contents += serialize_item(*it);
    contents += '\n';
  }
  if (auto replaced =
          replace_file_atomically(*context.history_path, contents, {.mode = kPrivateFile});
      !replaced) {
    context.unsaved = true;
    return replaced;
  }
  // The old handle now points at the replaced file: appends through it
  // would be lost. Drop it even when the reopen fails; append_item retries.
  context.unterminated = false;
  context.unsaved = false;
  context.file_lines = context.history.size();
  context.history_file.reset();
  auto file = open_for_append(*context.history_path);
  if (!file) return std::unexpected(file.error());
  context.history_file = std::move(*file);
  return {};
}

void clear_history(Context& context) {
  context.history.clear();
  if (!context.history_path) return;
  context.history_file.reset();
  if (!open_private(*context.history_path, O_WRONLY | O_TRUNC | O_CREAT)) return;
  context.unterminated = false;
  context.unsaved = false;
  context.file_lines = 0;
  if (auto file = open_for_append(*context.history_path)) context.history_file = std::move(*file);
}

const Item* find_item(const Context& context, std::string_view id) {
  for (const Item& item : context.history)
    if (item.id == id) return &item;
  return nullptr;
}

Result<UniqueFd> lock_state_dir(std::string_view state_dir) {
  const std::string dir(state_dir);
  if (auto made = make_private_dirs(dir); !made) return std::unexpected(made.error());
  auto fd = open_private(join_path(dir, "lock"), O_RDWR | O_CREAT);
  if (!fd) return std::unexpected(fd.error());
  while (::flock(fd->get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) return fail("another quorClip is using {}", dir);
    return std::unexpected(os_error("lock", join_path(dir, "lock")));
  }
  return fd;
}

std::size_t read_state_file(std::string_view state_dir, const std::vector<Context>& contexts) {
  const auto text = read_file(state_file(state_dir));
  if (!text || !is_valid_utf8(*text)) return 0;
  const auto value = json::parse(*text);
  if (!value) return 0;
  const json::Value* active = value->find("active");
  if (!active || !active->is_string()) return 0;
  for (std::size_t i = 0; i < contexts.size(); ++i)
    if (contexts[i].settings.name == active->as_string()) return i;
  return 0;
}

Result<void> save_state_file(std::string_view state_dir, std::string_view active_name) {
  std::string text = "{\"active\":";
  json::append_string(text, active_name);
  text += '}';
  return replace_file_atomically(state_file(state_dir), text, {.mode = kPrivateFile});
}

}  // namespace quor::clip
