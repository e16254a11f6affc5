#pragma once
// The interface quorNetwork watches and its byte counters. Everything here is
// pure over its roots and the clock readings passed in: the program passes
// "/proc", "/sys" and due::Stamp::now(); the tests pass fixture trees and
// instants of their own.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "runtime/due.hpp"

namespace quor::network {

using Clock = std::chrono::steady_clock;

// The interface of the first default route (Destination 00000000) in
// <proc_root>/net/route, whose first line, the heading, is skipped; else the
// first entry of <sys_root>/class/net other than "lo", in directory order
// (as UTF-8, invalid bytes replaced); else nothing.
std::optional<std::string> detect_interface(const std::filesystem::path& proc_root = "/proc",
                                            const std::filesystem::path& sys_root = "/sys");

// The default route's interface in the text of /proc/net/route (pure; the
// fuzz target's way in).
std::optional<std::string> default_route_interface(std::string_view route_text);

// A counter file: one unsigned decimal (an optional '+'), white space around
// it allowed. Nothing for a missing or unreadable file, no number, any other
// character or more than 64 bits.
std::optional<std::uint64_t> read_counter(const std::filesystem::path& path);
// The same rule over a file's text.
std::optional<std::uint64_t> parse_counter(std::string_view text);

// A name the kernel could have given an interface: not empty, not "." or
// "..", no '/'. Anything else would make the counter paths point elsewhere.
bool is_interface_name(std::string_view name);

// <sys_root>/class/net/<interface>/statistics/<counter>, as text (it is also
// shown in the "not found" message).
std::string counter_path(const std::filesystem::path& sys_root, std::string_view interface,
                         std::string_view counter);

struct NetStats {
  std::string interface;
  std::string rx_path;
  std::string tx_path;
  due::Stamp last_sample{};
  std::uint64_t prev_rx = 0;
  std::uint64_t prev_tx = 0;
  // Bytes per second over the last sample; 0 until the first one.
  double rx_rate = 0;
  double tx_rate = 0;
};

// rx_bytes and tx_bytes of the interface, each 0 when unreadable.
std::pair<std::uint64_t, std::uint64_t> read_counters(const NetStats& stats);

// Reads both counters as the starting point; both rates 0.
NetStats new_net_stats(std::string interface, due::Stamp now,
                       const std::filesystem::path& sys_root = "/sys");

// Reads both counters and turns the growth since the last sample into rates
// over the time measured between the two readings (on the monotonic clock).
// A counter that went down (a reset, a wrap, an interface gone) gives 0 for
// that sample; with no time elapsed the rates stay as they were. An
// interval the machine spent partly suspended starts afresh, as at start-up:
// the counters become the starting point and both rates 0.
void sample_net_stats(NetStats& stats, due::Stamp now);

}  // namespace quor::network
