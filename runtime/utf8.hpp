#pragma once
// UTF-8: the well-formedness check, lossy decoding, code points and Unicode
// white space. Well-formed means no overlong forms, no UTF-16 surrogates and
// nothing past U+10FFFF. White space is Unicode White_Space (the history,
// configuration and protocol formats define it so), not the C locale's.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace quor {

// U+FFFD REPLACEMENT CHARACTER as UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Length of the well-formed sequence that starts at `text[pos]` (pos <
// text.size()), 0 when none does. Inline: the JSON reader calls it per
// character.
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t pos) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[pos + k]); };
  const unsigned char c = b(0);
  if (c < 0x80) return 1;
  const std::size_t left = text.size() - pos;
  const auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  if (c >= 0xC2 && c <= 0xDF) return left >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && b(1) < 0xA0) return 0;   // overlong
    if (c == 0xED && b(1) >= 0xA0) return 0;  // surrogate
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && b(1) < 0x90) return 0;   // overlong
    if (c == 0xF4 && b(1) >= 0x90) return 0;  // past U+10FFFF
    return 4;
  }
  return 0;
}

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The bytes as UTF-8, each broken sequence replaced by one U+FFFD: the lead
// byte and the continuation bytes that could still have belonged to it
// ("\xE2\x82" is one, an overlong "\xC0\xAF" two).
std::string utf8_lossy(std::string_view bytes);

// Decodes the character at `pos` and advances `pos` past it. A byte that
// starts no well-formed sequence gives U+FFFD and advances by one.
char32_t next_code_point(std::string_view text, std::size_t& pos);

// Writes `cp` as UTF-8 at `out` (room for 4 bytes); returns the end.
inline char* write_utf8(char* out, char32_t cp) {
  if (cp < 0x80) {
    *out++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out++ = static_cast<char>(0xC0 | (cp >> 6));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (cp >> 12));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (cp >> 18));
    *out++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return out;
}

void append_utf8(std::string& out, char32_t cp);

// Unicode White_Space: U+0009..U+000D, space, U+0085, U+00A0, U+1680,
// U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
bool is_white_space(char32_t c);

// Byte length of the white-space character at the start of `text`, 0 when
// there is none.
std::size_t white_space_length(std::string_view text);

// `text` without the white-space characters at both ends.
std::string_view trim_space(std::string_view text);

// The words of `text`: the runs between white-space characters
// (is_white_space; a broken byte is no white space). None for empty text or
// white space only.
std::vector<std::string_view> split_white_space(std::string_view text);

// The parts of `text` between its `separator` bytes, untrimmed, empty ones
// included: one more part than separators, so an empty text is one empty
// part. An ASCII separator never cuts a UTF-8 character.
std::vector<std::string_view> split_at(std::string_view text, char separator);

// Length of the longest prefix of valid UTF-8 `text` that holds at most
// `max_bytes` bytes and ends on a character boundary.
std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes);

}  // namespace quor
