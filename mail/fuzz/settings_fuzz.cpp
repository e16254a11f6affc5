// Any bytes as quorMail's settings file give at most three directories, an
// interval of at least 5 seconds and a size in range, and the file written
// from the record loads back to the same directories and values.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/maildirs.hpp"
#include "mail/settings.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quor::mail;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto& table = mail_settings();
  const MailConfig config = quor::settings::parse(table, text);
  if (config.dirs.size() > kMaxDirs || config.interval < kMinInterval) __builtin_trap();
  if (config.size < quor::kMinSize || config.size > quor::kMaxSize) __builtin_trap();
  for (const auto& dir : config.dirs) (void)shown_label(dir.label);
  const MailConfig again = quor::settings::parse(table, quor::settings::render(table, config));
  if (again.dirs != config.dirs || again.interval != config.interval || again.size != config.size ||
      again.clicks.left_click != config.clicks.left_click || again.quiet != config.quiet ||
      again.background != config.background)
    __builtin_trap();
  return 0;
}
