/*
 * Carries out one decoded client request against the shared store and writes the one-line reply.
 * dispatch_request picks the Handler overload for the request type; the overload reads or changes
 * the store under its lock, and copies out what it needs later. Clipboard calls, logging and
 * events to subscribers come after the lock is released, and the returned Dispatched tells the
 * caller whether to subscribe the client or quit. Reloading merges a new configuration into the
 * live contexts through apply_reload, which keeps their histories where names match.
 */
#include "clip/src/ipc_server/dispatch.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "clip/src/ipc_server/server.hpp"
#include "clip/src/store/history.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip {

namespace {

constexpr std::string_view kPlainUtf8 = "text/plain;charset=utf-8";

Response ok() {
  Response r;
  r.ok = true;
  return r;
}

// The result is a view, not a copy, so it may be used only while the store lock is held and the
// history is unchanged. An empty history gives nullopt, which differs from a newest item with
// empty text.
std::optional<std::string_view> newest_text(const Context& context) {
  if (context.history.empty()) return std::nullopt;
  return item_text(context.history.front());
}

// Owning copy of the newest text, for replies that are built after the lock is gone.
std::optional<std::string> head_text(const Context& context) {
  const auto text = newest_text(context);
  if (!text) return std::nullopt;
  return std::string(*text);
}

// Returns the number of contexts when the name is unknown, so callers must compare before
// indexing. With duplicate names the first one wins.
std::size_t index_of(const Store& store, std::string_view name) {
  for (std::size_t i = 0; i < store.contexts.size(); ++i)
    if (store.contexts[i].settings.name == name) return i;
  return store.contexts.size();
}

void verbose_line(const DaemonShared& shared, std::string line) {
  if (shared.verbose && shared.log) shared.log(line);
}

// The context a `list` or `get` names, or the active one.
Context* chosen_context(Store& store, const std::optional<std::string>& name) {
  // Without a name the result cannot be null. A null therefore proves that a name was given, and
  // the callers rely on this when they dereference the optional for their failure reply.
  if (!name) return &store.active_context();
  return store.find_context(*name);
}

// Visitor with one overload for each request type. It holds only references, so it can be built
// for a single call, and the reply buffer must outlive it.
struct Handler {
  DaemonShared& shared;
  std::string& reply;
  Store& store() { return shared.store.store; }

  // The replies of `current`, `get` and `list` are written straight from
  // the store; the other replies go through a Response.
  Dispatched replied(const Response& response, Dispatched done = {}) {
    put_reply_line(response, reply);
    return done;
  }
  Dispatched replied(const TextReply& text) {
    reply.clear();
    serialize_text_reply(text, reply);
    reply += '\n';
    return {};
  }

  Dispatched operator()(request::Current&) {
    // The lock covers the serialising as well, because TextReply holds views into the store.
    std::lock_guard lock(shared.store.lock);
    const Context& active = store().active_context();
    return replied(TextReply{.active = active.settings.name, .head = newest_text(active)});
  }

  Dispatched operator()(request::Contexts&) {
    Response r = ok();
    std::vector<ContextSummary> list;
    std::lock_guard lock(shared.store.lock);
    list.reserve(store().contexts.size());
    // Counts by index because the active context is stored as a position; comparing names would
    // mark every context that shares the active name.
    for (std::size_t i = 0; i < store().contexts.size(); ++i) {
      const Context& c = store().contexts[i];
      list.push_back({c.settings.name, c.history.size(), c.settings.max_items, c.settings.persist,
                      i == store().active});
    }
    r.contexts = std::move(list);
    return replied(r);
  }

  Dispatched operator()(request::Get& get) {
    std::lock_guard lock(shared.store.lock);
    const Context* context = chosen_context(store(), get.context);
    if (!context) return replied(Response::failure(*get.context, kNoSuchContext));
    // An empty history is not a failure: the reply simply carries no value.
    return replied(TextReply{.value = newest_text(*context)});
  }

  Dispatched operator()(request::List& list) {
    std::lock_guard lock(shared.store.lock);
    Context* context = chosen_context(store(), list.context);
    if (!context) return replied(Response::failure(*list.context, kNoSuchContext));
    auto& history = context->history;
    std::size_t n = history.size();
    // Compared before the cast, so a huge limit is never narrowed: with 3 items a limit of 10
    // leaves n at 3, and a limit of 0 gives an empty list.
    if (list.limit && *list.limit < n) n = static_cast<std::size_t>(*list.limit);
    // The records sit beside the store and are guarded by the same lock, which is therefore held
    // until pruning is done. Pruning waits until the reply has its own copy of each record.
    ListRecords& records = shared.store.list_records;
    reply.clear();
    reply += kItemsReplyHead;
    for (std::size_t i = 0; i < n; ++i) {
      if (i) reply += ',';
      reply += records.record(history[i]);
    }
    reply += kItemsReplyTail;
    reply += '\n';
    records.prune(store());
    return {};
  }

  Dispatched operator()(request::Paste& paste) {
    TargetData data;
    {
      std::lock_guard lock(shared.store.lock);
      const Context* context = store().find_context(paste.context);
      if (!context) return replied(Response::failure(paste.context, kNoSuchContext));
      // Positions count from 1, so "2" means history[1]. A number outside the range, such as "0"
      // or "4" with 3 items, is not refused at once but tried as an id.
      const Item* item = nullptr;
      // A position is digits with an optional "+"; anything else is an id.
      if (const auto n = parse_unsigned(paste.id); n && *n >= 1 && *n <= context->history.size())
        item = &context->history[*n - 1];
      else
        item = find_item(*context, paste.id);
      if (!item) return replied(Response::failure(paste.id, kNoSuchItem));
      // Copied out so that serving can happen without the lock; the item may be evicted by then
      // without harming the paste.
      data = item_data(*item);
    }
    if (auto served = shared.clipboard.serve(std::move(data)); !served)
      return replied(Response::failure(served.error().message, kX11Error));
    return replied(ok());
  }

  Dispatched operator()(request::Clear& clear) {
    bool was_active = false;
    {
      std::lock_guard lock(shared.store.lock);
      // The name is copied because it is compared after the context has been changed.
      const std::string active_name = store().active_context().settings.name;
      Context* context = store().find_context(clear.context);
      if (!context) return replied(Response::failure(clear.context, kNoSuchContext));
      clear_history(*context);
      (void)rewrite_history(*context);
      was_active = context->settings.name == active_name;
    }
    // Clearing the history alone would leave the clipboard still offering the content last served,
    // so ownership is given up too.
    if (was_active) (void)shared.clipboard.release();
    broadcast_event(shared.subscribers, event::Wipe{clear.context});
    verbose_line(shared, fmt::format("quorClip: cleared context '{}'", clear.context));
    return replied(ok());
  }

  Dispatched operator()(request::Push& push) {
    event::Copy copy;
    bool active = false;
    std::optional<std::string> save_error;
    {
      std::lock_guard lock(shared.store.lock);
      Context* context = store().find_context(push.context);
      if (!context) return replied(Response::failure(push.context, kNoSuchContext));
      // The same text is stored under two targets, the X11 name and the MIME type, and the MIME
      // type is recorded as the item's type.
      Targets targets{{"UTF8_STRING", TargetPayload::text(push.value)},
                      {std::string(kPlainUtf8), TargetPayload::text(push.value)}};
      copy.id = add_item(*context, std::move(targets), std::string(kPlainUtf8),
                         store().max_item_bytes, unix_now(), store().next_id);
      // Depends on add_item leaving the pushed item at the front. The reference is good only
      // inside this block, so the event takes its fields from it here.
      const Item& item = context->history.front();
      copy.context = context->settings.name;
      copy.preview = item_preview(item.mime, item_text(item));
      copy.size = item_size(item);
      active = context == &store().active_context();
      // Takes the error and clears it in one step, so each failure is logged once and the logging
      // can wait until the lock is released.
      save_error = std::exchange(context->save_error, std::nullopt);
    }
    if (save_error && shared.log) shared.log(fmt::format("quorClip: {}", *save_error));
    // Only a push to the active context reaches the clipboard. It is offered under more names than
    // are stored, so that programs asking for older text targets get it as well.
    if (active) {
      TargetData data;
      for (const char* name :
           {"STRING", "TEXT", "UTF8_STRING", "text/plain", "text/plain;charset=utf-8"})
        data.emplace(name, push.value);
      (void)shared.clipboard.serve(std::move(data));
    }
    Response r = ok();
    // Has to be read before the event is moved into the broadcast below.
    r.head = copy.id;
    // A dock showing this context must learn of the new item like of a copy.
    broadcast_event(shared.subscribers, std::move(copy));
    return replied(r);
  }

  Dispatched operator()(request::Switch& sw) {
    std::string old_name;
    std::string new_name;
    std::vector<std::string> wiped;
    std::optional<TargetData> head;
    std::optional<std::string> head_value;
    {
      std::lock_guard lock(shared.store.lock);
      const std::size_t target = index_of(store(), sw.context);
      if (target == store().contexts.size())
        return replied(Response::failure(sw.context, kNoSuchContext));
      Context& old_context = store().active_context();
      old_name = old_context.settings.name;
      // Switching to the context that is already active must not wipe it, hence the comparison of
      // positions before the setting is looked at.
      if (target != store().active && old_context.settings.auto_wipe == AutoWipe::SwitchAway) {
        // The ids are saved first, since the Evict events go out after the items are gone.
        for (const Item& item : old_context.history) wiped.push_back(item.id);
        clear_history(old_context);
        (void)rewrite_history(old_context);
      }
      store().active = target;
      Context& now_active = store().active_context();
      new_name = now_active.settings.name;
      (void)save_state_file(store().state_dir, new_name);
      // head stays empty for an empty context, and the clipboard is then released below, so
      // content of the previous context does not remain on offer.
      if (!now_active.history.empty()) {
        head = item_data(now_active.history.front());
        head_value = head_text(now_active);
      }
    }
    if (head)
      (void)shared.clipboard.serve(std::move(*head));
    else
      (void)shared.clipboard.release();
    // Subscribers see one Evict for each item, then Wipe, then Switch. A context with auto_wipe
    // that was already empty sends only Switch.
    if (!wiped.empty()) {
      verbose_line(shared, fmt::format("quorClip: auto_wipe on '{}' dropped {} item(s)", old_name,
                                       wiped.size()));
      for (std::string& id : wiped)
        broadcast_event(shared.subscribers,
                        event::Evict{old_name, std::move(id), std::string(kAutoWipeReason)});
      broadcast_event(shared.subscribers, event::Wipe{old_name});
    }
    verbose_line(shared, fmt::format("quorClip: switched {} -> {}", old_name, new_name));
    broadcast_event(shared.subscribers, event::Switch{old_name, new_name});
    Response r = ok();
    // Moved only now, because the log line and the Switch event above still needed the name.
    r.active = std::move(new_name);
    r.head = std::move(head_value);
    return replied(r);
  }

  Dispatched operator()(request::Subscribe&) { return replied(ok(), {.subscribe = true}); }

  Dispatched operator()(request::Reload&) {
    if (!shared.reload_config)
      return replied(Response::failure("no configuration to reload", kConfigError));
    // Runs before the lock is taken, so reading the file does not hold up other requests. On
    // failure the store has not been touched.
    auto config = shared.reload_config();
    if (!config) return replied(Response::failure(config.error().message, kConfigError));
    {
      std::lock_guard lock(shared.store.lock);
      apply_reload(store(), *config);
      // Uses the store's limit, not the new configuration's: apply_reload may return without
      // changing anything, and the line limit must match the item limit really in force.
      shared.max_line_bytes = max_request_line(store().max_item_bytes);
    }
    shared.nudge_housekeeping();
    broadcast_event(shared.subscribers, event::Reloaded{});
    return replied(ok());
  }

  Dispatched operator()(request::Quit&) { return replied(ok(), {.quit = true}); }
};

// A context that starts persisting keeps what it holds and takes back what
// its file still has, newest first, and the file then holds both.
void start_persisting(Context& context, std::string_view state_dir) {
  // load_history fills context.history, so the items in memory are set aside first. A moved-from
  // deque has no guaranteed content, which is why it is cleared explicitly.
  std::deque<Item> held = std::move(context.history);
  context.history.clear();
  // On failure the items in memory go back and the file is not rewritten, so whatever it holds is
  // not replaced by a partial history.
  if (!load_history(context, state_dir)) {
    context.history = std::move(held);
    return;
  }
  // Held items come first and win over file copies with the same id. With ids 5, 4 held and 4, 3
  // in the file the result is 5, 4, 3; a max_items of 2 then drops 3 from the old end.
  std::unordered_set<std::string> ids;
  for (const Item& item : held) ids.insert(item.id);
  for (Item& item : context.history)
    if (ids.insert(item.id).second) held.push_back(std::move(item));
  while (held.size() > context.settings.max_items) held.pop_back();
  context.history = std::move(held);
  (void)rewrite_history(context);
}

// The items in memory stay; the context just no longer has a file to write to.
void stop_persisting(Context& context) {
  context.history_file.reset();
  context.history_path.reset();
}

}  // namespace

void put_reply_line(const Response& response, std::string& reply) {
  reply.assign(serialize_response(response));
  reply += '\n';
}

// The request is taken by value, so handlers receive a mutable object of their own. A request type
// without an overload fails to compile.
Dispatched dispatch_request(Request request, DaemonShared& shared, std::string& reply) {
  return std::visit(Handler{shared, reply}, request);
}

void apply_reload(Store& store, const DaemonConfig& config) {
  // A configuration without contexts is ignored as a whole, including its max_item_bytes, because
  // the store needs at least one context to be active. The caller must hold the store lock.
  if (config.contexts.empty()) return;
  const std::string active_name = store.active_context().settings.name;
  std::vector<Context> old = std::move(store.contexts);
  // Marks old contexts already matched, so duplicate names pair up in order: two sections called
  // "first" take over the first and second old context of that name, and a third starts as a new
  // one.
  std::vector<bool> taken(old.size(), false);
  std::vector<Context> fresh;
  fresh.reserve(config.contexts.size());

  for (const ContextSettings& settings : config.contexts) {
    std::size_t i = 0;
    while (i < old.size() && (taken[i] || old[i].settings.name != settings.name)) ++i;
    if (i == old.size()) {
      Context& context = fresh.emplace_back(settings);
      (void)load_history(context, store.state_dir);
      continue;
    }
    taken[i] = true;
    Context& context = fresh.emplace_back(std::move(old[i]));
    // Must be read before the settings are replaced, since the change of persist is what decides
    // which step follows.
    const bool was_persisted = context.settings.persist;
    context.settings = settings;
    while (context.history.size() > settings.max_items) context.history.pop_back();
    // A context whose persist setting is unchanged needs neither step. start_persisting trims
    // again after merging, as the file can bring the history back above max_items.
    if (!was_persisted && settings.persist)
      start_persisting(context, store.state_dir);
    else if (was_persisted && !settings.persist)
      stop_persisting(context);
  }

  // Old contexts that no section matched are not carried over, so their items leave memory when
  // old is destroyed.
  store.contexts = std::move(fresh);
  // Looked up by name because positions may have moved: "work" at 1 may now be at 0. If the name
  // is gone, the first context becomes active.
  store.active = index_of(store, active_name);
  if (store.active == store.contexts.size()) store.active = 0;
  store.max_item_bytes = config.max_item_bytes;
}

// Stricter than the load at start-up, which falls back to the defaults for any unreadable file.
// Here a file that exists but cannot be read or is not UTF-8 is an error, so a running daemon
// keeps its settings; only an absent file means the defaults.
Result<DaemonConfig> read_config_for_reload(std::span<const std::string> args,
                                            const Environment& env) {
  const std::string path = clip_config_path(args, env);
  struct stat st {};
  // ENOTDIR covers a path that runs through something other than a directory, which also means
  // there is no such file. Other stat failures go on to read_file, whose message then explains
  // them.
  if (::stat(path.c_str(), &st) != 0 && (errno == ENOENT || errno == ENOTDIR))
    return parse_config({}, env);
  auto text = read_file(path);
  if (!text) return fail("cannot read the configuration: {}", text.error().message);
  if (!is_valid_utf8(*text)) return fail("cannot read the configuration: {}: not UTF-8", path);
  return parse_config(*text, env);
}

}  // namespace quor::clip
