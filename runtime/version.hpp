/*
 * Defines the version string as one inline constant for its includers.
 */
#pragma once

namespace quor {
inline constexpr const char* kVersion = "0.1.0";
}
