#pragma once
// A stand-in for NUT's upsc (no UPS server runs here): a script in a
// private directory that prints the listing written beside it, fails with
// the standard error written beside it, or hangs, and notes every call's
// arguments, one line per call.
#include <filesystem>
#include <string>
#include <string_view>

#include "tests/harness/temp_home.hpp"

namespace quor::battery::test {

class StandInUpsc {
 public:
  StandInUpsc() {
    dir_.write("upsc", R"sh(#!/bin/sh
here=$(dirname "$0")
for a in "$@"; do printf '[%s]' "$a"; done >> "$here/calls"
echo >> "$here/calls"
case "$(cat "$here/mode" 2>/dev/null)" in
  hang) exec sleep 600 ;;
  fail) cat "$here/stderr" >&2; exit 1 ;;
esac
if [ "$1" = -l ]; then cat "$here/list"; else cat "$here/listing"; fi
)sh",
               std::filesystem::perms::owner_all);
    set_mode("");
    dir_.write("stderr", "");
    dir_.write("list", "");
    dir_.write("listing", "");
  }

  const std::filesystem::path& dir() const { return dir_.path(); }
  std::string program() const { return (dir_.path() / "upsc").string(); }

  void set_listing(std::string_view text) { dir_.write("listing", text); }
  void set_list(std::string_view text) { dir_.write("list", text); }
  // "fail" (with this standard error), "hang", or "" to answer.
  void set_mode(std::string_view mode, std::string_view stderr_text = "") {
    dir_.write("mode", mode);
    dir_.write("stderr", stderr_text);
  }
  // "[arg][arg]\n" per call so far.
  std::string calls() const { return dir_.read("calls"); }

 private:
  quor::test::TempDir dir_{"quor-upsc"};
};

}  // namespace quor::battery::test
