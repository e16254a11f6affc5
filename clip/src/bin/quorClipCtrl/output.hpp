#pragma once
// What quorClipCtrl prints for a reply with ok true: plain lines for people
// and scripts, or the reply itself as one JSON line.
#include <string>
#include <string_view>

#include "clip/src/protocol/protocol.hpp"

namespace quor::clip::ctrl {

struct Printed {
  std::string out{};  // standard output
  std::string err{};  // standard error (switch's confirmation)
};

Printed render_response(std::string_view command, const Response& response, bool json);

// One `list` line, number from 1.
std::string item_line(std::size_t number, const ItemSummary& item);
// One `contexts` line.
std::string context_line(const ContextSummary& context);

// Control characters (C0, DEL, C1) replaced by U+FFFD, so that a copied
// escape sequence cannot drive the terminal that lists the history.
std::string printable(std::string_view text);

}  // namespace quor::clip::ctrl
