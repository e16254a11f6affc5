// Any bytes as quorMail's settings file give at most three directories, an
// interval of at least 5 seconds and a size in range; the file written from
// the record is never refused, and it loads back to the same directories,
// labels included, and the same values, the colours under any theme.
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
  const auto written = quor::settings::render_for_file(table, config);
  if (!written) __builtin_trap();
  const MailConfig again = quor::settings::parse(table, *written);
  const bool same_colors = again.color == config.color && again.dim_color == config.dim_color;
  if (again.dirs != config.dirs || again.interval != config.interval || again.size != config.size ||
      again.font != config.font || again.theme != config.theme || !same_colors ||
      again.clicks.left_click != config.clicks.left_click ||
      again.clicks.middle_click != config.clicks.middle_click ||
      again.clicks.right_click != config.clicks.right_click || again.verbose != config.verbose ||
      again.quiet != config.quiet || again.background != config.background)
    __builtin_trap();
  return 0;
}
