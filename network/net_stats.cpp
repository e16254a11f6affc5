/*
 * Finds a network interface and turns its byte counters into rates. A name from detect_interface
 * goes to new_net_stats, which builds the two counter paths and takes the first reading; each
 * sample_net_stats call then reads again, divides the growth by the elapsed time and leaves its
 * reading as the base for the next call. All state lives in NetStats, which new_net_stats has to
 * fill before any sampling. counter_path inserts the name unchecked, so is_interface_name is the
 * caller's check to make.
 */
#include "network/net_stats.hpp"

#include <dirent.h>

#include <memory>
#include <tuple>

#include "runtime/dock_config.hpp"
#include "runtime/files.hpp"
#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"

namespace quor::network {

namespace {

// A counter file holds about twenty bytes; sysfs reports 4096.
constexpr std::uint64_t kCounterFileLimit = 4096;

// The next field of a line split at runs of Unicode white space, from `pos`;
// empty when none is left.
std::string_view next_field(std::string_view line, std::size_t& pos) {
  // Works by whole code points, so a multi-byte space is never split. For "eth0", a tab and
  // "00000000", the first call leaves pos at 4 and the second starts there, skips the tab and
  // returns the digits.
  std::size_t start = pos;
  while (start < line.size()) {
    std::size_t next = start;
    if (!is_white_space(next_code_point(line, next))) break;
    start = next;
  }
  std::size_t end = start;
  while (end < line.size()) {
    std::size_t next = end;
    if (is_white_space(next_code_point(line, next))) break;
    end = next;
  }
  pos = end;
  // On an exhausted line start equals the size, for which substr returns an empty view rather than
  // throwing.
  return line.substr(start, end - start);
}

std::optional<std::string> first_entry_but_lo(const std::filesystem::path& dir) {
  struct Closer {
    void operator()(DIR* d) const { ::closedir(d); }
  };
  // The deleter closes the directory on every return path and is not run for a null pointer.
  const std::unique_ptr<DIR, Closer> stream(::opendir(dir.c_str()));
  if (!stream) return std::nullopt;
  while (true) {
    const dirent* entry = ::readdir(stream.get());
    if (!entry) return std::nullopt;  // the end, or a failed read
    const std::string_view name = entry->d_name;
    if (name == "." || name == ".." || name == "lo") continue;
    // The name lies in storage owned by the stream, so the result has to be built before the
    // stream closes.
    return utf8_lossy(name);
  }
}

}  // namespace

std::optional<std::string> default_route_interface(std::string_view text) {
  // One invalid byte rejects the whole table, not just its line.
  if (!is_valid_utf8(text)) return std::nullopt;
  const std::size_t heading_end = text.find('\n');
  if (heading_end == std::string_view::npos) return std::nullopt;
  std::size_t line_start = heading_end + 1;
  while (line_start < text.size()) {
    std::size_t line_end = text.find('\n', line_start);
    // Lets a last line without a newline still count; line_start then passes the end and stops the
    // loop.
    if (line_end == std::string_view::npos) line_end = text.size();
    std::string_view line = text.substr(line_start, line_end - line_start);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line_start = line_end + 1;
    std::size_t pos = 0;
    const std::string_view iface = next_field(line, pos);
    const std::string_view destination = next_field(line, pos);
    // A non-empty second field implies a non-empty first one, so the returned name is never empty.
    // Blank lines fail this test and are passed over.
    if (!destination.empty() && destination == "00000000") return std::string(iface);
  }
  return std::nullopt;
}

std::optional<std::string> detect_interface(const std::filesystem::path& proc_root,
                                            const std::filesystem::path& sys_root) {
  // An unreadable table and one without a default route both fall through to the directory
  // listing.
  if (auto route = read_file(proc_root / "net/route")) {
    if (auto iface = default_route_interface(*route)) return iface;
  }
  return first_entry_but_lo(sys_root / "class/net");
}

std::optional<std::uint64_t> parse_counter(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  return parse_unsigned(trim_space(text));
}

std::optional<std::uint64_t> read_counter(const std::filesystem::path& path) {
  auto text = read_file(path, kCounterFileLimit);
  if (!text) return std::nullopt;
  return parse_counter(*text);
}

bool is_interface_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

std::string counter_path(const std::filesystem::path& sys_root, std::string_view interface,
                         std::string_view counter) {
  std::string path = sys_root.string();
  // Joined as text, a name starting with '/' cannot replace the root, as it would with the path
  // operator.
  if (!path.ends_with('/')) path += '/';
  path += "class/net/";
  path += interface;
  path += "/statistics/";
  path += counter;
  return path;
}

std::pair<std::uint64_t, std::uint64_t> read_counters(const NetStats& stats) {
  return {read_counter(stats.rx_path).value_or(0), read_counter(stats.tx_path).value_or(0)};
}

NetStats new_net_stats(std::string interface, due::Stamp now,
                       const std::filesystem::path& sys_root) {
  NetStats stats;
  stats.rx_path = counter_path(sys_root, interface, "rx_bytes");
  stats.tx_path = counter_path(sys_root, interface, "tx_bytes");
  // The move must follow both counter_path calls, which still read the name.
  stats.interface = std::move(interface);
  // Needs both paths set, since read_counters opens them.
  std::tie(stats.prev_rx, stats.prev_tx) = read_counters(stats);
  stats.last_sample = now;
  return stats;
}

void sample_net_stats(NetStats& stats, due::Stamp now) {
  const auto [rx, tx] = read_counters(stats);
  const due::Moment last = stats.last_sample.mono;
  // A clock reading equal to or before the last one counts as no time, which rules out a zero or
  // negative divisor below.
  const double elapsed =
      now.mono > last ? std::chrono::duration<double>(now.mono - last).count() : 0;
  // Tested before the elapsed time, so a suspended interval never yields a rate even when its
  // clock difference is positive.
  if (due::suspended_between(stats.last_sample, now)) {
    stats.rx_rate = 0;
    stats.tx_rate = 0;
  } else if (elapsed > 0) {
    // The comparison stops the unsigned subtraction from wrapping to a huge number. Going from
    // 1000 to 3048 bytes in 2 seconds gives 1024 bytes per second.
    stats.rx_rate = static_cast<double>(rx >= stats.prev_rx ? rx - stats.prev_rx : 0) / elapsed;
    stats.tx_rate = static_cast<double>(tx >= stats.prev_tx ? tx - stats.prev_tx : 0) / elapsed;
  }
  // The base moves on in every case, so after a drop from 5000 to 200 the next growth is counted
  // from 200.
  stats.prev_rx = rx;
  stats.prev_tx = tx;
  stats.last_sample = now;
}

}  // namespace quor::network
