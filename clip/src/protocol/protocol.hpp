#pragma once
// The clipboard family's wire format: one compact JSON object per line over
// the daemon's Unix socket. Clients send `Request` lines; the daemon answers
// each with one `Response` line and, after `subscribe`, sends `Event` lines.
//
// Writers never emit white space; a `Response` leaves absent members out,
// while `encode_request` writes absent optional fields as `null`. Neither
// adds the line feed.
//
// Readers differ in how strict they are, because each peer is strict about
// what it owns:
//   * parse_request (the daemon): any member order, unknown members ignored,
//     a repeated `op` or field refused. Syntax errors and errors about `op`
//     carry " at line L column C"; errors about the op's fields do not.
//   * parse_response (one reply to a request): object or array form, unknown
//     keys skipped, a repeated known key refused (null counts as a use), every
//     error with its position.
//   * parse_server_line (the event stream): a repeated key keeps its last
//     value; decoding errors carry no position.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "clip/src/json/json.hpp"
#include "runtime/error.hpp"

namespace quor::clip {

namespace request {
struct Switch {
  std::string context{};
  bool operator==(const Switch&) const = default;
};
struct Current {
  bool operator==(const Current&) const = default;
};
struct Contexts {
  bool operator==(const Contexts&) const = default;
};
struct List {
  std::optional<std::string> context{};  // absent: the active context
  std::optional<std::uint64_t> limit{};  // absent: every item
  bool operator==(const List&) const = default;
};
struct Get {
  std::optional<std::string> context{};  // absent: the active context
  bool operator==(const Get&) const = default;
};
struct Paste {
  std::string context{};
  std::string id{};  // an item id, or a position 1..n written in decimal
  bool operator==(const Paste&) const = default;
};
struct Clear {
  std::string context{};
  bool operator==(const Clear&) const = default;
};
struct Push {
  std::string context{};
  std::string value{};
  bool operator==(const Push&) const = default;
};
struct Subscribe {
  bool operator==(const Subscribe&) const = default;
};
struct Reload {
  bool operator==(const Reload&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
}  // namespace request

// Alternatives in the order of kOpNames.
using Request = std::variant<request::Switch, request::Current, request::Contexts, request::List,
                             request::Get, request::Paste, request::Clear, request::Push,
                             request::Subscribe, request::Reload, request::Quit>;

inline constexpr std::array<std::string_view, 11> kOpNames = {
    "switch", "current", "contexts",  "list",   "get", "paste",
    "clear",  "push",    "subscribe", "reload", "quit"};

inline std::string_view op_name(const Request& r) {
  return kOpNames[r.index()];
}

struct ItemSummary {
  std::string id{};
  std::string preview{};
  std::uint64_t size = 0;  // bytes
  std::uint64_t ts = 0;    // seconds since the Unix epoch
  bool operator==(const ItemSummary&) const = default;
};

struct ContextSummary {
  std::string name{};
  std::uint64_t item_count = 0;
  std::uint64_t max_items = 0;
  bool persist = false;
  bool active = false;
  bool operator==(const ContextSummary&) const = default;
};

// Error codes of replies with `ok` false.
inline constexpr std::string_view kBadRequest = "bad_request";
inline constexpr std::string_view kNoSuchContext = "no_such_context";
inline constexpr std::string_view kNoSuchItem = "no_such_item";
inline constexpr std::string_view kX11Error = "x11_error";

struct Response {
  bool ok = false;
  std::optional<std::string> error{};
  std::optional<std::string> code{};
  std::optional<std::string> active{};
  std::optional<std::string> head{};
  std::optional<std::string> value{};
  std::optional<std::vector<ItemSummary>> items{};  // present and empty is `[]`
  std::optional<std::vector<ContextSummary>> contexts{};
  bool operator==(const Response&) const = default;

  // A reply with `ok` false, which carries exactly `error` and `code`.
  static Response failure(std::string error, std::string_view code) {
    Response r;
    r.error = std::move(error);
    r.code = std::string(code);
    return r;
  }
};

namespace event {
struct Copy {
  std::string context{};
  std::string id{};
  std::string preview{};
  std::uint64_t size = 0;  // bytes of all captured data
  bool operator==(const Copy&) const = default;
};
struct Switch {
  std::string from{};
  std::string to{};
  bool operator==(const Switch&) const = default;
};
struct Evict {
  std::string context{};
  std::string id{};
  std::string reason{};  // "ttl" or "auto_wipe"
  bool operator==(const Evict&) const = default;
};
struct Wipe {
  std::string context{};
  bool operator==(const Wipe&) const = default;
};
struct Reloaded {
  bool operator==(const Reloaded&) const = default;
};
}  // namespace event

// Alternatives in the order of kEventNames.
using Event = std::variant<event::Copy, event::Switch, event::Evict, event::Wipe, event::Reloaded>;

inline constexpr std::array<std::string_view, 5> kEventNames = {"copy", "switch", "evict", "wipe",
                                                                "reloaded"};

// --- writing ------------------------------------------------------------------

std::string encode_request(const Request& request);
std::string serialize_response(const Response& response);
void serialize_item_summary(const ItemSummary& item, std::string& out);
void serialize_context_summary(const ContextSummary& context, std::string& out);
std::string serialize_event(const Event& event);

// Replies the daemon writes straight from its store, in the bytes
// serialize_response gives for the same Response, without first copying
// what they carry into one. An ok reply with these members (the newest text
// may be large):
struct TextReply {
  std::optional<std::string_view> active{};
  std::optional<std::string_view> head{};
  std::optional<std::string_view> value{};
};
void serialize_text_reply(const TextReply& reply, std::string& out);
// An ok reply with `items`: the head, then records as serialize_item_summary
// writes them separated by commas, then the tail.
inline constexpr std::string_view kItemsReplyHead = "{\"ok\":true,\"items\":[";
inline constexpr std::string_view kItemsReplyTail = "]}";

// --- reading ------------------------------------------------------------------

// One request line (surrounding white space allowed); the error text is what
// a "bad_request" reply carries.
Result<Request> parse_request(std::string_view line);

// One reply line: Unicode white space is trimmed from both ends first, and
// positions count in what is left (a blank line is "EOF while parsing a value
// at line 1 column 0").
Result<Response> parse_response(std::string_view line);

// The value of an `items` or `contexts` member at the reader's position:
// null gives nullopt, an array gives the records (each an object or an array
// of its values in field order).
json::Parsed<std::optional<std::vector<ItemSummary>>> deserialize_item_summary(
    json::Reader& reader);
json::Parsed<std::optional<std::vector<ContextSummary>>> deserialize_context_summary(
    json::Reader& reader);

// The same for an already parsed, non-null value; errors carry no position.
Result<std::vector<ItemSummary>> item_summaries_from_value(const json::Value& value);
Result<std::vector<ContextSummary>> context_summaries_from_value(const json::Value& value);

// One event-stream line, already trimmed and not empty: an `Event` when the
// object has an `event` key, else a `Response` when it has `ok`.
using ServerLine = std::variant<Event, Response>;
Result<ServerLine> parse_server_line(std::string_view line);

}  // namespace quor::clip
