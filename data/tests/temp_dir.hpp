/*
 * Makes a uniquely named directory when constructed, throwing if that fails, and deletes it with
 * its contents when destroyed; copying is barred because two owners would delete the same
 * directory.
 */
#pragma once
// A private temporary directory per test, removed afterwards.
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace quor::data {

class TempDir {
 public:
  TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quordata-test-XXXXXX").string();
    // mkdtemp replaces the six X in place, so it needs a writable string.
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::system_error(errno, std::generic_category());
    path_ = pattern;
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quor::data
