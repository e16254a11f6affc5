#pragma once
// Text from outside (web answers, curl's and the capture script's error
// output) before it reaches the user's terminal.
#include <cstddef>
#include <string>
#include <string_view>

namespace quor::data {

// Service texts are cut to this many bytes when printed.
inline constexpr std::size_t kMaxShownText = 300;
// A whole failure line, which may hold two service texts (curl's error and
// the answer body) besides its own words.
inline constexpr std::size_t kMaxShownLine = 1000;

// One line safe to print: line breaks and tabs become blanks, other control
// characters (C0, DEL, C1) are dropped, and the text is cut after `max_bytes`
// at a character boundary with "..." added. Expects valid UTF-8.
std::string printable_line(std::string_view text, std::size_t max_bytes = kMaxShownText);

// Like printable_line, but keeps line feeds (a multi-line block).
std::string printable_block(std::string_view text, std::size_t max_bytes);

}  // namespace quor::data
