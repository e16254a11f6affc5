#pragma once
// quorVolume's settings: the shared dockapp keys plus the mixer keys, in one
// table that drives the loader, the command-line overrides, the option
// check, the usage text, the annotated file and the wizard.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/dock_config.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"
#include "volume/mixer.hpp"

namespace quor::volume {

// What the annotated file shows as examples on commented lines: the mixer
// found now (its name and command lines), the font fc-match names and the
// mixer GUI found on PATH. Filled just before writing; not keys.
struct TemplateExamples {
  std::optional<Mixer> mixer;
  std::optional<std::string> font;
  std::optional<std::string> right_click;
};

struct VolumeConfig : DockConfig {
  std::optional<std::string> backend;  // "auto", "wpctl", "pactl" or "amixer"
  std::optional<std::string> device;
  std::uint64_t step = 5;      // percent, 1 to 50
  std::uint64_t max = 100;     // percent, 50 to 200
  std::uint64_t interval = 1;  // seconds, 1 to 60
  std::optional<std::string> volume_up;
  std::optional<std::string> volume_down;
  std::optional<std::string> set_volume;
  std::optional<std::string> mute_toggle;
  std::optional<std::string> get_volume;
  bool mic_button = false;
  std::optional<std::string> mic_device;
  std::optional<std::string> mic_mute_toggle;
  std::optional<std::string> get_mic;

  TemplateExamples examples;
};

// The programs offered for the right click, probed by their first word.
inline constexpr ProbedCommand kMixerGuis[] = {
    {"pavucontrol", "pavucontrol"},
    {"pavucontrol-qt", "pavucontrol-qt"},
    {"qpwgraph", "qpwgraph"},
    {"kmix", "kmix"},
    {"gnome-control-center", "gnome-control-center sound"},
};

// The first of kMixerGuis that `which` finds, as its whole command.
std::optional<std::string> detect_mixer_gui(const ProbeFn& found = command_exists);

// What writing the file probes for its examples; tests pass their own.
struct TemplateProbes {
  std::function<std::optional<Mixer>(const VolumeConfig&)> backend;
  std::function<std::optional<std::string>()> font;
  std::function<std::optional<std::string>()> mixer_gui;
};

// The table with the real probes (choose_backend, fc-match, which).
const settings::Table<VolumeConfig>& volume_settings();
settings::Table<VolumeConfig> make_volume_settings(TemplateProbes probes);

// The record with the examples the file is written with: the given mixer,
// and the font and mixer GUI found now.
VolumeConfig with_examples(VolumeConfig config, std::optional<Mixer> mixer,
                           const TemplateProbes& probes);

// The real probes.
TemplateProbes real_template_probes();

}  // namespace quor::volume
