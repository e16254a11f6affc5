#pragma once
// UTF-8 and white-space rules for text read from files: quorClip's
// configuration and history, quorNetwork's route table. White space is
// Unicode White_Space, not the C locale's idea of it.
#include <cstddef>
#include <string_view>

#include "runtime/paths.hpp"  // is_valid_utf8

namespace quor {

// Unicode White_Space: U+0009..U+000D, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Trims Unicode white space at both ends of valid UTF-8 text.
std::string_view trim_space(std::string_view text);

// Length of the longest prefix of valid UTF-8 `text` that holds at most
// `max_bytes` bytes and ends on a character boundary.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes);

// Decodes the character at `pos` of valid UTF-8 text and advances `pos`.
char32_t next_code_point(std::string_view text, std::size_t& pos);

}  // namespace quor
