#pragma once
// What quorMail watches and how it counts: the directory entries with their
// labels, the directory found when none is configured, and the unread count
// of a Maildir tree (the message files of every `new` folder in it).
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quor::mail {

struct MailDir {
  std::string path;  // after "~" expansion; may be relative
  std::string label;

  bool operator==(const MailDir&) const = default;
};

// One count per directory, in list order, and their sum.
struct UnreadCounts {
  std::vector<std::uint64_t> counts;
  std::uint64_t total = 0;

  bool operator==(const UnreadCounts&) const = default;
};

// The last component of the path when it is a plain name (trailing slashes
// dropped; ".", "..", "/" and "" are not), invalid UTF-8 replaced; else
// "Mail".
std::string default_mail_label(std::string_view path);

// A MailDir for the path, labelled with its default label.
MailDir mail_dir(std::string path);

// The label as the tile shows it: at most six bytes, cut at the last whole
// UTF-8 character (invalid bytes replaced first).
std::string shown_label(std::string_view label);

// What detection reads from the process: HOME and MAILDIR (absent when unset
// or not UTF-8), the user name of the real user id's password entry, and the
// spool directory.
struct DetectEnv {
  std::optional<std::string> home;
  std::optional<std::string> maildir;
  std::optional<std::string> user;
  std::filesystem::path spool_dir = "/var/mail";

  static DetectEnv from_process();
};

// No HOME: nothing. Else MAILDIR (expanded) when it is a directory; else the
// first directory of HOME/Maildir, /Mail, /.maildir, /.mail; else the spool
// file or directory of the user ("Spool"); else nothing.
std::vector<MailDir> detect_mail_dir(const DetectEnv& env = DetectEnv::from_process());

// The message files in `new` of the directory and of every directory below
// it, skipping `new`, `cur` and `tmp` as places to descend into. Symbolic
// links are never counted nor entered (a `new` that is a link is read).
// Anything unreadable counts 0.
std::uint64_t count_unread(const std::filesystem::path& dir);

// Recounts every directory of the list (a missing one counts 0).
void count_all_unread(const std::vector<MailDir>& dirs, UnreadCounts& into);

}  // namespace quor::mail
