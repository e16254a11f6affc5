#pragma once
// The eleven requests carried out against the store, the clipboard and the
// subscribers. Every problem is a reply with `ok` false; nothing here fails.
#include <span>
#include <string>
#include <string_view>

#include "clip/src/config/config.hpp"
#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "clip/src/store/store.hpp"

namespace quor::clip {

// Code of a `reload` that could not read the configuration file.
inline constexpr std::string_view kConfigError = "config_error";

// Reasons of `evict` events.
inline constexpr std::string_view kAutoWipeReason = "auto_wipe";
inline constexpr std::string_view kTtlReason = "ttl";

struct Dispatched {
  bool subscribe = false;  // the connection carries events from now on
  bool quit = false;       // the daemon stops once the reply is written
};

// Carries out the request and leaves its reply line, line feed included, in
// `reply`. What `reply` held is replaced, but its room is kept, so that a
// connection that lists a long history again and again writes every reply
// into the same buffer.
Dispatched dispatch_request(Request request, DaemonShared& shared, std::string& reply);

// `response` as one reply line, line feed included, in place of what `reply`
// held.
void put_reply_line(const Response& response, std::string& reply);

// `reload` on the store alone, under the store lock: contexts follow the new
// configuration's order; a context that keeps its name keeps its history
// (cut to the new max_items) and its history file, which is opened when
// persist was turned on and closed when it was turned off; new contexts load
// their history; the active context stays active when it is still
// configured, else the first one is.
void apply_reload(Store& store, const DaemonConfig& config);

// The configuration as `reload` reads it: the file start-up found, parsed by
// the same rules; a missing file gives the defaults, but one that exists and
// cannot be read, or is not UTF-8, is an error, so that a half-written file
// never replaces the user's contexts with the defaults.
Result<DaemonConfig> read_config_for_reload(std::span<const std::string> args,
                                            const Environment& env);

}  // namespace quor::clip
