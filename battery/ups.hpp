#pragma once
// A UPS served by Network UPS Tools, read through its client `upsc`: one
// run per reading with the UPS name as its only argument (an argument
// vector, never a shell), its "key: value" listing turned into a reading.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "battery/status.hpp"

namespace quor::battery {

struct UpsClient {
  // Found through PATH when it holds no '/'.
  std::string program = "upsc";
  // An unreachable server must not freeze the dock: a run that takes longer
  // is killed and the reading says "upsc: timed out".
  std::chrono::milliseconds timeout{2000};
};

// The reading of a successful run's standard output (pure).
PowerStatus parse_upsc_output(std::string_view name, std::string_view output);

// Runs upsc for the UPS; every failure is an error reading with `device`
// the name: "upsc: {}" when it cannot start, "upsc: timed out", or the last
// non-blank line of its standard error ("upsc failed" without one).
PowerStatus read_nut_status(const std::string& name, const UpsClient& client = {});

// The first UPS `upsc -l` lists, when it runs and succeeds within the time
// limit and lists one.
std::optional<std::string> first_listed_ups(const UpsClient& client = {});

// Whether some element of the PATH value (empty ones included, split at
// ':') holds an entry named upsc; false without PATH or when it is not
// UTF-8.
bool upsc_available(const std::optional<std::string>& path);

// The process's PATH.
std::optional<std::string> path_variable();

}  // namespace quor::battery
