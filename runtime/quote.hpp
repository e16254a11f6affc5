#pragma once
// A text in double quotes as the suite's messages show values: the fatal
// "Error: " line and the clipboard protocol's descriptions of what it got.
//
// Header-only so that the clipboard protocol library, which links nothing
// of the dockapp runtime, shares the one rule.
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace quor {

// Appends `text` in double quotes: '"' and '\' backslashed, newline, return,
// tab and NUL as \n \r \t \0, the other control bytes and DEL as \u{hex}
// (lower case, no padding); every other byte as it is, so UTF-8 stays
// readable and invalid bytes pass unchanged.
inline void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (c < 0x20 || c == 0x7F)
          out += fmt::format("\\u{{{:x}}}", c);
        else
          out += ch;
    }
  }
  out += '"';
}

inline std::string quote_text(std::string_view text) {
  std::string out;
  append_quoted(out, text);
  return out;
}

}  // namespace quor
