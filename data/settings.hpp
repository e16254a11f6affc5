#pragma once
// quorData's settings: the record, its loader, the annotated file written by
// --write-config and the --configure wizard.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quor::data {

struct Camera {
  std::string name;
  std::string url;
  std::uint64_t interval = 10;  // minutes, at least 1
};

struct DataConfig {
  std::optional<double> latitude;
  std::optional<double> longitude;
  std::vector<Camera> cameras;  // ascending camera number
  std::optional<std::string> data_file;
  std::optional<std::string> webcam_script;
  std::uint64_t interval = 30;         // minutes, never 0
  std::uint64_t webcam_interval = 10;  // minutes, never 0
  bool background = false;
  bool verbose = false;
  bool quiet = false;
};

}  // namespace quor::data
