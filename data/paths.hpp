#pragma once
// Where quorData keeps its files: the data directory, data.json and the pid
// file. Each may be absent when neither XDG_DATA_HOME nor HOME is usable.
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "runtime/paths.hpp"

namespace quor::data {

// The data file itself is found by the dockapps' rule, data_file_path in
// runtime/data_file.hpp.
std::optional<std::filesystem::path> data_dir(const PathEnv& env);

// Beside a data file that was named (its stem plus ".pid"), else
// quorData.pid in the data directory.
std::optional<std::filesystem::path> pid_file_path(std::span<const std::string> args,
                                                   const std::optional<std::string>& setting,
                                                   const PathEnv& env);

}  // namespace quor::data
