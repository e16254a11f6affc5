#pragma once
// The daemon's memory of what was copied: named contexts, each with its own
// settings and history (newest item at the front), one of them active.
//
// Nothing here locks, reads the clock or talks to X: the daemon keeps one
// Store behind its store lock and passes `now` in. What the X11 side needs:
//
//   // on the event loop, without the store lock: encode, choose the mime
//   auto prepared = prepare_capture(received);          // nullopt: nothing captured
//   // under the store lock
//   CommitResult r = commit_capture(store, std::move(*prepared), unix_now());
//   // after the lock: serve `received`, print capture_message(r) when verbose,
//   // broadcast copy{r.context, r.id, r.preview, r.size}
//
//   // at start-up, under the store lock: what to serve before anything is copied
//   std::optional<TargetData> served = head_data(store.active_context());
//
// The TTL pass (housekeeping.hpp) reports whether serving must change.
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clip/src/config/config.hpp"
#include "clip/src/store/item.hpp"
#include "runtime/files.hpp"

namespace quor::clip {

struct Context {
  explicit Context(ContextSettings s) : settings(std::move(s)) {}

  ContextSettings settings;
  std::deque<Item> history;  // front: newest
  // Set once the history was loaded for a persisted context; the file is
  // then written on every change.
  std::optional<std::string> history_path;
  UniqueFd history_file;  // open for appending; may be closed while the path stays
  // The file's last line, readable but edited by hand, has no line feed;
  // the next append supplies it.
  bool unterminated = false;
  // The file lacks items the history holds (a write failed, a full disk):
  // the next save rewrites it whole.
  bool unsaved = false;
  // Lines the file holds, readable or not; past twice `max_items` it is
  // rewritten with the kept items.
  std::uint64_t file_lines = 0;
  // Whether the last save of a new item failed, and the message of the
  // failure that began the run, once, for the daemon to print.
  bool save_failing = false;
  std::optional<std::string> save_error;
};

// Four fresh bytes for an item id.
using IdSource = std::function<std::uint32_t()>;

// Reads /dev/urandom (or `random_path`); when that fails, a per-process
// counter through a bijective mix seeded from the time and the pid, so two
// ids of one process never repeat even within the same second.
IdSource system_id_source(std::string random_path = "/dev/urandom");

// 8 lowercase hexadecimal digits, most significant byte first.
std::string format_item_id(std::uint32_t bytes);

struct Store {
  std::vector<Context> contexts;  // configuration order; never empty
  std::string state_dir;
  std::size_t active = 0;
  std::uint64_t max_item_bytes = kDefaultMaxItemBytes;
  IdSource next_id = system_id_source();

  Context& active_context() { return contexts[active]; }
  const Context& active_context() const { return contexts[active]; }
  // The first context of that name (names may repeat).
  Context* find_context(std::string_view name);
  const Context* find_context(std::string_view name) const;
};

// One context per configured context with an empty history, the first one active.
Store build_store(const DaemonConfig& config, std::string state_dir,
                  IdSource ids = system_id_source());

// Loads every persisted context's history, then picks the active context
// from state.json. Failures only leave a context empty or unpersisted; the
// result says which contexts will not be saved, and why, one line each
// ("context 'a/b' will not be saved: its name cannot be a file name").
std::vector<std::string> load_store(Store& store);

// Adds one item at the head of `context` and returns its id. Applies the
// size limit, deduplication (a text equal to a stored item's refreshes that
// item: it moves to the head with its id kept), the `max_items` limit and
// the save to the history file. A save that fails keeps the item in memory,
// leaves the file as it was and sets `save_error` when saving worked
// before; the next save writes every item the file lacks. `targets` must not be empty. Ids are
// unique within the context.
std::string add_item(Context& context, Targets targets, std::string mime,
                     std::uint64_t max_item_bytes, std::uint64_t now, const IdSource& ids);

// The item's text: the first of the usual text targets in text form, else
// any text-form target in name order.
std::optional<std::string_view> item_text(const Item& item);

// Bytes of all the item's targets as stored; a base64 payload counts the
// bytes it stands for.
std::uint64_t item_size(const Item& item);

// Gives the item a version that no item of this process had before.
void new_version(Item& item);

// One line for lists and events: the folded, trimmed text cut to 80 code
// points, else "[image MIME]" or "[binary MIME]".
std::string item_preview(std::string_view mime, std::optional<std::string_view> text);

// The main type of a capture, chosen from its target names.
std::string choose_mime(const TargetData& received);

// Text form when the bytes are UTF-8 without a zero byte, else base64.
Targets encode_targets(const TargetData& received);

struct PreparedCapture {
  Targets targets;
  std::string mime;
  std::uint64_t size = 0;  // all captured bytes before encoding and limits
  std::size_t target_count = 0;
  std::string preview;
};

// The work of a commit that needs no lock. Nothing when nothing was captured.
std::optional<PreparedCapture> prepare_capture(const TargetData& received);

struct CommitResult {
  std::string context;  // the context that received the item
  std::string id;
  std::string preview;
  std::uint64_t size = 0;
  std::size_t target_count = 0;
  std::optional<std::string> save_error;  // the context's, taken over
};

// Stores a prepared capture in the active context. The caller holds the
// store lock.
CommitResult commit_capture(Store& store, PreparedCapture capture, std::uint64_t now);

// "quorClip: captured {} target(s), {}B total into '{}' as {}"
std::string capture_message(const CommitResult& result);

// The raw bytes of the context's newest item, or nothing when the history is
// empty or its head has no targets.
std::optional<TargetData> head_data(const Context& context);

// Whole seconds of the wall clock since the Unix epoch; 0 before it.
std::uint64_t unix_now();

}  // namespace quor::clip
