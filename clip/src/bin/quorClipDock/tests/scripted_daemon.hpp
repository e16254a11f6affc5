#pragma once
// The daemon's side for the dock's client tests: the stand-in daemon of the
// client library answering from a small model (contexts, active context,
// items), recording each connection's requests, and keeping the connections
// that subscribed so that a test can write event lines on them.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clip/src/client/tests/stand_in_daemon.hpp"
#include "clip/src/protocol/protocol.hpp"
#include "runtime/files.hpp"

namespace quor::clipdock::test {

struct Model {
  std::vector<clip::ContextSummary> contexts;
  std::vector<clip::ItemSummary> items;
  // Replies with ok false for "current" (a daemon in trouble).
  bool refuse_current = false;
  // The newest item's text, sent as "head" with "current".
  std::optional<std::string> head;
  // A raw line sent instead of the "contexts" reply.
  std::optional<std::string> contexts_line;
};

// contexts a, b, c with the one named `active` marked, three items.
Model three_contexts(const std::string& active);

class ScriptedDaemon {
 public:
  ScriptedDaemon(std::string path, Model model);
  ~ScriptedDaemon();

  // The request lines of each connection, in the order they came.
  std::vector<std::vector<std::string>> connections() const;
  // Lines of all connections whose op is `op`.
  std::size_t count(std::string_view op) const;

  void set_model(Model model);
  // Writes the line (a newline is added) on every connection that
  // subscribed; those that went away are dropped.
  void send_on_streams(const std::string& line);
  // Closes every subscribed connection.
  void close_streams();

 private:
  void handle(clip::test::StandInDaemon& daemon, int fd);

  mutable std::mutex mutex_;
  Model model_;
  std::vector<std::vector<std::string>> connections_;
  std::vector<UniqueFd> streams_;
  clip::test::StandInDaemon daemon_;  // last: its thread stops first
};

}  // namespace quor::clipdock::test
