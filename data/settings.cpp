/*
 * Describes quorData's configuration as one table, from which the shared settings code loads the
 * file, renders the annotated copy, asks the wizard's questions and reads the options. Numbered
 * camera lines fit no fixed key, so load_camera_line gathers them in the record by number, and
 * build_cameras turns them into the camera list after the last line. Refused coordinates leave a
 * message in the record for others to show. The functions at the end only hand the table to the
 * shared loader and renderer.
 */
#include "data/settings.hpp"

#include <algorithm>
#include <limits>

#include "data/document.hpp"
#include "data/text.hpp"
#include "runtime/utf8.hpp"

namespace quor::data {

namespace {

using settings::field;
using settings::Key;
using settings::Lines;
using settings::TemplateItem;
using C = DataConfig;

// For the minute settings only the lower bound of 1 matters, so the upper one is the largest value
// the type holds.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// webcamN = NAME URL and webcamN_interval = MINUTES; N is a number with an
// optional '+', so webcam01 and webcam1 are the same camera.
bool load_camera_line(C& c, std::string_view key, std::string_view value) {
  // Past this test the key counts as handled even when its number or value is unusable: the
  // function returns true and stores nothing.
  if (!key.starts_with("webcam")) return false;
  std::string_view number = key.substr(6);
  constexpr std::string_view kIntervalSuffix = "_interval";
  // The suffix has to go before the number is parsed, or webcam2_interval would be read as the
  // number "2_interval".
  if (number.ends_with(kIntervalSuffix)) {
    number.remove_suffix(kIntervalSuffix.size());
    auto n = parse_unsigned(number);
    auto minutes = parse_unsigned(value);
    // A zero or unreadable interval is dropped, so an earlier good line for the same camera
    // stands. A later good one replaces it.
    if (n && minutes && *minutes > 0) c.camera_lines.intervals[*n] = *minutes;
    return true;
  }
  auto n = parse_unsigned(number);
  // The text is copied, as value is only a view. Whether it holds both a name and a URL is checked
  // in build_cameras.
  if (n && !value.empty()) c.camera_lines.descriptions[*n] = std::string(value);
  return true;
}

void build_cameras(C& c) {
  c.cameras.clear();
  // The map goes by ascending number, so webcam3 written above webcam1 still comes second. An
  // interval without a description makes no camera.
  for (const auto& [n, description] : c.camera_lines.descriptions) {
    const auto words = split_white_space(description);
    // Words after the name and the URL are ignored.
    if (words.size() < 2) continue;
    // The default interval is read here, after the whole file, so webcam_interval also applies to
    // cameras listed above it.
    Camera camera{std::string(words[0]), std::string(words[1]), c.webcam_interval};
    if (auto own = c.camera_lines.intervals.find(n); own != c.camera_lines.intervals.end())
      camera.interval = own->second;
    // Holds Camera's rule of at least one minute, whichever source the interval came from.
    camera.interval = std::max<std::uint64_t>(camera.interval, 1);
    c.cameras.push_back(std::move(camera));
  }
  // The raw lines are used up; from here on the record holds cameras only as the finished list.
  c.camera_lines = {};
}

// A coordinate out of its range (or not a finite number) falls back to
// geolocation; the user must learn that the line was not taken.
Key<C> coordinate_key(std::string name, settings::Field<C, std::optional<double>> f, double min,
                      double max) {
  Key<C> k = settings::float_key<C>(name, f, min, max, "# " + name + " =", {});
  // The loader made by float_key moves into take and is called first; this wrapper only adds the
  // message on a refusal. Name and bounds are captured by value because the lambda outlives this
  // call.
  k.load = [name, min, max, take = std::move(k.load)](C& c, std::string_view value) {
    if (take(c, value)) return true;
    // The message is stored, not printed, since loading itself says nothing. The value is raw file
    // text, so it goes through printable_line first.
    c.ignored.push_back(fmt::format("ignoring {} = {} (must be {} to {})", name,
                                    printable_line(value), plain_number(min), plain_number(max)));
    return false;
  };
  return k;
}

TemplateItem<C> camera_lines() {
  return [](const C& c, Lines& out) {
    // With no cameras the file shows commented examples, which add none when it is read back.
    if (c.cameras.empty()) {
      out.push_back("# webcam1 = lighthouse https://www.example.com/live/lighthouse");
      out.push_back("# webcam1_interval = 10");
      out.push_back("# webcam2 = harbor https://www.example.com/live/harbor");
      return;
    }
    // Cameras are numbered afresh from 1, so webcam1 and webcam3 are written as webcam1 and
    // webcam2.
    std::size_t i = 1;
    for (const Camera& camera : c.cameras) {
      out.push_back(fmt::format("webcam{} = {} {}", i, camera.name, camera.url));
      // Written even when it equals the default. Once such a file is loaded, changing
      // webcam_interval no longer affects these cameras.
      out.push_back(fmt::format("webcam{}_interval = {}", i, camera.interval));
      ++i;
    }
  };
}

settings::Table<C> make_table() {
  using namespace settings;
  Table<C> t;
  t.program = "quorData";
  t.keys = {
      coordinate_key("latitude", field<C>(&C::latitude), -90, 90),
      coordinate_key("longitude", field<C>(&C::longitude), -180, 180),
      unsigned_key<C>("interval", field<C>(&C::interval), 1, kNoLimit, 30, {}),
      path_key<C>("data_file", field<C>(&C::data_file), "# data_file =", {}),
      path_key<C>("webcam_script", field<C>(&C::webcam_script),
                  "# webcam_script = ~/.local/bin/get-webcams.sh", {}),
      unsigned_key<C>("webcam_interval", field<C>(&C::webcam_interval), 1, kNoLimit, 10, {}),
      bool_key<C>("background", field<C>(&C::background), "# background = true", {}),
      bool_key<C>("verbose", field<C>(&C::verbose), "# verbose = true", {}),
      bool_key<C>("quiet", field<C>(&C::quiet), "# quiet = true", {}),
  };
  // The first hook receives keys such as webcam1 that are not in the list above. The second needs
  // the complete file, because an interval line may come before or after its description.
  t.other_key = load_camera_line;
  t.after_load = build_cameras;
  t.file_theme_rule = false;

  // Captures t by reference, which is fine only because the lambda is used within this function.
  // The keys are filled in before it hands the table to key_line.
  auto key = [&t](std::string_view name) { return key_line(t, name); };
  // The order here is the order of the written file. The tests compare some of these lines
  // literally, including the first one.
  t.layout = {
      comment<C>("# quorData configuration"),
      comment<C>("# See: quorData --help"),
      blank<C>(),
      comment<C>("# Latitude (decimal degrees, positive = north)"),
      key("latitude"),
      blank<C>(),
      comment<C>("# Longitude (decimal degrees, positive = east)"),
      key("longitude"),
      blank<C>(),
      comment<C>("# Fetch interval in minutes"),
      key("interval"),
      blank<C>(),
      comment<C>("# Where to write data.json (default: $XDG_DATA_HOME/quorData/data.json)."),
      comment<C>("# Point the quor* reader apps at the same path with their --data-file."),
      key("data_file"),
      blank<C>(),
      comment<C>("# Webcam capture (optional) \u2014 a cron alternative. quorData runs the"),
      comment<C>("# get-webcams.sh capture script on a schedule, one worker thread per"),
      comment<C>("# camera, and logs each fetch. It only orchestrates the script; it does"),
      comment<C>("# not fetch frames itself. quorWebCam displays the snapshots."),
      comment<C>("#"),
      comment<C>("# Path to the capture script (default: get-webcams.sh on PATH)"),
      key("webcam_script"),
      comment<C>("# Default capture interval in minutes (per-camera override below)"),
      key("webcam_interval"),
      comment<C>("# One camera per indexed pair: webcamN = NAME URL, optional webcamN_interval"),
      camera_lines(),
      blank<C>(),
      comment<C>("# Run as background daemon"),
      key("background"),
      blank<C>(),
      comment<C>("# Show informational messages"),
      key("verbose"),
      blank<C>(),
      comment<C>("# Suppress informational messages"),
      key("quiet"),
  };

  // The true flag marks the options that take a path. Options bound to a field change the record
  // directly; the plain ones name no field here.
  t.options = {
      plain_option<C>("--once", false),
      unsigned_option<C>("--interval", field<C>(&C::interval), 1, kNoLimit),
      plain_option<C>("--data-file", true),
      plain_option<C>("--config", true),
      plain_option<C>("--write-config", true),
      plain_option<C>("--configure", false),
      flag_option<C>("--background", field<C>(&C::background)),
      flag_option<C>("--quiet", field<C>(&C::quiet)),
      flag_option<C>("--verbose", field<C>(&C::verbose)),
      plain_option<C>("--help", false),
  };
  // A single dash also starts an option, so -v is refused as unknown instead of passing as a stray
  // word.
  t.single_dash_options = true;

  // Questions come in this order. The placeholder shows the current value: "Latitude [10]: " when
  // set, "Latitude: " when not.
  t.wizard = {
      ask_float<C>("Latitude{}: ", field<C>(&C::latitude), -90, 90, "",
                   "  Invalid number, keeping current"),
      ask_float<C>("Longitude{}: ", field<C>(&C::longitude), -180, 180, "",
                   "  Invalid number, keeping current"),
      ask_unsigned<C>("Fetch interval in minutes [{}]: ", field<C>(&C::interval), 1, kNoLimit,
                      "  Must be >= 1, keeping {}"),
      ask_yes_no<C>("Run as background daemon? [{}]: ", field<C>(&C::background)),
  };
  // A written file keeps what was loaded: with interval = 45 in the file, --interval 5 still
  // writes 45.
  t.write_with_overrides = false;
  // The exit status when no config path can be worked out, as opposed to 1 for a failed write.
  t.no_path_status = 101;
  t.write_failure_line = "quordata: failed to write config: {}";

  // The lines are static and view string literals, so the table may go on referring to them after
  // this function returns.
  static const std::vector<std::string_view> usage = [] {
    std::vector<std::string_view> lines = {
        "quorData - Shared astronomy and weather data daemon",
        "",
        "Usage: quorData [OPTIONS]",
        "",
        "Options:",
        "  --background           Fork to background after setup",
        "                         (or background=true in config)",
        "  --once                 Fetch once and exit",
        "  --interval MINUTES     Fetch interval (minimum 1, default 30)",
        "  --verbose              Show informational messages",
        "  --quiet                Suppress informational messages",
        "  --write-config [PATH]  Write annotated config file and exit",
        "  --configure            Interactive configuration wizard",
        "  --config PATH          Load config from PATH (default:",
        "                         $XDG_CONFIG_HOME/quorData/config)",
        "  --data-file PATH       Write data.json to PATH (default:",
        "                         $XDG_DATA_HOME/quorData/data.json);",
        "                         point the quor* readers at the same path)",
        "  --help                 Show this help message",
        "",
        "Config: ${XDG_CONFIG_HOME:-~/.config}/quorData/config",
        "Output: ${XDG_DATA_HOME:-~/.local/share}/quorData/data.json",
        "",
    };
    for (std::string_view line : kServiceVariablesHelp) lines.push_back(line);
    return lines;
  }();
  t.usage = usage;
  return t;
}

}  // namespace

const settings::Table<DataConfig>& data_table() {
  return settings::made_once<make_table>();
}

// The arguments serve only to find the file here; values such as --interval are not passed on to
// the loader.
DataConfig load_data_config(std::span<const std::string> args) {
  return settings::load_file(data_table(), settings::settings_path(data_table(), args));
}

std::string render_data_config(const DataConfig& config) {
  return settings::render(data_table(), config);
}

}  // namespace quor::data
