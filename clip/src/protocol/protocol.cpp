#include "clip/src/protocol/protocol.hpp"
#include "runtime/utf8.hpp"

#include <algorithm>
#include <cstring>
#include <span>
#include <utility>

#include <fmt/format.h>

namespace quor::clip {

using json::append_string;
using json::append_u64;
using json::Kind;
using json::Parsed;
using json::ParseError;
using json::Reader;
using json::Value;

namespace {

// The expectation wordings of the reader's messages.
constexpr std::string_view kExpectString = "a string";
constexpr std::string_view kExpectBool = "a boolean";
constexpr std::string_view kExpectU64 = "u64";
constexpr std::string_view kExpectSequence = "a sequence";
constexpr std::string_view kExpectVariant = "variant identifier";
constexpr std::string_view kExpectRequest = "internally tagged enum Request";

template <std::size_t N>
std::string one_of(const std::array<std::string_view, N>& names) {
  std::string s = "one of ";
  for (std::size_t i = 0; i < N; ++i) {
    if (i) s += ", ";
    s += fmt::format("`{}`", names[i]);
  }
  return s;
}

std::string invalid_type(std::string_view found, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", found, expected);
}

std::string missing_field(std::string_view name) {
  return fmt::format("missing field `{}`", name);
}

std::string duplicate_field(std::string_view name) {
  return fmt::format("duplicate field `{}`", name);
}

std::unexpected<Error> fail_at(const ParseError& e) {
  return quor::fail(e.text());
}

// --- writing helpers ------------------------------------------------------

// `prefix` is the comma, the quoted key and the colon, written as one literal.
void member(std::string& out, std::string_view prefix, std::string_view text) {
  out += prefix;
  append_string(out, text);
}

void member_u64(std::string& out, std::string_view prefix, std::uint64_t n) {
  out += prefix;
  append_u64(out, n);
}

// --- field values ---------------------------------------------------------------

// The error for a value of the wrong kind at the reader's position. An array
// or object is known by its opening bracket; a scalar is read whole so the
// message can quote it.
ParseError wrong_type(Reader& r, std::string_view expected) {
  const int c = r.peek();
  if (c == '[') return r.error_next(invalid_type("sequence", expected));
  if (c == '{') return r.error_next(invalid_type("map", expected));
  auto v = r.read_value();
  if (!v) return v.error();
  return r.error_here(invalid_type(json::describe(*v), expected));
}

template <typename T>
Parsed<std::optional<std::vector<T>>> read_records(Reader& r);
template <typename T>
Result<std::vector<T>> records_from(const Value& v);

// Each kind of field value read two ways: from text at the reader's position
// (read_into, errors with a position), and from a value already parsed
// (take, errors without). Both store straight into the record's member, which
// the list readers build in place.

[[gnu::always_inline]] inline Parsed<void> read_into(Reader& r, std::string& field) {
  if (r.peek() == '"') return r.read_string(field);
  return std::unexpected(wrong_type(r, kExpectString));
}

Parsed<void> read_into(Reader& r, bool& field) {
  const int c = r.peek();
  if (c != 't' && c != 'f') return std::unexpected(wrong_type(r, kExpectBool));
  auto v = r.read_value();
  if (!v) return std::unexpected(v.error());
  field = v->as_bool();
  return {};
}

Parsed<void> read_u64_slowly(Reader& r, std::uint64_t& field);

[[gnu::always_inline]] inline Parsed<void> read_into(Reader& r, std::uint64_t& field) {
  if (r.read_plain_u64(field)) return {};
  return read_u64_slowly(r, field);
}

Parsed<void> read_u64_slowly(Reader& r, std::uint64_t& field) {
  // Not a plain counter: read it whole, which words the error.
  const int c = r.peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(wrong_type(r, kExpectU64));
  auto v = r.read_value();
  if (!v) return std::unexpected(v.error());
  if (v->is_u64()) {  // -0
    field = v->as_u64();
    return {};
  }
  if (v->kind() == Kind::signed_integer)
    return std::unexpected(r.error_here(
        fmt::format("invalid value: {}, expected {}", json::describe(*v), kExpectU64)));
  return std::unexpected(r.error_here(invalid_type(json::describe(*v), kExpectU64)));
}

// Null (absent) or a value of the inner kind.
Parsed<void> read_into(Reader& r, std::optional<std::string>& field) {
  if (r.peek() == 'n') {
    if (auto v = r.read_value(); !v) return std::unexpected(v.error());
    field.reset();
    return {};
  }
  if (auto e = read_into(r, field.emplace()); !e) return e;
  return {};
}

template <typename T>
Parsed<void> read_into(Reader& r, std::optional<std::vector<T>>& field) {
  auto list = read_records<T>(r);
  if (!list) return std::unexpected(list.error());
  field = std::move(*list);
  return {};
}

Result<void> take(const Value& v, std::string& field) {
  if (!v.is_string()) return quor::fail(invalid_type(json::describe(v), kExpectString));
  field = v.as_string();
  return {};
}

Result<void> take(const Value& v, bool& field) {
  if (!v.is_bool()) return quor::fail(invalid_type(json::describe(v), kExpectBool));
  field = v.as_bool();
  return {};
}

Result<std::uint64_t> u64_from(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  if (v.kind() == Kind::signed_integer)
    return quor::fail("invalid value: {}, expected {}", json::describe(v), kExpectU64);
  return quor::fail(invalid_type(json::describe(v), kExpectU64));
}

Result<void> take(const Value& v, std::uint64_t& field) {
  auto n = u64_from(v);
  if (!n) return std::unexpected(n.error());
  field = *n;
  return {};
}

Result<void> take(const Value& v, std::optional<std::string>& field) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  return take(v, field.emplace());
}

template <typename T>
Result<void> take(const Value& v, std::optional<std::vector<T>>& field) {
  if (v.is_null()) {
    field.reset();
    return {};
  }
  auto list = records_from<T>(v);
  if (!list) return std::unexpected(list.error());
  field = std::move(*list);
  return {};
}

// --- the records, each described once -------------------------------------------

// A field of a record: its key and the member its value goes to. The
// member's type says how the value is read; an optional member may be null
// or missing (absent), any other is required.
template <typename R>
struct RecordField {
  using Member =
      std::variant<std::string R::*, std::uint64_t R::*, bool R::*, std::optional<std::string> R::*,
                   std::optional<std::vector<ItemSummary>> R::*,
                   std::optional<std::vector<ContextSummary>> R::*>;
  std::string_view name;
  Member member;

  constexpr bool required() const { return member.index() < 3; }
};

// Per record: its fields in order, and for the messages its name and the
// length its array form must have.
template <typename R>
struct Record;

template <>
struct Record<ItemSummary> {
  static constexpr std::string_view kName = "struct ItemSummary";
  static constexpr std::string_view kLength = "struct ItemSummary with 4 elements";
  static constexpr std::array<RecordField<ItemSummary>, 4> kFields = {{
      {"id", &ItemSummary::id},
      {"preview", &ItemSummary::preview},
      {"size", &ItemSummary::size},
      {"ts", &ItemSummary::ts},
  }};
};

template <>
struct Record<ContextSummary> {
  static constexpr std::string_view kName = "struct ContextSummary";
  static constexpr std::string_view kLength = "struct ContextSummary with 5 elements";
  static constexpr std::array<RecordField<ContextSummary>, 5> kFields = {{
      {"name", &ContextSummary::name},
      {"item_count", &ContextSummary::item_count},
      {"max_items", &ContextSummary::max_items},
      {"persist", &ContextSummary::persist},
      {"active", &ContextSummary::active},
  }};
};

template <>
struct Record<Response> {
  static constexpr std::string_view kName = "struct Response";
  static constexpr std::string_view kLength = "struct Response with 8 elements";
  static constexpr std::array<RecordField<Response>, 8> kFields = {{
      {"ok", &Response::ok},
      {"error", &Response::error},
      {"code", &Response::code},
      {"active", &Response::active},
      {"head", &Response::head},
      {"value", &Response::value},
      {"items", &Response::items},
      {"contexts", &Response::contexts},
  }};
};

// The events' fields (events come only as objects).
template <>
struct Record<event::Copy> {
  static constexpr std::array<RecordField<event::Copy>, 4> kFields = {{
      {"context", &event::Copy::context},
      {"id", &event::Copy::id},
      {"preview", &event::Copy::preview},
      {"size", &event::Copy::size},
  }};
};

template <>
struct Record<event::Switch> {
  static constexpr std::array<RecordField<event::Switch>, 2> kFields = {{
      {"from", &event::Switch::from},
      {"to", &event::Switch::to},
  }};
};

template <>
struct Record<event::Evict> {
  static constexpr std::array<RecordField<event::Evict>, 3> kFields = {{
      {"context", &event::Evict::context},
      {"id", &event::Evict::id},
      {"reason", &event::Evict::reason},
  }};
};

template <>
struct Record<event::Wipe> {
  static constexpr std::array<RecordField<event::Wipe>, 1> kFields = {{
      {"context", &event::Wipe::context},
  }};
};

// How many values the array form needs at least: its leading required fields.
template <typename R>
constexpr std::size_t kRequiredLength = [] {
  std::size_t n = 0;
  while (n < Record<R>::kFields.size() && Record<R>::kFields[n].required()) ++n;
  return n;
}();

// The field named `key`, or the field count. The writers put the fields in
// order, so the search starts at `next`, the one after the last found.
template <typename R>
std::size_t field_index(std::string_view key, std::size_t next) {
  constexpr auto& fields = Record<R>::kFields;
  // Names are a few bytes, compared in two loads of each that may overlap
  // (the first and the last bytes) rather than byte by byte.
  const auto same = [&](std::string_view name) {
    const std::size_t n = name.size();
    if (n != key.size()) return false;
    const auto two = [&]<typename Word>(Word) {
      Word a, b, c, d;
      std::memcpy(&a, name.data(), sizeof a);
      std::memcpy(&b, key.data(), sizeof b);
      std::memcpy(&c, name.data() + n - sizeof c, sizeof c);
      std::memcpy(&d, key.data() + n - sizeof d, sizeof d);
      return ((a ^ b) | (c ^ d)) == 0;
    };
    if (n >= 8) return n <= 16 ? two(std::uint64_t{}) : name == key;
    if (n >= 4) return two(std::uint32_t{});
    if (n >= 2) return two(std::uint16_t{});
    return n == 0 || name[0] == key[0];
  };
  for (std::size_t k = 0; k < fields.size(); ++k) {
    const std::size_t i = (next + k) % fields.size();
    if (same(fields[i].name)) return i;
  }
  return fields.size();
}

// Calls `read(member of rec)` for field `index`. Each field's member is
// known when this is compiled, so the call is one test of the index per
// field before it, with no look-up of what kind the member is.
template <std::size_t I = 0, typename R, typename Read>
[[gnu::always_inline]] inline auto with_member(std::size_t index, R& rec, Read read) {
  constexpr auto& field = Record<R>::kFields[I];
  constexpr auto member = std::get<field.member.index()>(field.member);
  if constexpr (I + 1 == Record<R>::kFields.size()) {
    return read(rec.*member);
  } else {
    if (index == I) return read(rec.*member);
    return with_member<I + 1>(index, rec, read);
  }
}

template <typename R>
[[gnu::always_inline]] inline Parsed<void> read_field(Reader& r, std::size_t index, R& rec) {
  return with_member(
      index, rec, [&](auto& field) __attribute__((always_inline)) { return read_into(r, field); });
}

template <typename R>
Result<void> take_field(const Value& v, std::size_t index, R& rec) {
  return with_member(index, rec, [&](auto& field) { return take(v, field); });
}

// One record at the reader's position, read into `rec` (fresh): an object
// with its keys in any order, other keys skipped and a repeated one refused,
// or an array of its values in field order.
template <typename R>
Parsed<void> read_record(Reader& r, R& rec, std::string& scratch) {
  constexpr auto& fields = Record<R>::kFields;
  constexpr std::size_t n = fields.size();
  const int c = r.peek();
  if (c == '{') {
    if (auto e = r.enter_object(); !e) return std::unexpected(e.error());
    std::array<bool, n> seen{};
    std::string_view key;
    std::size_t next = 0;
    for (bool first = true;; first = false) {
      const std::string_view expected = next < n ? fields[next].name : std::string_view();
      auto more = r.next_key(first, key, scratch, expected);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      const std::size_t i =
          key.data() == expected.data() && !expected.empty() ? next : field_index<R>(key, next);
      if (i == n) {
        if (auto e = r.skip_value(); !e) return std::unexpected(e.error());
        continue;
      }
      // A null counts as a use of the key.
      if (seen[i]) return std::unexpected(r.error_at(r.last_key_quote(), duplicate_field(key)));
      seen[i] = true;
      next = i + 1;
      if (auto e = read_field(r, i, rec); !e) return e;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!seen[i] && fields[i].required())
        return std::unexpected(r.error_here(missing_field(fields[i].name)));
    return {};
  }
  if (c == '[') {
    if (auto e = r.enter_array(); !e) return std::unexpected(e.error());
    for (std::size_t i = 0; i < n; ++i) {
      auto more = r.next_element(i == 0);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (i >= kRequiredLength<R>) return {};
        return std::unexpected(
            r.error_here(fmt::format("invalid length {}, expected {}", i, Record<R>::kLength)));
      }
      if (auto e = read_field(r, i, rec); !e) return e;
    }
    if (r.peek() == -1) return std::unexpected(r.error_next("EOF while parsing a list"));
    if (r.peek() != ']') return std::unexpected(r.error_next("trailing characters"));
    auto end = r.next_element(false);
    if (!end) return std::unexpected(end.error());
    return {};
  }
  return std::unexpected(wrong_type(r, Record<R>::kName));
}

// Null (nullopt) or an array of records.
template <typename T>
Parsed<std::optional<std::vector<T>>> read_records(Reader& r) {
  const int c = r.peek();
  if (c == 'n') {
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    return std::optional<std::vector<T>>();
  }
  if (c != '[') return std::unexpected(wrong_type(r, kExpectSequence));
  if (auto e = r.enter_array(); !e) return std::unexpected(e.error());
  std::vector<T> list;
  std::string scratch;  // room for keys with escapes
  for (bool first = true;; first = false) {
    auto more = r.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const std::size_t start = r.offset();
    if (auto e = read_record(r, list.emplace_back(), scratch); !e)
      return std::unexpected(e.error());
    if (first) {
      // The records of a list are much alike: room for as many as the rest
      // of the text would hold of the first, so the list is not moved as it
      // grows. Capped, so a short record cannot make it ask for much.
      constexpr std::size_t kMaxGuess = 4096;
      const std::size_t used = r.offset() - start + 1;
      list.reserve(1 + std::min((r.size() - r.offset()) / used, kMaxGuess));
    }
  }
  return std::optional<std::vector<T>>(std::move(list));
}

// The fields of a parsed object: wrong kinds are reported first, in field
// order, then the first required field missing.
template <typename R>
Result<void> fields_from(const Value& object, R& rec) {
  constexpr auto& fields = Record<R>::kFields;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (const Value* v = object.find(fields[i].name))
      if (auto e = take_field(*v, i, rec); !e) return e;
  for (const auto& f : fields)
    if (f.required() && !object.find(f.name)) return quor::fail(missing_field(f.name));
  return {};
}

template <typename R>
Result<R> record_from(const Value& v) {
  constexpr std::size_t n = Record<R>::kFields.size();
  R rec;
  if (v.is_object()) {
    if (auto e = fields_from(v, rec); !e) return std::unexpected(e.error());
    return rec;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    for (std::size_t i = 0; i < std::min(n, a.size()); ++i)
      if (auto e = take_field(a[i], i, rec); !e) return std::unexpected(e.error());
    if (a.size() < kRequiredLength<R>)
      return quor::fail("invalid length {}, expected {}", a.size(), Record<R>::kLength);
    if (a.size() > n)
      return quor::fail("invalid length {}, expected fewer elements in array", a.size());
    return rec;
  }
  return quor::fail(invalid_type(json::describe(v), Record<R>::kName));
}

template <typename T>
Result<std::vector<T>> records_from(const Value& v) {
  if (!v.is_array()) return quor::fail(invalid_type(json::describe(v), kExpectSequence));
  std::vector<T> list;
  list.reserve(v.as_array().size());
  for (const auto& e : v.as_array()) {
    auto rec = record_from<T>(e);
    if (!rec) return std::unexpected(rec.error());
    list.push_back(std::move(*rec));
  }
  return list;
}

template <typename E>
Result<Event> event_from_fields(const Value& object) {
  E e;
  if (auto r = fields_from(object, e); !r) return std::unexpected(r.error());
  return e;
}

Result<Event> event_from(const Value& object) {
  const Value& kind = *object.find("event");
  if (!kind.is_string()) return quor::fail(invalid_type(json::describe(kind), kExpectVariant));
  const auto it = std::find(kEventNames.begin(), kEventNames.end(), kind.as_string());
  if (it == kEventNames.end())
    return quor::fail("unknown variant `{}`, expected {}", kind.as_string(), one_of(kEventNames));
  switch (it - kEventNames.begin()) {
    case 0:
      return event_from_fields<event::Copy>(object);
    case 1:
      return event_from_fields<event::Switch>(object);
    case 2:
      return event_from_fields<event::Evict>(object);
    case 3:
      return event_from_fields<event::Wipe>(object);
    default:  // takes nothing, whatever else the object holds
      return event::Reloaded{};
  }
}

// --- Request fields -----------------------------------------------------------

enum class Field : std::uint8_t { context, id, value, limit };
constexpr std::array<std::string_view, 4> kFieldNames = {"context", "id", "value", "limit"};

struct Captured {
  Field field;
  Value value;  // arrays and objects are kept empty: only their kind matters
};

struct OpField {
  Field field;
  bool required;
};

// The fields of each op, in the order of the Request table.
std::span<const OpField> op_fields(std::size_t op) {
  static constexpr OpField kContext[] = {{Field::context, true}};
  static constexpr OpField kList[] = {{Field::context, false}, {Field::limit, false}};
  static constexpr OpField kGet[] = {{Field::context, false}};
  static constexpr OpField kPaste[] = {{Field::context, true}, {Field::id, true}};
  static constexpr OpField kPush[] = {{Field::context, true}, {Field::value, true}};
  switch (op) {
    case 0:
    case 6:
      return kContext;
    case 3:
      return kList;
    case 4:
      return kGet;
    case 5:
      return kPaste;
    case 7:
      return kPush;
    default:
      return {};
  }
}

// Builds the op's record from the captured members. Repeats and wrong kinds
// are reported in member order, as a reader going through the object meets
// them; then the first missing required field in field order.
Result<Request> build_request(std::size_t op, std::vector<Captured>& members) {
  const auto fields = op_fields(op);
  std::array<Value*, 4> given{};
  for (auto& m : members) {
    const auto spec = std::find_if(fields.begin(), fields.end(),
                                   [&](const OpField& f) { return f.field == m.field; });
    if (spec == fields.end()) continue;
    const auto index = static_cast<std::size_t>(m.field);
    if (given[index]) return quor::fail(duplicate_field(kFieldNames[index]));
    given[index] = &m.value;
    if (!spec->required && m.value.is_null()) continue;
    if (m.field == Field::limit) {
      if (auto n = u64_from(m.value); !n) return std::unexpected(n.error());
    } else if (!m.value.is_string()) {
      return quor::fail(invalid_type(json::describe(m.value), kExpectString));
    }
  }
  for (const auto& f : fields)
    if (f.required && !given[static_cast<std::size_t>(f.field)])
      return quor::fail(missing_field(kFieldNames[static_cast<std::size_t>(f.field)]));

  // The texts move into the request: a pushed value is not copied.
  auto text = [&](Field f) { return std::move(given[static_cast<std::size_t>(f)]->as_string()); };
  auto optional_text = [&](Field f) -> std::optional<std::string> {
    Value* v = given[static_cast<std::size_t>(f)];
    if (!v || v->is_null()) return std::nullopt;
    return std::move(v->as_string());
  };
  switch (op) {
    case 0:
      return request::Switch{text(Field::context)};
    case 1:
      return request::Current{};
    case 2:
      return request::Contexts{};
    case 3: {
      const Value* limit = given[static_cast<std::size_t>(Field::limit)];
      std::optional<std::uint64_t> n;
      if (limit && !limit->is_null()) n = limit->as_u64();
      return request::List{optional_text(Field::context), n};
    }
    case 4:
      return request::Get{optional_text(Field::context)};
    case 5:
      return request::Paste{text(Field::context), text(Field::id)};
    case 6:
      return request::Clear{text(Field::context)};
    case 7:
      return request::Push{text(Field::context), text(Field::value)};
    case 8:
      return request::Subscribe{};
    case 9:
      return request::Reload{};
    default:
      return request::Quit{};
  }
}

}  // namespace

// --- writing ------------------------------------------------------------------

std::string encode_request(const Request& request) {
  std::string out = "{\"op\":";
  append_string(out, op_name(request));
  auto optional_text = [&](std::string_view key, const std::optional<std::string>& v) {
    out.push_back(',');
    append_string(out, key);
    out.push_back(':');
    if (v)
      append_string(out, *v);
    else
      out += "null";
  };
  std::visit(
      [&](const auto& r) {
        using T = std::decay_t<decltype(r)>;
        if constexpr (std::is_same_v<T, request::Switch> || std::is_same_v<T, request::Clear>) {
          member(out, ",\"context\":", r.context);
        } else if constexpr (std::is_same_v<T, request::List>) {
          optional_text("context", r.context);
          if (r.limit)
            member_u64(out, ",\"limit\":", *r.limit);
          else
            out += ",\"limit\":null";
        } else if constexpr (std::is_same_v<T, request::Get>) {
          optional_text("context", r.context);
        } else if constexpr (std::is_same_v<T, request::Paste>) {
          member(out, ",\"context\":", r.context);
          member(out, ",\"id\":", r.id);
        } else if constexpr (std::is_same_v<T, request::Push>) {
          member(out, ",\"context\":", r.context);
          member(out, ",\"value\":", r.value);
        }
      },
      request);
  out.push_back('}');
  return out;
}

namespace {

char* put(char* w, std::string_view text) {
  std::memcpy(w, text.data(), text.size());
  return w + text.size();
}

// Items up to this size are written in place into room for their worst
// case; room for a longer one would be a waste, so it is appended piece by
// piece.
constexpr std::size_t kItemInPlace = 4096;

// Room serialize_item_summary asks for when it writes the item in place.
std::size_t item_room(const ItemSummary& item) {
  return json::escaped_room(item.id.size()) + json::escaped_room(item.preview.size()) +
         2 * json::kU64Room + 32;
}

}  // namespace

void serialize_item_summary(const ItemSummary& item, std::string& out) {
  if (item.id.size() + item.preview.size() <= kItemInPlace) {
    const std::size_t old = out.size();
    out.resize_and_overwrite(old + item_room(item), [&](char* buf, std::size_t) {
      char* w = put(buf + old, "{\"id\":");
      w = json::write_string(w, item.id);
      w = put(w, ",\"preview\":");
      w = json::write_string(w, item.preview);
      w = put(w, ",\"size\":");
      w = json::write_u64(w, item.size);
      w = put(w, ",\"ts\":");
      w = json::write_u64(w, item.ts);
      *w++ = '}';
      return static_cast<std::size_t>(w - buf);
    });
    return;
  }
  out += "{\"id\":";
  append_string(out, item.id);
  member(out, ",\"preview\":", item.preview);
  member_u64(out, ",\"size\":", item.size);
  member_u64(out, ",\"ts\":", item.ts);
  out.push_back('}');
}

void serialize_context_summary(const ContextSummary& context, std::string& out) {
  out += "{\"name\":";
  append_string(out, context.name);
  member_u64(out, ",\"item_count\":", context.item_count);
  member_u64(out, ",\"max_items\":", context.max_items);
  out += context.persist ? ",\"persist\":true" : ",\"persist\":false";
  out += context.active ? ",\"active\":true" : ",\"active\":false";
  out.push_back('}');
}

void serialize_text_reply(const TextReply& reply, std::string& out) {
  out += "{\"ok\":true";
  if (reply.active) member(out, ",\"active\":", *reply.active);
  if (reply.head) member(out, ",\"head\":", *reply.head);
  if (reply.value) member(out, ",\"value\":", *reply.value);
  out.push_back('}');
}

std::string serialize_response(const Response& response) {
  std::string out;
  std::size_t estimate = 64;
  if (response.items) {
    // The last item asks for the room of its worst case, beyond what it
    // takes: leave that much over, so the line is not copied at its end.
    std::size_t slack = 0;
    for (const auto& item : *response.items) {
      estimate += 64 + item.id.size() + item.preview.size();
      if (item.id.size() + item.preview.size() <= kItemInPlace)
        slack = std::max(slack, item_room(item));
    }
    estimate += slack;
  }
  if (response.contexts)
    for (const auto& context : *response.contexts) estimate += 96 + context.name.size();
  out.reserve(estimate);
  out += response.ok ? "{\"ok\":true" : "{\"ok\":false";
  if (response.error) member(out, ",\"error\":", *response.error);
  if (response.code) member(out, ",\"code\":", *response.code);
  if (response.active) member(out, ",\"active\":", *response.active);
  if (response.head) member(out, ",\"head\":", *response.head);
  if (response.value) member(out, ",\"value\":", *response.value);
  if (response.items) {
    out += ",\"items\":[";
    for (std::size_t i = 0; i < response.items->size(); ++i) {
      if (i) out.push_back(',');
      serialize_item_summary((*response.items)[i], out);
    }
    out.push_back(']');
  }
  if (response.contexts) {
    out += ",\"contexts\":[";
    for (std::size_t i = 0; i < response.contexts->size(); ++i) {
      if (i) out.push_back(',');
      serialize_context_summary((*response.contexts)[i], out);
    }
    out.push_back(']');
  }
  out.push_back('}');
  return out;
}

std::string serialize_event(const Event& event) {
  std::string out = "{\"event\":";
  append_string(out, kEventNames[event.index()]);
  std::visit(
      [&](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, event::Copy>) {
          member(out, ",\"context\":", e.context);
          member(out, ",\"id\":", e.id);
          member(out, ",\"preview\":", e.preview);
          member_u64(out, ",\"size\":", e.size);
        } else if constexpr (std::is_same_v<T, event::Switch>) {
          member(out, ",\"from\":", e.from);
          member(out, ",\"to\":", e.to);
        } else if constexpr (std::is_same_v<T, event::Evict>) {
          member(out, ",\"context\":", e.context);
          member(out, ",\"id\":", e.id);
          member(out, ",\"reason\":", e.reason);
        } else if constexpr (std::is_same_v<T, event::Wipe>) {
          member(out, ",\"context\":", e.context);
        }
      },
      event);
  out.push_back('}');
  return out;
}

// --- reading ------------------------------------------------------------------

Result<Request> parse_request(std::string_view line) {
  Reader r(line);
  const int c = r.peek();
  if (c != '{') return fail_at(wrong_type(r, kExpectRequest));

  if (auto e = r.enter_object(); !e) return fail_at(e.error());
  std::optional<std::size_t> op;
  std::vector<Captured> members;
  std::string_view key;
  std::string scratch;
  for (bool first = true;; first = false) {
    auto more = r.next_key(first, key, scratch);
    if (!more) return fail_at(more.error());
    if (!*more) break;
    if (key == "op") {
      if (op) return fail_at(r.error_at(r.last_key_quote(), duplicate_field("op")));
      if (r.peek() != '"') return fail_at(wrong_type(r, kExpectVariant));
      auto name = r.read_string();
      if (!name) return fail_at(name.error());
      const auto it = std::find(kOpNames.begin(), kOpNames.end(), *name);
      if (it == kOpNames.end())
        return fail_at(r.error_here(
            fmt::format("unknown variant `{}`, expected {}", *name, one_of(kOpNames))));
      op = static_cast<std::size_t>(it - kOpNames.begin());
      continue;
    }
    const auto f = std::find(kFieldNames.begin(), kFieldNames.end(), key);
    if (f == kFieldNames.end()) {
      if (auto e = r.skip_value(); !e) return fail_at(e.error());
      continue;
    }
    Captured m{static_cast<Field>(f - kFieldNames.begin()), Value()};
    const int v = r.peek();
    if (v == '[' || v == '{') {
      if (auto e = r.skip_value(); !e) return fail_at(e.error());
      m.value = v == '[' ? Value::array() : Value::object();
    } else {
      auto value = r.read_value();
      if (!value) return fail_at(value.error());
      m.value = std::move(*value);
    }
    members.push_back(std::move(m));
  }
  if (!op) return fail_at(r.error_here(missing_field("op")));

  auto request = build_request(*op, members);
  if (!request) return request;
  if (auto e = r.finish(); !e) return fail_at(e.error());
  return request;
}

Result<Response> parse_response(std::string_view line) {
  Reader r(trim_space(line));
  Response response;
  std::string scratch;
  if (auto e = read_record(r, response, scratch); !e) return fail_at(e.error());
  if (auto e = r.finish(); !e) return fail_at(e.error());
  return response;
}

Parsed<std::optional<std::vector<ItemSummary>>> deserialize_item_summary(Reader& reader) {
  return read_records<ItemSummary>(reader);
}

Parsed<std::optional<std::vector<ContextSummary>>> deserialize_context_summary(Reader& reader) {
  return read_records<ContextSummary>(reader);
}

Result<std::vector<ItemSummary>> item_summaries_from_value(const Value& value) {
  return records_from<ItemSummary>(value);
}

Result<std::vector<ContextSummary>> context_summaries_from_value(const Value& value) {
  return records_from<ContextSummary>(value);
}

Result<ServerLine> parse_server_line(std::string_view line) {
  auto v = json::parse(line, {json::DuplicateKeys::keep_last});
  if (!v) return fail_at(v.error());
  if (v->is_object()) {
    if (v->find("event")) {
      auto e = event_from(*v);
      if (!e) return std::unexpected(e.error());
      return ServerLine(std::move(*e));
    }
    if (v->find("ok")) {
      auto r = record_from<Response>(*v);
      if (!r) return std::unexpected(r.error());
      return ServerLine(std::move(*r));
    }
  }
  return quor::fail("not a response or event: {}", line);
}

}  // namespace quor::clip
