/*
 * Fixture that gives a test its own directory and small helpers to read, write and inspect files
 * below it.
 */
#pragma once
// A fresh directory per test, removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace quor::clip::testing {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "clipstore.XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, so dir_ is set from pattern afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string path(const std::string& relative) const { return (dir_ / relative).string(); }

  // A file that cannot be opened reads as an empty string.
  static std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static void spit(const std::string& file, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
  }
  // Returns permission bits only, or 0 when lstat fails. A symbolic link is reported itself, not
  // its target.
  static mode_t mode_of(const std::string& file) {
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
  }

  std::filesystem::path dir_;
};

}  // namespace quor::clip::testing
