#include "runtime/data_file.hpp"

#include <cmath>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "runtime/cli.hpp"
#include "runtime/files.hpp"

namespace quor {

std::optional<FileTime> modification_time(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return FileTime{static_cast<std::int64_t>(st.st_mtim.tv_sec),
                  static_cast<std::int64_t>(st.st_mtim.tv_nsec)};
}

std::optional<std::filesystem::path> data_file_path(std::span<const std::string> args,
                                                    const std::optional<std::string>& data_file,
                                                    const PathEnv& env) {
  if (auto option = arg_value(args, "--data-file")) return std::filesystem::path(*option);
  if (data_file) return std::filesystem::path(*data_file);
  if (env.xdg_data_home && !env.xdg_data_home->empty())
    return std::filesystem::path(*env.xdg_data_home) / "quorData/data.json";
  if (env.home) return std::filesystem::path(*env.home) / ".local/share" / "quorData/data.json";
  return std::nullopt;
}

std::optional<nlohmann::json> parse_data_document(std::string_view text) {
  auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

std::optional<std::string> string_member(const nlohmann::json& object, std::string_view name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<double> number_member(const nlohmann::json& object, std::string_view name, double min,
                                    double max) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  const double value = it->get<double>();
  if (!std::isfinite(value) || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<std::string> time_member(const nlohmann::json& object, std::string_view name) {
  auto text = string_member(object, name);
  if (!text) return std::nullopt;
  const std::string& t = *text;
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (t.size() != 5 || t[2] != ':' || !digit(t[0]) || !digit(t[1]) || !digit(t[3]) || !digit(t[4]))
    return std::nullopt;
  const int hours = (t[0] - '0') * 10 + (t[1] - '0');
  const int minutes = (t[3] - '0') * 10 + (t[4] - '0');
  if (hours > 23 || minutes > 59) return std::nullopt;
  return text;
}

void DataFileReader::start(std::chrono::steady_clock::time_point now) {
  last_check = now - std::chrono::seconds(120);
}

void DataFileReader::look(const std::optional<std::filesystem::path>& path,
                          std::chrono::steady_clock::time_point now, const Taker& take) {
  if (now - last_check < kLookEvery) return;
  last_check = now;
  if (!path) return;

  const auto mtime = modification_time(*path);
  if (!mtime || mtime == last_mtime) return;

  const auto text = read_file(*path);
  if (!text) return;
  const auto document = parse_data_document(*text);
  if (!document || !take(*document)) return;
  last_mtime = mtime;
}

}  // namespace quor
