/*
 * Derives the data directory and the pid file path, letting a data file named by argument or
 * setting take precedence over the environment's directory.
 */
#include "data/paths.hpp"

#include "runtime/cli.hpp"

namespace quor::data {

namespace fs = std::filesystem;

std::optional<fs::path> data_dir(const PathEnv& env) {
  if (auto base = data_home(env)) return *base / "quorData";
  return std::nullopt;
}

namespace {

std::optional<std::string> named_data_file(std::span<const std::string> args,
                                           const std::optional<std::string>& setting) {
  // The command line wins over the setting.
  if (auto given = arg_value(args, "--data-file")) return given;
  return setting;
}

}  // namespace

std::optional<fs::path> pid_file_path(std::span<const std::string> args,
                                      const std::optional<std::string>& setting,
                                      const PathEnv& env) {
  if (auto named = named_data_file(args, setting)) {
    const fs::path file(*named);
    fs::path dir = file.parent_path();
    if (dir.empty()) dir = ".";
    // "/tmp/moon.json" gives "/tmp/moon.pid". A path ending in a slash, "." or ".." has no usable
    // stem, so "/tmp/" gives "/tmp/quorData.pid".
    std::string stem = file.filename().empty() || file.filename() == "." || file.filename() == ".."
                           ? std::string("quorData")
                           : file.stem().string();
    return dir / (stem + ".pid");
  }
  if (auto dir = data_dir(env)) return *dir / "quorData.pid";
  return std::nullopt;
}

}  // namespace quor::data
