#pragma once
// Stand-ins for what must not start here: the character maps, scripts that
// note that they ran, and for the time-out a setxkbmap that never answers
// (it notes its pid and sleeps). Otherwise the real setxkbmap switches and
// answers: under the test's Xvfb it sets the root window's _XKB_RULES_NAMES,
// which is what `setxkbmap -query` reads, although the keys stay as they
// were.
#include <sys/types.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/harness/temp_home.hpp"

namespace quor::keyboard::test {

enum class Setxkbmap { real, hung };

class StandIns {
 public:
  explicit StandIns(Setxkbmap setxkbmap = Setxkbmap::real) {
    for (const char* name : {"gucharmap", "kcharselect"})
      dir_.write(name,
                 "#!/bin/sh\necho " + std::string(name) + " >> \"$(dirname \"$0\")/charmap\"\n",
                 std::filesystem::perms::owner_all);
    // The sleep is a child of its own, as a program stuck in a request is
    // not always the process that was started.
    if (setxkbmap == Setxkbmap::hung)
      dir_.write("setxkbmap", "#!/bin/sh\necho $$ >> \"$(dirname \"$0\")/hung\"\nsleep 600\n",
                 std::filesystem::perms::owner_all);
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  // One line per character map started.
  std::string charmaps() const { return dir_.read("charmap"); }
  // The hung setxkbmap's runs so far.
  std::vector<pid_t> hung_pids() const {
    std::vector<pid_t> out;
    std::istringstream in(dir_.read("hung"));
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }

 private:
  quor::test::TempDir dir_{"quor-kbd"};
};

}  // namespace quor::keyboard::test
