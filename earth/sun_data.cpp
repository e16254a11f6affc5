#include "earth/sun_data.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "runtime/cli.hpp"
#include "runtime/files.hpp"

namespace quor::earth {

namespace {

std::optional<std::string> text_member(const nlohmann::json& sun, const char* name) {
  const auto it = sun.find(name);
  if (it == sun.end() || !it->is_string()) {
    return std::nullopt;
  }
  return it->get<std::string>();
}

}  // namespace

SunDataState init_sun_reader(std::chrono::steady_clock::time_point now) {
  SunDataState state;
  // Computed from `now` rather than the clock's epoch, so that the first
  // look is due even on a machine whose monotonic clock started moments ago.
  state.last_check = now - std::chrono::seconds(120);
  return state;
}

std::optional<std::filesystem::path> sun_data_path(std::span<const std::string> args,
                                                   const std::optional<std::string>& data_file,
                                                   const PathEnv& env) {
  if (auto option = arg_value(args, "--data-file")) {
    return std::filesystem::path(*option);
  }
  if (data_file) {
    return std::filesystem::path(*data_file);
  }
  if (env.xdg_data_home && !env.xdg_data_home->empty()) {
    return std::filesystem::path(*env.xdg_data_home) / "quorData/data.json";
  }
  if (env.home) {
    return std::filesystem::path(*env.home) / ".local/share" / "quorData/data.json";
  }
  return std::nullopt;
}

std::optional<SunContents> parse_sun_document(std::string_view text) {
  // Strict: one value, then only JSON whitespace; no exceptions, no comments.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    return std::nullopt;
  }
  if (!document.is_object()) {
    return NoSunData{};
  }
  const auto sun = document.find("sun");
  if (sun == document.end()) {
    return NoSunData{};
  }
  SunData data;
  if (sun->is_object()) {
    data.rise = text_member(*sun, "rise");
    data.set = text_member(*sun, "set");
    data.transit = text_member(*sun, "transit");
    data.civil_twilight_begin = text_member(*sun, "civil_twilight_begin");
    data.civil_twilight_end = text_member(*sun, "civil_twilight_end");
  }
  return data;
}

void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now) {
  if (now - state.last_check < kLookEvery) {
    return;
  }
  state.last_check = now;
  if (!path) {
    return;
  }
  struct stat meta {};
  if (::stat(path->c_str(), &meta) != 0) {
    return;
  }
  const std::optional<FileTime> mtime = FileTime{static_cast<std::int64_t>(meta.st_mtim.tv_sec),
                                                 static_cast<std::int64_t>(meta.st_mtim.tv_nsec)};
  if (!std::holds_alternative<NotReadYet>(state.contents) && mtime == state.last_mtime) {
    return;
  }
  const auto text = read_file(*path);
  if (!text) {
    return;
  }
  auto contents = parse_sun_document(*text);
  if (!contents) {
    // last_mtime stays, so the file is tried again at the next look.
    return;
  }
  state.contents = std::move(*contents);
  state.last_mtime = mtime;
}

std::optional<SunData> shown_sun_data(const SunDataState& state) {
  if (const auto* data = std::get_if<SunData>(&state.contents)) {
    return *data;
  }
  return std::nullopt;
}

}  // namespace quor::earth
