/*
 * Locates recorded files below the source root named by QUOR_SOURCE_DIR, or below the working
 * directory when that is unset, and reads them whole.
 */
#pragma once
// Recorded service answers and other files under data/tests/fixtures.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace quor::data {

inline std::filesystem::path fixture_path(const std::string& name) {
  const char* root = std::getenv("QUOR_SOURCE_DIR");
  return std::filesystem::path(root ? root : ".") / "data" / "tests" / "fixtures" / name;
}

// A file that cannot be opened gives an empty string, so callers may poll for one.
inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string fixture(const std::string& name) {
  return read_text(fixture_path(name));
}

}  // namespace quor::data
