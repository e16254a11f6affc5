#pragma once
#include "runtime/dock_config.hpp"
#include "runtime/settings.hpp"

namespace quor::example {

// quorExample has only the settings every dockapp shares.
struct ExampleConfig : DockConfig {};

const settings::Table<ExampleConfig>& example_table();

}  // namespace quor::example
