/*
 * Formats a daemon reply as text for the terminal or a pipe, without writing anything itself.
 * render_response picks the layout by command word and returns separate standard output and
 * standard error texts, which run in main.cpp writes out. Lists are built one line per entry by
 * item_line and context_line, with ids and previews passing through printable first.
 */
#include "clip/src/bin/quorClipCtrl/output.hpp"

#include <cstdint>

#include <fmt/format.h>

namespace quor::clip::ctrl {
namespace {

// Widths count Unicode scalar values: every byte that does not continue a
// UTF-8 sequence starts one.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  // A continuation byte has the top bits 10: "é" is 0xC3 0xA9, and 0xA9 & 0xC0 is 0x80, so the
  // pair counts once.
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Pads "café" to 20 with 16 spaces, though it has five bytes. Longer text is not cut and pushes
// the later columns right.
std::string pad_right(std::string_view text, std::size_t width) {
  std::string s(text);
  const std::size_t n = char_count(text);
  if (n < width) s.append(width - n, ' ');
  return s;
}

}  // namespace

// Newlines and tabs are replaced as well, which keeps an entry on a single row.
std::string printable(std::string_view text) {
  constexpr std::string_view kReplacement = "\uFFFD";
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += kReplacement;
    } else if (c == 0xC2 && i + 1 < text.size() &&
               static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // U+0080 to U+009F, the C1 controls (CSI among them).
      out += kReplacement;
      // Skips the second byte, so the pair yields one replacement character.
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string item_line(std::size_t number, const ItemSummary& item) {
  return fmt::format("{:>3}  {}  {:>6}B  {}\n", number, printable(item.id), item.size,
                     printable(item.preview));
}

// An active context holding 3 of 50 items shows "*" in front and "   3/50  " after the padded
// name.
std::string context_line(const ContextSummary& context) {
  return fmt::format("{}  {} {:>4}/{:<4}  persist={}\n", context.active ? "*" : " ",
                     pad_right(context.name, 20), context.item_count, context.max_items,
                     context.persist ? "yes" : "no");
}

Printed render_response(std::string_view command, const Response& response, bool json) {
  Printed printed;
  // JSON output ignores the command word and passes on the whole response.
  if (json) {
    printed.out = serialize_response(response);
    printed.out += '\n';
    return printed;
  }
  if (command == "current") {
    if (response.active) printed.out = *response.active + "\n";
  } else if (command == "switch") {
    // Goes to standard error, leaving standard output empty for scripts.
    if (response.active) printed.err = fmt::format("active context: {}\n", *response.active);
  } else if (command == "get") {
    // The value goes out unchanged, with no newline added, so a pipe or file receives exactly the
    // item.
    if (response.value) printed.out = *response.value;
  } else if (command == "list") {
    if (response.items) {
      // Numbering starts at 1, matching the N that paste accepts.
      std::size_t n = 0;
      for (const auto& item : *response.items) printed.out += item_line(++n, item);
    }
  } else if (command == "contexts") {
    if (response.contexts)
      for (const auto& context : *response.contexts) printed.out += context_line(context);
  }
  // For the remaining commands, such as push or clear, both texts stay empty and success is
  // silent.
  return printed;
}

}  // namespace quor::clip::ctrl
