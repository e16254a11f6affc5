#pragma once
// A PATH of its own for a program under test: links to the real `sh` and
// `which`, and stand-in scripts that append their name and arguments to one
// log ("i3lock", "systemctl suspend"). Hand it to the program as its whole
// PATH through ProgramOptions::env, never through path_prepend, which would
// leave the real programs (a lock, a suspend) reachable.
#include <filesystem>
#include <initializer_list>
#include <string>

#include "tests/harness/temp_home.hpp"

namespace quor::test {

class StandIns {
 public:
  explicit StandIns(std::initializer_list<std::string> programs = {});

  // A stand-in that logs "name args" and exits 0.
  void add(const std::string& name);
  // A program of its own: `script` runs under #!/bin/sh.
  void write(const std::string& name, const std::string& script);
  // Replaces `which` with one that first logs each name it is asked for to
  // which_logged(), then runs the real one.
  void log_which();
  // Takes a program away (`which`, `sh` or a stand-in).
  void remove(const std::string& name);

  // The PATH value.
  std::string path() const { return bin_.string(); }
  // What the stand-ins logged so far, one line per run.
  std::string logged() const { return dir_.read("log"); }
  std::string which_logged() const { return dir_.read("which.log"); }
  // The same lines sorted: click commands run detached, so two clicks may
  // log in either order.
  std::string runs() const;

 private:
  TempDir dir_;
  std::filesystem::path bin_;
};

}  // namespace quor::test
