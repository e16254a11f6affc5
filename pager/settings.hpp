#pragma once
// quorPager's settings: the shared dockapp keys plus the highlight colour of
// the current desktop's button, in one table that drives the loader, the
// overrides, the option check, the annotated file, the usage text and the
// wizard.
#include <optional>

#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::pager {

struct PagerConfig : DockConfig {
  // Absent: the face uses `color`.
  std::optional<Rgb> highlight_color;
};

// The zenburn theme's highlight: set after the file unless the file gave
// one, and by --theme zenburn while it is still unset.
inline constexpr Rgb kZenburnHighlight{240, 221, 158};

const settings::Table<PagerConfig>& pager_settings();

}  // namespace quor::pager
