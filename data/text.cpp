/*
 * Walks outside text one UTF-8 sequence at a time and copies it out, replacing or dropping what
 * could disturb a terminal; the two public functions differ only in whether a line feed survives.
 */
#include "data/text.hpp"

#include "runtime/utf8.hpp"

namespace quor::data {

namespace {

bool is_control(char32_t c) {
  return c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F);
}

std::string printable(std::string_view text, std::size_t max_bytes, bool keep_newlines) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t len = utf8_sequence_length(text, i);
    if (len == 0) len = 1;  // callers pass valid UTF-8; a stray byte is dropped below
    std::string_view chunk = text.substr(i, len);
    i += len;
    char32_t c = static_cast<unsigned char>(chunk[0]);
    // Two bytes are decoded so that C1 controls are caught: C2 85 gives 0x85 and is dropped.
    // Longer sequences keep their lead byte, 0xE0 or more, which no test below matches.
    if (len == 2) c = (c & 0x1F) << 6 | (static_cast<unsigned char>(chunk[1]) & 0x3F);
    if (chunk.size() == 1 && c >= 0x80) continue;
    if (c == '\n' && keep_newlines) {
      chunk = "\n";
    } else if (c == '\n' || c == '\t' || c == '\r' || c == '\v' || c == '\f') {
      chunk = " ";
    } else if (is_control(c)) {
      continue;
    }
    // The dots come on top of max_bytes, so the result can be three bytes longer.
    if (out.size() + chunk.size() > max_bytes) {
      out += "...";
      return out;
    }
    out += chunk;
  }
  return out;
}

}  // namespace

std::string printable_line(std::string_view text, std::size_t max_bytes) {
  return printable(text, max_bytes, false);
}

std::string printable_block(std::string_view text, std::size_t max_bytes) {
  return printable(text, max_bytes, true);
}

}  // namespace quor::data
