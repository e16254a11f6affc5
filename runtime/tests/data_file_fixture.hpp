#pragma once
// A private directory holding data.json for the tests of the readers. Each
// write stamps the file with a chosen modification time, so that a rewrite
// within the file system's time resolution is still seen as a change, and
// one with the old time is not.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace quor::test {

class DataFileDir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quor-data-file-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    path_ = dir_ / "data.json";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  void write(std::string_view text, std::int64_t seconds, long nanoseconds = 0) {
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      out << text;
    }
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path_.c_str(), times, 0), 0);
  }

  std::filesystem::path dir_;
  std::filesystem::path path_;  // dir_ / "data.json"
};

}  // namespace quor::test
