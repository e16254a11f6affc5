#pragma once
// quorMail's settings: the shared dockapp keys, up to three directories with
// their labels and the counting interval, in one table that drives the
// loader, the overrides, the option check, the annotated file, the usage
// text and the wizard. Also the mail programs the clicks look for.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "mail/maildirs.hpp"
#include "runtime/dock_config.hpp"
#include "runtime/paths.hpp"
#include "runtime/process.hpp"
#include "runtime/settings.hpp"

namespace quor::mail {

inline constexpr std::uint64_t kMinInterval = 5;
inline constexpr std::size_t kMaxDirs = 3;

struct MailConfig : DockConfig {
  std::vector<MailDir> dirs;
  std::uint64_t interval = 30;  // seconds, at least kMinInterval

  // The maildirN and labelN lines of the file, only while it is read.
  std::array<std::optional<std::string>, kMaxDirs> file_dirs;
  std::array<std::optional<std::string>, kMaxDirs> file_labels;
  // The programs found on this system, listed in the file that
  // --write-config and --configure write (empty when a reload writes it).
  std::vector<std::string> found_clients;
  std::vector<std::string> found_compose;
};

// The mail clients of the left click and the compose commands of the right,
// in the order they are looked for. The terminal rows count only when xterm
// is there too.
extern const std::array<ProbedCommand, 9> kMailClients;
extern const std::array<ProbedCommand, 9> kComposeCommands;

// The table. Start-up fills an empty directory list with the detected one;
// --write-config and --configure list the mail programs found.
const settings::Table<MailConfig>& mail_settings();

// The path as the template writes it: HOME, or HOME followed by '/', as "~".
std::string shorten_home(const std::string& path, const std::optional<std::string>& home);

}  // namespace quor::mail
