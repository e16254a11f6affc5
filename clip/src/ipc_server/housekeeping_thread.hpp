#pragma once
// The housekeeping thread: when the next item is due to expire, items older
// than their context's ttl leave the histories, CLIPBOARD follows the active
// context's head, and subscribers get one `evict` event per item; when the
// socket's directory changes, the socket file is checked.
#include <chrono>
#include <cstdint>
#include <stop_token>

#include "clip/src/ipc_server/shared.hpp"

namespace quor::clip {

// One pass at wall-clock second `now`: the removals under the store lock,
// then, with no lock held, the verbose line, the serving change and the
// events.
void housekeeping_pass(DaemonShared& shared, std::int64_t now);

// When the socket path no longer names the served socket: claims it again
// (the directory made and checked as at start-up) for the listener and says
// so. A claim that fails for want of descriptors is said once and tried
// again: the result is the wait before the next try. Any other failure means
// the path is lost: it says why, saves every context whose history file is
// behind and shuts the daemon down with status 1, so that a new daemon can
// take over cleanly.
std::optional<std::chrono::milliseconds> watch_socket_file(DaemonShared& shared);

// How long the thread sleeps at `now_ms` (wall clock, milliseconds since the
// epoch): until the very start of the second in which the next item has
// outlived its ttl, so that it goes then and not up to a second later; a
// minute at most.
std::chrono::milliseconds time_to_next_pass(const Store& store, std::int64_t now_ms);

// Sleeps until the next expiry (next_expiry; a minute at most), a change in
// the socket's directory, a reload (nudge_housekeeping) or the end, then
// runs a pass and looks at the socket file; until `stop` is requested or the
// daemon shuts down, either of which ends the wait at once.
void run_housekeeping(DaemonShared& shared, std::stop_token stop);

}  // namespace quor::clip
