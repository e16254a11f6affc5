// quorNetwork: the download and upload rates of one network interface on two
// logarithmic bars. The interface is chosen and checked before any fork and
// kept for the run; its byte counters are sampled every `interval` seconds
// by the monotonic clock (an interval that spans a suspend starts the rates
// afresh), and the tile is drawn after each sample, on Expose and after a
// reload; between samples the loop sleeps.
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "network/face.hpp"
#include "network/net_stats.hpp"
#include "network/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/dock_loop.hpp"
#include "runtime/dock_start.hpp"
#include "runtime/due.hpp"
#include "runtime/font.hpp"
#include "runtime/log.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "runtime/x11.hpp"

namespace quor::network {
namespace {

constexpr const char* kProcRoot = "/proc";
constexpr const char* kSysRoot = "/sys";

// The option or setting, else detection; ends the program when there is
// none or its rx_bytes file is not there.
std::string choose_interface(const NetworkConfig& config, const Logger& log) {
  std::string name;
  if (config.interface) {
    name = *config.interface;
    log.info("interface {}", name);
  } else if (auto found = detect_interface(kProcRoot, kSysRoot)) {
    name = std::move(*found);
    log.info("interface {} (auto-detected)", name);
  } else {
    log.error("no network interface found");
    Logger::line("  Use --interface IFACE or set interface in config");
    std::exit(1);
  }
  const std::string rx = counter_path(kSysRoot, name, "rx_bytes");
  if (!is_interface_name(name) || !settings::path_exists(rx)) {
    log.error("interface '{}' not found (no {})", name, rx);
    std::exit(1);
  }
  return name;
}

Result<void> run(const std::vector<std::string>& args) {
  Logger log{"quorNetwork"};
  NetworkConfig config = settings::start(network_settings(), args);
  log.follow(config);
  std::string interface = choose_interface(config, log);
  using Clock = std::chrono::steady_clock;
  auto app =
      start_dockapp(log, config, args, {.instance = "quornetwork", .class_name = "quorNetwork"});
  if (!app) return std::unexpected(app.error());
  auto& [x, font, dock, popup, data_daemon] = *app;
  NetStats stats = new_net_stats(std::move(interface), due::Stamp::now(), kSysRoot);
  // Fixed for the run, like the interface: a reload does not change it.
  const std::uint64_t interval = config.interval;
  Clock::time_point last_sample = Clock::now();

  bool sampled = false;
  DockHooks hooks;
  hooks.refresh = [&](DockLoop&) -> Result<void> {
    const auto now = Clock::now();
    if (!due::seconds_passed(last_sample, now, interval)) return {};
    sample_net_stats(stats, due::Stamp::now());
    last_sample = Clock::now();
    sampled = true;
    return {};
  };
  hooks.redraw_due = [&](DockLoop&) { return std::exchange(sampled, false); };
  hooks.next_due = [&](DockLoop&, due::Moment) {
    return due::every_seconds(last_sample, interval);
  };
  hooks.redraw = [&](DockLoop&, PixelBuffer& face) -> Result<void> {
    draw_network_face(face, *font, config, stats);
    return {};
  };
  // The middle button reloads; the others have only their commands.
  hooks.default_click = toggle_popup_or_reload;
  // Both reloads write a missing settings file from the running settings
  // first; the line saying so follows `quiet`.
  hooks.reload =
      reload_hook(network_settings(), args, config, log, {.written_shown_when_quiet = false});
  return dock_event_loop(*app, log, std::move(hooks),
                         {.tick = std::chrono::milliseconds(200),
                          .exit_message = ExitMessage::unless_quiet,
                          .clicks = &config.clicks});
}

}  // namespace
}  // namespace quor::network

int main(int argc, char** argv) {
  return quor::run_main(argc, argv, quor::network::run);
}
