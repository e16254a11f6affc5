#pragma once
// quorBattery started over a fixture power-supply tree: in a private mount
// namespace (unshare -m, which needs root, as the test machines run) the
// fixture is bind-mounted over /sys/class/power_supply, so the program
// reads it where it reads a real battery.
#include <filesystem>
#include <string>
#include <vector>

#include "tests/harness/program.hpp"

namespace quor::battery::test {

// The binary and arguments for quor::test::Program or run().
struct MountedStart {
  std::string binary;
  std::vector<std::string> args;
};

inline MountedStart over_power_supply(const std::filesystem::path& fixture,
                                      std::vector<std::string> args) {
  MountedStart start{
      "/usr/bin/unshare",
      {"-m", "sh", "-c", "mount --bind \"$0\" /sys/class/power_supply && exec \"$@\"",
       fixture.string(), quor::test::bin_path("quorBattery").string()}};
  start.args.insert(start.args.end(), args.begin(), args.end());
  return start;
}

}  // namespace quor::battery::test
