#pragma once
// A folder of the fuzz target's own for the real files it reads and writes:
// made at the first call (under $TMPDIR, else /tmp) and removed with all it
// holds when the process exits.
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace quor::fuzz {

inline const std::filesystem::path& scratch_dir() {
  // Never destroyed, so that the exit handler can still read it.
  static const auto* dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quor-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return made;
  }();
  return *dir;
}

// An empty folder `name` inside scratch_dir(), emptied again at every call.
inline std::filesystem::path fresh_folder(const char* name) {
  const std::filesystem::path folder = scratch_dir() / name;
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

}  // namespace quor::fuzz
