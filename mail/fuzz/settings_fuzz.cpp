// Any bytes as quorMail's settings file give at most three directories, an
// interval of at least 5 seconds and a size in range, and the file written
// from the record loads back to the same directories and values. A label is
// compared without white space at its ends: one taken from a path's last
// component can begin with a space, which the file's trimmed values cannot
// hold.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/maildirs.hpp"
#include "mail/settings.hpp"
#include "runtime/dock_config.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::mail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = mail_settings();
  const MailConfig config = quor::settings::parse(table, text);
  if (config.dirs.size() > kMaxDirs || config.interval < kMinInterval) __builtin_trap();
  if (config.size < quor::kMinSize || config.size > quor::kMaxSize) __builtin_trap();
  for (const auto& dir : config.dirs) (void)shown_label(dir.label);
  const MailConfig again = quor::settings::parse(table, quor::settings::render(table, config));
  const auto same_dirs = [&] {
    if (again.dirs.size() != config.dirs.size()) return false;
    for (std::size_t i = 0; i < config.dirs.size(); ++i) {
      if (again.dirs[i].path != config.dirs[i].path ||
          again.dirs[i].label != quor::trim(config.dirs[i].label))
        return false;
    }
    return true;
  };
  if (!same_dirs() || again.interval != config.interval || again.size != config.size ||
      again.clicks.left_click != config.clicks.left_click || again.quiet != config.quiet ||
      again.background != config.background)
    __builtin_trap();
  return 0;
}
