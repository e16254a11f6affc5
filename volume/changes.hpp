#pragma once
// The mixer changes quorVolume has started, and the descriptors its loop
// waits on besides X.
//
// A change runs on its own as the program's child and is never waited for:
// a toggle (or a step by the mixer's own up and down) starts at once
// whatever else runs. A level set outright starts at once too, unless an
// earlier level is still being set; it then starts when that one ends, and
// a newer level asked meanwhile takes its place, so that the level asked
// last is the one left, and a burst of wheel steps over a slow mixer costs
// two commands, not one per step. A change that has run for kChangeStuck
// (a wedged sound server) no longer holds anything back.
//
// A change is never killed, and neither is anything its command puts in
// the background: it outlives its shell and the program. The program only
// reaps the child it started, when its pidfd says it has ended.
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <vector>

#include "runtime/due.hpp"
#include "volume/mixer.hpp"

namespace quor::volume {

inline constexpr std::chrono::seconds kChangeStuck{3};

// An epoll set: readable while any descriptor added to it is, so that the
// loop's one watched descriptor stands for the running changes and the
// event stream together.
class WatchSet {
 public:
  WatchSet();
  WatchSet(const WatchSet&) = delete;
  WatchSet& operator=(const WatchSet&) = delete;
  ~WatchSet();

  int fd() const { return epoll_; }
  void add(int fd);
  void remove(int fd);

 private:
  int epoll_ = -1;
};

class Changes {
 public:
  explicit Changes(WatchSet& watch) : watch_(watch) {}
  Changes(const Changes&) = delete;
  Changes& operator=(const Changes&) = delete;
  // The handles go; the changes still running go on.
  ~Changes();

  // Starts the command (its argument vector, or `sh -c LINE`), or for a
  // level held back by another, keeps it to start later. A command that
  // cannot start is dropped silently.
  void run(const Command& command, ChangeKind kind, due::Moment now);
  // Reaps the changes that ended and starts a level that waited.
  void poll(due::Moment now);
  // A change started less than kChangeStuck ago is still running: the
  // mixer is not read meanwhile, for what it says could be undone a moment
  // later.
  bool busy(due::Moment now) const;
  // When the loop must look again without a pidfd telling it: a running
  // change becoming stuck, or a child whose pidfd could not be made.
  due::Moment next_due(due::Moment now) const;

 private:
  struct Running {
    pid_t pid;
    int pidfd;
    due::Moment started;
    ChangeKind kind;
  };
  void start(const Command& command, ChangeKind kind, due::Moment now);
  bool level_held(due::Moment now) const;

  WatchSet& watch_;
  std::vector<Running> running_;
  std::optional<Command> waiting_level_;
};

}  // namespace quor::volume
