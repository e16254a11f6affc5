/*
 * Creates uniquely named directories, fills and reads files in them, and deletes them again. The
 * name ties each directory to the pid that made it; the first TempDir under a given base uses that
 * to clear the leftovers of dead processes before making its own. Home only adds a fixed layout on
 * top.
 */
#include "tests/harness/temp_home.hpp"

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quor::test {

namespace fs = std::filesystem;

namespace {

void remove_tree(const fs::path& path) {
  std::error_code ignored;
  // A program under test may have left read-only directories behind.
  for (auto it = fs::recursive_directory_iterator(path, ignored);
       it != fs::recursive_directory_iterator(); it.increment(ignored)) {
    // is_directory follows links, so symlinks are excluded; otherwise the chmod would reach a
    // target outside the tree. Rights are added before the iterator steps on and descends into the
    // directory.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
  }
  fs::remove_all(path, ignored);
}

// The pid in a name made by TempDir ("<prefix>.<pid>-XXXXXX"), or 0.
pid_t owner_of(const std::string& name) {
  const auto dash = name.rfind('-');
  const auto dot = name.rfind('.', dash);
  // The dash and mkdtemp's six characters make 7: "quor-home.123-Ab12Cd" gives 123. Searching from
  // the end lets the prefix itself contain dashes.
  if (dash == std::string::npos || dot == std::string::npos || !name.starts_with("quor-") ||
      name.size() - dash != 7) {
    return 0;
  }
  pid_t pid = 0;
  for (size_t i = dot + 1; i < dash; ++i) {
    if (name[i] < '0' || name[i] > '9') return 0;
    pid = pid * 10 + (name[i] - '0');
  }
  return pid;
}

// A test binary killed outright (a ctest time-out) cannot remove its
// directories; the next one removes those whose owner is gone.
void sweep_orphans(const fs::path& base) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(base, ignored)) {
    const pid_t pid = owner_of(entry.path().filename().string());
    struct stat st;
    // pid 0 would make kill address our own process group. lstat keeps a symlink from passing as a
    // directory.
    if (pid <= 0 || lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != getuid()) {
      continue;
    }
    // Signal 0 only probes. EPERM means that the process exists under another user, so only ESRCH
    // counts as gone.
    if (kill(pid, 0) != 0 && errno == ESRCH) remove_tree(entry.path());
  }
}

}  // namespace

TempDir::TempDir(std::string_view prefix) {
  const char* tmp = std::getenv("TMPDIR");
  fs::path base = (tmp != nullptr && *tmp != '\0') ? fs::path(tmp) : fs::path("/tmp");
  {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    std::lock_guard lock(mutex);
    // insert reports true once per base, so later TempDirs skip the scan. The lock is held through
    // the sweep, so threads cannot sweep together.
    if (swept.insert(base).second) sweep_orphans(base);
  }
  std::string pattern =
      (base / (std::string(prefix) + "." + std::to_string(getpid()) + "-XXXXXX")).string();
  // mkdtemp overwrites the X's in place, so it needs a writable, terminated copy; `pattern` stays
  // intact for the error message.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = buffer.data();
}

TempDir::~TempDir() {
  remove_tree(path_);
}

fs::path TempDir::write(const fs::path& relative, std::string_view content, fs::perms perms) {
  const fs::path full = path_ / relative;
  fs::create_directories(full.parent_path());
  {
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + full.string());
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + full.string());
  }
  // Set after the stream has closed, so a read-only mode cannot block the write, and exactly,
  // whatever the umask.
  fs::permissions(full, perms, fs::perm_options::replace);
  return full;
}

std::string TempDir::read(const fs::path& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool TempDir::exists(const fs::path& relative) const {
  std::error_code ignored;
  return fs::exists(path_ / relative, ignored);
}

Home::Home() : TempDir("quor-home") {
  for (const fs::path& dir : {config_dir(), data_dir(), cache_dir(), state_dir()}) {
    fs::create_directories(dir);
  }
  fs::create_directory(runtime_dir());
  // The umask decides the mode at creation, so 0700 is set explicitly.
  fs::permissions(runtime_dir(), fs::perms::owner_all, fs::perm_options::replace);
}

}  // namespace quor::test
