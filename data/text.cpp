#include "data/text.hpp"

namespace quor::data {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when
// it is not one.
std::size_t sequence_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (s.size() < len) return 0;
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) return 0;
  }
  return len;
}

// How many bytes of a broken sequence one replacement character stands for:
// the lead byte and the continuation bytes that could still have belonged.
std::size_t broken_length(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  std::size_t want = b0 >= 0xF0 && b0 <= 0xF4   ? 4
                     : b0 >= 0xE0 && b0 <= 0xEF ? 3
                     : b0 >= 0xC2 && b0 <= 0xDF ? 2
                                                : 1;
  std::size_t n = 1;
  while (n < want && n < s.size()) {
    const auto b = static_cast<unsigned char>(s[n]);
    if (b < 0x80 || b > 0xBF) break;
    if (n == 1 && ((b0 == 0xE0 && b < 0xA0) || (b0 == 0xED && b > 0x9F) ||
                   (b0 == 0xF0 && b < 0x90) || (b0 == 0xF4 && b > 0x8F)))
      break;
    ++n;
  }
  return n;
}

bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::string printable(std::string_view text, std::size_t max_bytes, bool keep_newlines) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = sequence_length(text.substr(i));
    if (len == 0) len = 1;  // callers pass valid UTF-8; a stray byte is dropped below
    std::string_view chunk = text.substr(i, len);
    i += len;
    char32_t c = static_cast<unsigned char>(chunk[0]);
    if (len == 2) c = (c & 0x1F) << 6 | (static_cast<unsigned char>(chunk[1]) & 0x3F);
    if (chunk.size() == 1 && c >= 0x80) continue;
    if (c == '\n' && keep_newlines) {
      chunk = "\n";
    } else if (c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      chunk = " ";
    } else if (is_control(c)) {
      continue;
    }
    if (out.size() + chunk.size() > max_bytes) {
      out += "...";
      return out;
    }
    out += chunk;
  }
  return out;
}

bool is_space_at(std::string_view s, std::size_t i, std::size_t& len) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b == ' ' || (b >= '\t' && b <= '\r')) {
    len = 1;
    return true;
  }
  // U+0085, U+00A0, U+1680, U+2000..U+200A, U+2028, U+2029, U+202F, U+205F, U+3000
  static constexpr std::string_view kSpaces[] = {
      "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
      "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
      "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
      "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (std::string_view sp : kSpaces) {
    if (s.substr(i, sp.size()) == sp) {
      len = sp.size();
      return true;
    }
  }
  return false;
}

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = sequence_length(bytes.substr(i));
    if (len > 0) {
      out.append(bytes.substr(i, len));
      i += len;
    } else {
      out.append(kReplacement);
      i += broken_length(bytes.substr(i));
    }
  }
  return out;
}

std::string printable_line(std::string_view text, std::size_t max_bytes) {
  return printable(text, max_bytes, false);
}

std::string printable_block(std::string_view text, std::size_t max_bytes) {
  return printable(text, max_bytes, true);
}

std::size_t unicode_space_length(std::string_view text) {
  std::size_t len = 0;
  return !text.empty() && is_space_at(text, 0, len) ? len : 0;
}

}  // namespace quor::data
