#pragma once
// History files (contexts/NAME.jsonl: one compact JSON object per item,
// oldest first) and the state file (state.json: {"active":NAME}).
//
// Both hold whatever the user copied, passwords included: directories are
// created 0700, files 0600, history files are never opened through a
// symbolic link, and a context whose name is not a plain file name is not
// written to disk at all. Nothing here prints; failures go back to callers
// that may ignore them, and the store in memory stays as it is.
#include <optional>
#include <string>
#include <string_view>

#include "clip/src/store/item.hpp"
#include "clip/src/store/store.hpp"
#include "runtime/error.hpp"

namespace quor::clip {

// A name that can stand as a file name: not empty, no "/", no NUL, no
// leading "." (which also rules out "." and "..").
bool is_safe_context_name(std::string_view name);

// {"text":…} or {"b64":…}
void append_target_payload(std::string& out, const TargetPayload& payload);

// {"id":…,"ts":…,"mime":…,"targets":{…}} without a line feed; targets in
// byte order of their names.
std::string serialize_item(const Item& item);

// One history line (already trimmed or not) as an item: the object form,
// the array form [id, ts, mime(, targets)], and old lines with "body" in
// place of "targets". Nothing when the line does not read.
std::optional<Item> parse_history_line(std::string_view line);

// Appends one line to the context's history file, reopening the file first
// when an earlier rewrite could not. A failed write is cut back off the
// file and marks the context `unsaved`. Does nothing for a context without
// a history file.
Result<void> append_item(Context& context, const Item& item);

// Saves the history's newest item: appended, or the whole file rewritten
// when it lacks older items or holds more than twice `max_items` lines.
// Does nothing for a context without a history file.
Result<void> save_head(Context& context);

// For a persisted context: creates the contexts directory, reads the file
// (the newest `max_items` distinct ids, newest first; unreadable lines and
// lines that are not UTF-8 are skipped) and opens it for appending. A file
// of more than twice `max_items` lines is rewritten with the kept items.
Result<void> load_history(Context& context, std::string_view state_dir);

// Replaces the history file with the history (temporary file, fsync,
// rename, directory fsync) and reopens it for appending. A failure leaves
// the old file and marks the context `unsaved`.
Result<void> rewrite_history(Context& context);

// Empties the history and its file.
void clear_history(Context& context);

// The first item of the history, newest first, with that id.
const Item* find_item(const Context& context, std::string_view id);

// Takes the lock of the state directory (the file "lock" in it, made 0600
// with the directory when missing) and keeps it while the descriptor lives.
// Two daemons on one directory would append every copy twice to the same
// history files: the second one is refused.
Result<UniqueFd> lock_state_dir(std::string_view state_dir);

// The index of the context named by state.json, else 0.
std::size_t read_state_file(std::string_view state_dir, const std::vector<Context>& contexts);

// Writes {"active":NAME} to state.json through a temporary file.
Result<void> save_state_file(std::string_view state_dir, std::string_view active_name);

}  // namespace quor::clip
