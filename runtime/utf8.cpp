/*
 * Checks, repairs, decodes and splits UTF-8 text. Decoding rests on utf8_sequence_length, whose 0
 * marks a broken sequence: is_valid_utf8 stops there, while utf8_lossy and next_code_point put
 * U+FFFD in its place and go on. The trimming and splitting functions return views into the
 * caller's text, which must outlive them.
 */
#include "runtime/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace quor {

namespace {

// Code point of a sequence utf8_sequence_length has measured as `len` bytes.
char32_t decode(std::string_view text, std::size_t pos, std::size_t len) {
  // Through unsigned char, because a signed char of 0x80 or more would carry its sign into the
  // high bits.
  const auto b = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[pos + k]));
  };
  switch (len) {
    case 1:
      return b(0);
    case 2:
      return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3:
      // E2 82 AC: 0x2 << 12, 0x02 << 6 and 0x2C together make U+20AC.
      return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
      return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
  }
}

// How many bytes of a broken sequence one replacement character stands for:
// the lead byte and the continuation bytes that could still have belonged.
std::size_t broken_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  // The length the lead byte promises. A byte that can lead nothing (a stray continuation byte,
  // C0, C1, F5 and up) counts as 1 and so gets a replacement of its own.
  const std::size_t want = b0 >= 0xF0 && b0 <= 0xF4   ? 4
                           : b0 >= 0xE0 && b0 <= 0xEF ? 3
                           : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                                      : 1;
  std::size_t n = 1;
  while (n < want && n < s.size()) {
    const auto b = static_cast<unsigned char>(s[n]);
    if (b < 0x80 || b > 0xBF) break;
    // After these four leads the second byte has a narrower range. "\xED\xA0\x80" therefore breaks
    // after one byte, and the other two are broken in their turn: three replacements in all.
    if (n == 1 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) ||
                   (b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F)))
      break;
    ++n;
  }
  return n;
}

}  // namespace

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // Texts are mostly ASCII: eight bytes at a time while no high bit is set.
    while (text.size() - i >= 8) {
      std::uint64_t w;
      // Copied because the text need not be aligned for a 64-bit read. The mask is the same in
      // each byte, so byte order does not matter.
      std::memcpy(&w, text.data() + i, 8);
      if (w & 0x8080808080808080u) break;
      i += 8;
    }
    // The steps of eight can land exactly on the end, where text[i] would read past it.
    if (i == text.size()) break;
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  // A first guess only: a single broken byte grows to the three bytes of U+FFFD.
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = utf8_sequence_length(bytes, i);
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacementCharacter);
      i += broken_length(bytes.substr(i));
    }
  }
  return out;
}

char32_t next_code_point(std::string_view text, std::size_t& pos) {
  const std::size_t len = utf8_sequence_length(text, pos);
  if (len == 0) {
    // One byte, not the whole broken run, so "\xE2\x82" gives two U+FFFD here but one in
    // utf8_lossy. Moving on at all is what lets callers' loops end.
    ++pos;
    return 0xFFFD;
  }
  const char32_t cp = decode(text, pos, len);
  pos += len;
  return cp;
}

void append_utf8(std::string& out, char32_t cp) {
  char buf[4];
  out.append(buf, write_utf8(buf, cp));
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::size_t white_space_length(std::string_view text) {
  if (text.empty()) return 0;
  const std::size_t len = utf8_sequence_length(text, 0);
  return len != 0 && is_white_space(decode(text, 0, len)) ? len : 0;
}

std::string_view trim_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t len = white_space_length(text.substr(begin));
    if (len == 0) break;
    begin += len;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // The character must fill the whole stretch back to its lead byte. In " \x80" the space is 1
    // byte of 2, so nothing is trimmed.
    if (white_space_length(text.substr(start, end - start)) != end - start) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

std::size_t utf8_prefix_length(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text.size();
  // text[end] is in range, since the text is longer than max_bytes. For "a\xE2\x82\xAC" and a
  // limit of 2 the cut moves back from byte 2 to 1, leaving "a".
  std::size_t end = max_bytes;
  // A continuation byte at the cut means the character straddles it.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return end;
}

std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> words;
  // npos means that no word is open.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < text.size();) {
    // Kept because next_code_point moves `i` past the character, while a word ends where its white
    // space begins.
    const std::size_t at = i;
    const char32_t c = next_code_point(text, i);
    if (is_white_space(c)) {
      if (start != std::string_view::npos) words.push_back(text.substr(start, at - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = at;
    }
  }
  if (start != std::string_view::npos) words.push_back(text.substr(start));
  return words;
}

std::vector<std::string_view> split_at(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t at = text.find(separator, start);
    // npos as the length takes the rest. "a," gives "a" and then an empty part: `start` equals the
    // size there, which find and substr both accept.
    parts.push_back(text.substr(start, at == std::string_view::npos ? at : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

}  // namespace quor
