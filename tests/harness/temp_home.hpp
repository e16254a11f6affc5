#pragma once
// Private directories for tests: nothing a test does may touch the files of
// the person running it, and parallel tests must not see each other.
#include <filesystem>
#include <string>
#include <string_view>

namespace quor::test {

// A fresh directory under $TMPDIR (or /tmp), removed with everything in it
// when the object goes away. Its name carries the test binary's pid, so that
// the directories of a binary that was killed are removed by the next one.
class TempDir {
 public:
  explicit TempDir(std::string_view prefix = "quor-test");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `content` to `relative` below the directory, creating parent
  // directories; returns the full path. Throws on failure.
  std::filesystem::path write(const std::filesystem::path& relative, std::string_view content,
                              std::filesystem::perms perms = std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_write);
  // Reads a file below the directory whole; empty when it does not exist.
  std::string read(const std::filesystem::path& relative) const;
  bool exists(const std::filesystem::path& relative) const;

 private:
  std::filesystem::path path_;
};

// A home directory as a program sees it: HOME itself, .config, .local/share
// and a 0700 runtime directory, all private to one test.
class Home : public TempDir {
 public:
  Home();

  std::filesystem::path config_dir() const { return path() / ".config"; }      // XDG_CONFIG_HOME
  std::filesystem::path data_dir() const { return path() / ".local/share"; }   // XDG_DATA_HOME
  std::filesystem::path runtime_dir() const { return path() / "run"; }         // XDG_RUNTIME_DIR
  std::filesystem::path cache_dir() const { return path() / ".cache"; }        // XDG_CACHE_HOME
  std::filesystem::path state_dir() const { return path() / ".local/state"; }  // XDG_STATE_HOME
};

}  // namespace quor::test
