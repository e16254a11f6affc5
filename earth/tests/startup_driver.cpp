// quorEarth's start-up up to the point where the window would open, for the
// end-to-end tests: the settings steps, data_file_override, the fork of
// --background and the data-daemon check, then a dump of the settings on
// standard output.
#include <fmt/format.h>

#include "earth/settings.hpp"
#include "runtime/cli.hpp"
#include "runtime/process.hpp"

int main(int argc, char** argv) {
  using namespace quor;
  ignore_sigpipe();
  const auto args = collect_args(argc, argv);
  const earth::EarthConfig config = settings::start(earth::earth_settings(), args);
  set_data_file_override(config.data_file);
  Logger log("quorEarth");
  log.follow(config);
  if (config.background) daemonize(log, config.quiet);
  check_data_daemon(log, earth::kDataDaemonHint);

  fmt::print("size={} color={} dim_color={} theme={} label={} latitude={} data_file={}\n",
             config.size, format_color(config.color), format_color(config.dim_color),
             config.theme.value_or("-"), config.label.value_or("-"),
             config.latitude ? settings::format_double(*config.latitude) : "-",
             data_file_override().value_or("-"));
  std::fflush(stdout);
  return 0;
}
