#pragma once
// Stand-ins for what cannot run here. Xvfb takes `setxkbmap de` without
// changing the keymap or what `setxkbmap -query` reports, so switching is
// played by a script that keeps the active layout in files beside it,
// answers -query from them, notes every switch's arguments and fails on
// demand. The character maps are scripts that note that they ran.
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/harness/temp_home.hpp"

namespace quor::keyboard::test {

class StandIns {
 public:
  StandIns() {
    dir_.write("setxkbmap", R"sh(#!/bin/sh
here=$(dirname "$0")
if [ "$1" = -query ]; then
  [ "$(cat "$here/mode")" = fail-query ] && exit 1
  printf 'rules:      evdev\nmodel:      pc105\nlayout:     %s\n' "$(cat "$here/layout")"
  v=$(cat "$here/variant")
  [ -n "$v" ] && printf 'variant:    %s\n' "$v"
  exit 0
fi
for a in "$@"; do printf '[%s]' "$a"; done >> "$here/calls"
echo >> "$here/calls"
if [ "$(cat "$here/mode")" = fail ]; then echo "Error loading new keyboard description" >&2; exit 1; fi
printf '%s' "$1" > "$here/layout"
if [ "$2" = -variant ]; then printf '%s' "$3" > "$here/variant"; else : > "$here/variant"; fi
)sh",
               std::filesystem::perms::owner_all);
    for (const char* name : {"gucharmap", "kcharselect"})
      dir_.write(name, "#!/bin/sh\necho " + std::string(name) + " >> \"$(dirname \"$0\")/charmap\"\n",
                 std::filesystem::perms::owner_all);
    set_layout("us");
    set_mode("");
    dir_.write("calls", "");
  }

  const std::filesystem::path& dir() const { return dir_.path(); }

  void set_layout(std::string_view layout, std::string_view variant = "") {
    dir_.write("variant", variant);
    dir_.write("layout", layout);
  }
  // "fail" (switches), "fail-query", or "" to answer.
  void set_mode(std::string_view mode) { dir_.write("mode", mode); }
  // "[arg][arg]\n" per switch so far.
  std::string calls() const { return dir_.read("calls"); }
  // One line per character map started.
  std::string charmaps() const { return dir_.read("charmap"); }

 private:
  quor::test::TempDir dir_{"quor-kbd"};
};

}  // namespace quor::keyboard::test
