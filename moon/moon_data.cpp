#include "moon/moon_data.hpp"

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "runtime/cli.hpp"
#include "runtime/files.hpp"

namespace quor::moon {

namespace {

std::optional<std::string> string_member(const nlohmann::json& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

MoonRecord record_from(const nlohmann::json& moon) {
  MoonRecord record;
  if (!moon.is_object()) return record;
  record.phase_name = string_member(moon, "phase_name").value_or("");
  if (const auto it = moon.find("illumination"); it != moon.end() && it->is_number())
    record.illumination = it->get<double>();
  record.rise = string_member(moon, "rise");
  record.set = string_member(moon, "set");
  record.transit = string_member(moon, "transit");
  record.next_full = string_member(moon, "next_full");
  record.next_new = string_member(moon, "next_new");
  return record;
}

std::optional<FileTime> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

}  // namespace

MoonDataState MoonDataState::initial(std::chrono::steady_clock::time_point now) {
  MoonDataState state;
  state.last_check = now - std::chrono::seconds(120);
  return state;
}

std::optional<std::filesystem::path> moon_data_path(std::span<const std::string> args,
                                                    const std::optional<std::string>& data_file,
                                                    const PathEnv& env) {
  if (auto option = arg_value(args, "--data-file")) return std::filesystem::path(*option);
  if (data_file) return std::filesystem::path(*data_file);
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    return std::filesystem::path(*env.xdg_data_home) / "quorData/data.json";
  if (env.home) return std::filesystem::path(*env.home) / ".local/share" / "quorData/data.json";
  return std::nullopt;
}

std::optional<MoonRecord> parse_moon_document(std::string_view text) {
  // Without exceptions: a damaged file is an ordinary event, not an error.
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return std::nullopt;
  const auto moon = document.find("moon");
  if (moon == document.end()) return std::nullopt;
  return record_from(*moon);
}

void refresh_moon_data(MoonDataState& state, const std::optional<std::filesystem::path>& path,
                       std::chrono::steady_clock::time_point now) {
  if (std::chrono::duration_cast<std::chrono::seconds>(now - state.last_check) < kLookEvery) return;
  state.last_check = now;
  if (!path) return;

  const auto mtime = modification_time(*path);
  if (!mtime) return;
  if (state.contents && mtime == state.last_mtime) return;

  const auto text = read_file(*path);
  if (!text) return;
  auto record = parse_moon_document(*text);
  // The modification time is kept only with a record, so a file that did
  // not parse is tried again at the next look.
  if (!record) return;
  state.contents = std::move(*record);
  state.last_mtime = mtime;
}

}  // namespace quor::moon
