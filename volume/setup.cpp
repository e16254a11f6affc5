/*
 * Turns the settings into the set of commands that read and change the level. choose_backend takes
 * a named back-end unprobed, or walks kBackends and keeps the first whose level query succeeds.
 * setup_mixer starts from that result, or from an empty mixer, lays the configured commands over
 * it and only then checks whether anything is left to run. Both take the query function as a
 * parameter, so a caller can replace the real one.
 */
#include "volume/setup.hpp"

namespace quor::volume {

namespace {

std::optional<Mixer> commands_for(std::string_view name, const VolumeConfig& c) {
  return backend_commands(name, c.device, c.mic_device, static_cast<std::uint32_t>(c.step),
                          static_cast<std::uint32_t>(c.max));
}

bool named(const VolumeConfig& c) {
  return c.backend && *c.backend != "auto";
}

}  // namespace

std::optional<Mixer> choose_backend(const VolumeConfig& config, const QueryFn& query) {
  if (named(config)) return commands_for(*config.backend, config);
  for (const std::string_view name : kBackends) {
    auto mixer = commands_for(name, config);
    // The empty check guards front(). Only the first query runs, so a back-end with a second query
    // for mute is accepted on its level alone.
    if (mixer && !mixer->get_volume.empty() && query(mixer->get_volume.front())) return mixer;
  }
  return std::nullopt;
}

std::optional<Mixer> setup_mixer(const VolumeConfig& config, const Logger& log,
                                 const QueryFn& query) {
  Mixer mixer = choose_backend(config, query).value_or(Mixer{.name = "config"});
  const auto over = [](Command& command, const std::optional<std::string>& setting) {
    if (setting) command = shell_command(*setting);
  };
  // get_volume is a list, so one configured command replaces all of the back-end's queries, not
  // just the first.
  if (config.get_volume) mixer.get_volume = {shell_command(*config.get_volume)};
  over(mixer.volume_up, config.volume_up);
  over(mixer.volume_down, config.volume_down);
  over(mixer.set_volume, config.set_volume);
  over(mixer.mute_toggle, config.mute_toggle);
  if (config.get_mic) mixer.get_mic = {shell_command(*config.get_mic)};
  over(mixer.mic_mute_toggle, config.mic_mute_toggle);

  if (mixer.get_volume.empty() && mixer.get_mic.empty() && mixer.volume_up.empty() &&
      mixer.volume_down.empty() && mixer.set_volume.empty() && mixer.mute_toggle.empty() &&
      mixer.mic_mute_toggle.empty()) {
    log.info("warning: no mixer found (tried wpctl, pactl, amixer)");
    return std::nullopt;
  }
  log.info("mixer backend: {}", mixer.name);
  // Without this a named back-end that is not installed or not running
  // shows NO MIXER with nothing said.
  if (named(config) && !log.quiet() && !run_queries(mixer.get_volume, query))
    log.info("warning: {} does not answer", mixer.name);
  return mixer;
}

}  // namespace quor::volume
