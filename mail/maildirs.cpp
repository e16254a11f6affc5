#include "mail/maildirs.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "runtime/paths.hpp"
#include "runtime/utf8.hpp"

namespace quor::mail {

namespace {

std::optional<std::string> utf8_variable(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool is_directory(const std::filesystem::path& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path, ec);
}

// A directory stream closed when it goes out of scope.
class Listing {
 public:
  explicit Listing(int fd) : dir_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
    if (fd >= 0 && !dir_) ::close(fd);
  }
  ~Listing() {
    if (dir_) ::closedir(dir_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  explicit operator bool() const { return dir_ != nullptr; }
  const dirent* next() { return ::readdir(dir_); }
  int fd() const { return ::dirfd(dir_); }

 private:
  DIR* dir_;
};

bool is_dot_or_dotdot(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// The entry's own type (links not followed): from the listing when the file
// system gives it, else from lstat. DT_UNKNOWN when neither can tell.
unsigned char own_type(const Listing& listing, const dirent& entry) {
  if (entry.d_type != DT_UNKNOWN) return entry.d_type;
  struct stat st {};
  if (::fstatat(listing.fd(), entry.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISREG(st.st_mode)) return DT_REG;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  return DT_UNKNOWN;
}

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

std::uint64_t count_new_files(const std::string& dir) {
  Listing listing(::open((dir + "/new").c_str(), kDirFlags));  // `new` may be a link
  if (!listing) return 0;
  std::uint64_t n = 0;
  while (const dirent* entry = listing.next())
    if (!is_dot_or_dotdot(entry->d_name) && own_type(listing, *entry) == DT_REG) ++n;
  return n;
}

}  // namespace

std::string default_mail_label(std::string_view path) {
  while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
  const auto slash = path.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
  if (last.empty() || last == "." || last == "..") return "Mail";
  return utf8_lossy(last);
}

MailDir mail_dir(std::string path) {
  std::string label = default_mail_label(path);
  return MailDir{std::move(path), std::move(label)};
}

std::string shown_label(std::string_view label) {
  constexpr std::size_t kMaxBytes = 6;
  if (!is_valid_utf8(label)) return shown_label(utf8_lossy(label));
  return std::string(label.substr(0, utf8_prefix_length(label, kMaxBytes)));
}

DetectEnv DetectEnv::from_process() {
  DetectEnv env;
  env.home = utf8_variable("HOME");
  env.maildir = utf8_variable("MAILDIR");
  // The password entry of the real user, not $USER: the environment must not
  // move the spool candidate elsewhere.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && is_valid_utf8(pw->pw_name))
    env.user = pw->pw_name;
  return env;
}

std::vector<MailDir> detect_mail_dir(const DetectEnv& env) {
  if (!env.home) return {};
  if (env.maildir) {
    std::string path = expand_home(*env.maildir, env.home);
    if (is_directory(path)) return {mail_dir(std::move(path))};
  }
  for (const char* name : {"/Maildir", "/Mail", "/.maildir", "/.mail"}) {
    std::string path = *env.home + name;
    if (is_directory(path)) return {mail_dir(std::move(path))};
  }
  if (env.user && !env.user->empty() && env.user->find('/') == std::string::npos) {
    const auto spool = env.spool_dir / *env.user;
    std::error_code ec;
    if (std::filesystem::exists(spool, ec)) return {MailDir{spool.string(), "Spool"}};
  }
  return {};
}

std::uint64_t count_unread(const std::filesystem::path& dir) {
  std::uint64_t total = 0;
  // Directories still to visit: a deep tree costs memory, not stack.
  std::vector<std::string> pending{dir.string()};
  bool top = true;
  while (!pending.empty()) {
    const std::string here = std::move(pending.back());
    pending.pop_back();
    total += count_new_files(here);
    // Below the top, a directory replaced by a link since it was listed is
    // not entered.
    Listing listing(::open(here.c_str(), kDirFlags | (top ? 0 : O_NOFOLLOW)));
    top = false;
    if (!listing) continue;
    while (const dirent* entry = listing.next()) {
      const std::string_view name = entry->d_name;
      if (is_dot_or_dotdot(entry->d_name) || name == "new" || name == "cur" || name == "tmp")
        continue;
      if (own_type(listing, *entry) == DT_DIR) pending.push_back(here + "/" + entry->d_name);
    }
  }
  return total;
}

void count_all_unread(const std::vector<MailDir>& dirs, UnreadCounts& into) {
  into.counts.assign(dirs.size(), 0);
  into.total = 0;
  for (std::size_t i = 0; i < dirs.size(); ++i) {
    std::error_code ec;
    if (!std::filesystem::exists(dirs[i].path, ec)) continue;
    into.counts[i] = count_unread(dirs[i].path);
    into.total += into.counts[i];
  }
}

}  // namespace quor::mail
