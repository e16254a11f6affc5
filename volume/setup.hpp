#pragma once
// Which mixer quorVolume drives: the back-end named in the settings, or the
// first of wpctl, pactl and amixer that answers, with each command the
// settings override put in its place.
#include <optional>

#include "runtime/log.hpp"
#include "volume/mixer.hpp"
#include "volume/settings.hpp"

namespace quor::volume {

// A named back-end as it is (nothing run); for auto (or none) the first
// candidate whose level query answers (pactl: its get-sink-volume alone),
// probed with the configured device.
std::optional<Mixer> choose_backend(const VolumeConfig& config, const QueryFn& query = run_query);

// choose_backend, then the seven command settings over it (a mixer named
// "config" when no back-end was found); nothing when no command is left.
// Says which (unless quiet): "mixer backend: {}" or "warning: no mixer found
// (tried wpctl, pactl, amixer)"; a back-end named in the settings whose
// level query does not answer adds "warning: {} does not answer".
std::optional<Mixer> setup_mixer(const VolumeConfig& config, const Logger& log,
                                 const QueryFn& query = run_query);

}  // namespace quor::volume
