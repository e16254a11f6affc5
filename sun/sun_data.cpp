#include "sun/sun_data.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "runtime/cli.hpp"
#include "runtime/files.hpp"

namespace quor::sun {

namespace {

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<FileTime> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

const std::optional<std::string> kAbsent;

}  // namespace

const std::optional<std::string>& SunDataState::rise() const {
  return contents ? contents->rise : kAbsent;
}
const std::optional<std::string>& SunDataState::set() const {
  return contents ? contents->set : kAbsent;
}

bool ShownTimes::take_change(const SunDataState& state) {
  const bool now_has_data = state.contents.has_value();
  if (now_has_data == has_data && state.rise() == rise && state.set() == set) return false;
  has_data = now_has_data;
  rise = state.rise();
  set = state.set();
  return true;
}

SunDataState init_sun_reader(std::chrono::steady_clock::time_point now) {
  SunDataState state;
  state.last_check = now - std::chrono::seconds(120);
  return state;
}

std::optional<std::filesystem::path> sun_data_path(std::span<const std::string> args,
                                                   const std::optional<std::string>& data_file,
                                                   const PathEnv& env) {
  if (auto option = arg_value(args, "--data-file")) return std::filesystem::path(*option);
  if (data_file) return std::filesystem::path(*data_file);
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    return std::filesystem::path(*env.xdg_data_home) / "quorData/data.json";
  if (env.home) return std::filesystem::path(*env.home) / ".local/share" / "quorData/data.json";
  return std::nullopt;
}

std::optional<SunData> parse_sun_document(std::string_view text) {
  // Without exceptions: a damaged file is an ordinary event, not an error.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto sun = document.find("sun");
  if (sun == document.end()) return std::nullopt;
  SunData data;
  if (!sun->is_object()) return data;
  data.rise = string_member(*sun, "rise");
  data.set = string_member(*sun, "set");
  data.transit = string_member(*sun, "transit");
  data.civil_twilight_begin = string_member(*sun, "civil_twilight_begin");
  data.civil_twilight_end = string_member(*sun, "civil_twilight_end");
  return data;
}

void refresh_sun_data(SunDataState& state, const std::optional<std::filesystem::path>& path,
                      std::chrono::steady_clock::time_point now) {
  if (std::chrono::duration_cast<std::chrono::seconds>(now - state.last_check) < kLookEvery) return;
  state.last_check = now;
  if (!path) return;

  const auto mtime = modification_time(*path);
  if (!mtime) return;
  if (state.contents && mtime == state.last_mtime) return;

  const auto text = read_file(*path);
  if (!text) return;
  auto data = parse_sun_document(*text);
  // The modification time is kept only with a good read, so a file that
  // did not parse, or had no `sun`, is tried again at the next look.
  if (!data) return;
  state.contents = std::move(*data);
  state.last_mtime = mtime;
}

}  // namespace quor::sun
