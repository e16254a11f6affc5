#pragma once
// The window manager's name, asked at start-up and, while none is found,
// again at each opening of the popup: _NET_WM_NAME of the window named by
// the root's _NET_SUPPORTING_WM_CHECK, else that window's WM_NAME (both
// read as UTF-8, malformed bytes replaced, trimmed).
#include <optional>
#include <string>

#include "runtime/x11.hpp"

namespace quor::sysinfo {

// Absent without a check window, on any X error, or when both names are
// empty.
std::optional<std::string> query_wm_name(XConnection& x);

}  // namespace quor::sysinfo
