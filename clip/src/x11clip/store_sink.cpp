/*
 * Turns a finished capture into a store item under the shared lock and keeps the commit result in
 * last_ until capture_served reports and clears it. A capture_served call with no kept result does
 * nothing.
 */
#include "clip/src/x11clip/store_sink.hpp"

#include <string>
#include <string_view>

#include <fmt/format.h>

#include "runtime/files.hpp"
#include "runtime/log.hpp"

namespace quor::clip {

StoreSink::StoreSink(Store& store, std::mutex& store_lock, bool verbose, LineSink log,
                     Announce announce)
    : store_(store),
      store_lock_(store_lock),
      verbose_(verbose),
      log_(std::move(log)),
      announce_(std::move(announce)) {}

bool StoreSink::store_capture(const TargetMap& received) {
  // Encoding and the mime choice need no lock.
  auto prepared = prepare_capture(received);
  if (!prepared) return false;
  std::lock_guard lock(store_lock_);
  last_ = commit_capture(store_, std::move(*prepared), unix_now());
  return true;
}

void StoreSink::capture_served() {
  if (!last_) return;
  // A save error goes to stderr even when verbose_ is off.
  if (last_->save_error) write_all(2, fmt::format("quorClip: {}\n", *last_->save_error));
  if (verbose_) {
    std::string line = capture_message(*last_);
    if (log_) {
      // The engine's sink takes lines without the program prefix.
      std::string_view text = line;
      constexpr std::string_view kPrefix = "quorClip: ";
      if (text.starts_with(kPrefix)) text.remove_prefix(kPrefix.size());
      log_(text);
    } else {
      write_all(2, line + "\n");
    }
  }
  if (announce_) announce_(*last_);
  // Clearing the result makes a repeated call return early, so one commit is not announced twice.
  last_.reset();
}

}  // namespace quor::clip
