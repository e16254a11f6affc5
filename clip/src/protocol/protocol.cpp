#include "clip/src/protocol/protocol.hpp"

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

// --- streaming field readers ----------------------------------------------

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

// The field readers store straight into the record, which the list readers
// build in place: no temporary per field.
Parsed<void> read_text(Reader& r, std::string& field) {
  if (r.peek() == '"') return r.read_string(field);
  return std::unexpected(wrong_type(r, kExpectString));
}

// A string or null (absent).
Parsed<std::optional<std::string>> read_optional_text(Reader& r) {
  const int c = r.peek();
  if (c == '"') {
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    return std::optional<std::string>(std::move(*s));
  }
  if (c == 'n') {
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    return std::optional<std::string>();
  }
  return std::unexpected(wrong_type(r, kExpectString));
}

Parsed<void> read_bool(Reader& r, bool& field) {
  const int c = r.peek();
  if (c == 't' || c == 'f') {
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    field = v->as_bool();
    return {};
  }
  return std::unexpected(wrong_type(r, kExpectBool));
}

Parsed<void> read_u64(Reader& r, std::uint64_t& field) {
  if (r.try_read_u64(field)) return {};
  const int c = r.peek();
  if (c != '-' && !(c >= '0' && c <= '9')) return std::unexpected(wrong_type(r, kExpectU64));
  auto v = r.read_value();
  if (!v) return std::unexpected(v.error());
  switch (v->kind()) {
    case Kind::unsigned_integer:
      field = v->as_u64();
      return {};
    case Kind::signed_integer:
      return std::unexpected(r.error_here(
          fmt::format("invalid value: {}, expected {}", json::describe(*v), kExpectU64)));
    default:
      return std::unexpected(r.error_here(invalid_type(json::describe(*v), kExpectU64)));
  }
}

// --- value field readers (no positions) --------------------------------------

Result<std::string> text_from(const Value& v) {
  if (v.is_string()) return v.as_string();
  return quor::fail(invalid_type(json::describe(v), kExpectString));
}

Result<std::uint64_t> u64_from(const Value& v) {
  if (v.is_u64()) return v.as_u64();
  if (v.kind() == Kind::signed_integer)
    return quor::fail("invalid value: {}, expected {}", json::describe(v), kExpectU64);
  return quor::fail(invalid_type(json::describe(v), kExpectU64));
}

Result<bool> bool_from(const Value& v) {
  if (v.is_bool()) return v.as_bool();
  return quor::fail(invalid_type(json::describe(v), kExpectBool));
}

// --- the two summary records, described once for both readers ----------------

// Stores a read value in its field, or passes the error on.
template <typename E, typename T, typename U>
std::expected<void, E> assign(std::expected<T, E> got, U& field) {
  if (!got) return std::unexpected(std::move(got.error()));
  field = std::move(*got);
  return {};
}

// Each summary record once: its names for messages, its field names in
// order, and how field `index` is read from text (`read`) or from a parsed
// value (`from`).
struct ItemFields {
  static constexpr std::string_view kStruct = "struct ItemSummary";
  static constexpr std::string_view kStructLength = "struct ItemSummary with 4 elements";
  static constexpr std::array<std::string_view, 4> kNames = {"id", "preview", "size", "ts"};
  using Record = ItemSummary;

  static Parsed<void> read(Reader& r, std::size_t index, Record& rec) {
    switch (index) {
      case 0:
        return read_text(r, rec.id);
      case 1:
        return read_text(r, rec.preview);
      case 2:
        return read_u64(r, rec.size);
      default:
        return read_u64(r, rec.ts);
    }
  }
  // The record as the writers lay it out, or false (see read_as_written).
  static bool read_as_written(Reader& r, Record& rec) {
    return r.try_literal("{\"id\":") && r.try_read_string(rec.id) &&
           r.try_literal(",\"preview\":") && r.try_read_string(rec.preview) &&
           r.try_literal(",\"size\":") && r.try_read_u64(rec.size) && r.try_literal(",\"ts\":") &&
           r.try_read_u64(rec.ts) && r.try_literal("}");
  }
  static Result<void> from(const Value& v, std::size_t index, Record& rec) {
    switch (index) {
      case 0:
        return assign(text_from(v), rec.id);
      case 1:
        return assign(text_from(v), rec.preview);
      case 2:
        return assign(u64_from(v), rec.size);
      default:
        return assign(u64_from(v), rec.ts);
    }
  }
};

struct ContextFields {
  static constexpr std::string_view kStruct = "struct ContextSummary";
  static constexpr std::string_view kStructLength = "struct ContextSummary with 5 elements";
  static constexpr std::array<std::string_view, 5> kNames = {"name", "item_count", "max_items",
                                                             "persist", "active"};
  using Record = ContextSummary;

  static Parsed<void> read(Reader& r, std::size_t index, Record& rec) {
    switch (index) {
      case 0:
        return read_text(r, rec.name);
      case 1:
        return read_u64(r, rec.item_count);
      case 2:
        return read_u64(r, rec.max_items);
      case 3:
        return read_bool(r, rec.persist);
      default:
        return read_bool(r, rec.active);
    }
  }
  static bool read_as_written(Reader& r, Record& rec) {
    return r.try_literal("{\"name\":") && r.try_read_string(rec.name) &&
           r.try_literal(",\"item_count\":") && r.try_read_u64(rec.item_count) &&
           r.try_literal(",\"max_items\":") && r.try_read_u64(rec.max_items) &&
           r.try_literal(",\"persist\":") && r.try_read_bool(rec.persist) &&
           r.try_literal(",\"active\":") && r.try_read_bool(rec.active) && r.try_literal("}");
  }
  static Result<void> from(const Value& v, std::size_t index, Record& rec) {
    switch (index) {
      case 0:
        return assign(text_from(v), rec.name);
      case 1:
        return assign(u64_from(v), rec.item_count);
      case 2:
        return assign(u64_from(v), rec.max_items);
      case 3:
        return assign(bool_from(v), rec.persist);
      default:
        return assign(bool_from(v), rec.active);
    }
  }
};

template <std::size_t N>
std::size_t field_index(const std::array<std::string_view, N>& names, std::string_view key) {
  return static_cast<std::size_t>(std::find(names.begin(), names.end(), key) - names.begin());
}

// One record laid out exactly as the writers lay it out: an object with the
// fields in order, no white space, nothing else. Such a record reads the same
// under every reader's rules, so the list readers try this first. False
// (nothing reported) for anything else, part of it maybe taken: the caller
// rewinds and reads it the long way, which also finds any fault.
template <typename Fields>
bool read_as_written(Reader& r, typename Fields::Record& rec) {
  // The record's object opens and closes here: only the room for it counts.
  return r.depth() < json::kMaxDepth && Fields::read_as_written(r, rec);
}

// One record at the reader's position, read into `rec` (fresh).
template <typename Fields>
Parsed<void> read_record(Reader& r, typename Fields::Record& rec) {
  constexpr std::size_t n = Fields::kNames.size();
  const int c = r.peek();
  if (c == '{') {
    if (auto e = r.enter_object(); !e) return std::unexpected(e.error());
    std::array<bool, n> seen{};
    std::string_view key;
    std::string scratch;
    // The writers put the fields in order: expect the next one first.
    std::size_t expected = 0;
    for (bool first = true;; first = false) {
      std::size_t i;
      if (expected < n && !seen[expected] && r.try_key(first, Fields::kNames[expected])) {
        key = Fields::kNames[expected];
        i = expected++;
      } else {
        auto more = r.next_key(first, key, scratch);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        i = field_index(Fields::kNames, key);
        if (i < n) expected = i + 1;
      }
      if (i == n) {
        if (auto e = r.skip_value(); !e) return std::unexpected(e.error());
        continue;
      }
      if (seen[i]) return std::unexpected(r.error_at(r.last_key_quote(), duplicate_field(key)));
      seen[i] = true;
      if (auto e = Fields::read(r, i, rec); !e) return std::unexpected(e.error());
    }
    for (std::size_t i = 0; i < n; ++i)
      if (!seen[i]) return std::unexpected(r.error_here(missing_field(Fields::kNames[i])));
    return {};
  }
  if (c == '[') {
    if (auto e = r.enter_array(); !e) return std::unexpected(e.error());
    for (std::size_t i = 0; i < n; ++i) {
      auto more = r.next_element(i == 0);
      if (!more) return std::unexpected(more.error());
      if (!*more)
        return std::unexpected(
            r.error_here(fmt::format("invalid length {}, expected {}", i, Fields::kStructLength)));
      if (auto e = Fields::read(r, i, rec); !e) return std::unexpected(e.error());
    }
    if (r.peek() != ']') {
      if (r.peek() == -1) return std::unexpected(r.error_next("EOF while parsing a list"));
      return std::unexpected(r.error_next("trailing characters"));
    }
    auto end = r.next_element(false);
    if (!end) return std::unexpected(end.error());
    return {};
  }
  return std::unexpected(wrong_type(r, Fields::kStruct));
}

template <typename Fields>
Parsed<std::optional<std::vector<typename Fields::Record>>> read_records(Reader& r) {
  using List = std::vector<typename Fields::Record>;
  const int c = r.peek();
  if (c == 'n') {
    auto v = r.read_value();
    if (!v) return std::unexpected(v.error());
    if (v->is_null()) return std::optional<List>();
    return std::unexpected(r.error_here(invalid_type(json::describe(*v), kExpectSequence)));
  }
  if (c != '[') return std::unexpected(wrong_type(r, kExpectSequence));
  if (auto e = r.enter_array(); !e) return std::unexpected(e.error());
  List list;
  // Records of one list are much alike: after the first, room for as many
  // more as the rest of the text would hold of it, so the list is not moved
  // as it grows. Capped, so a short record cannot make it reserve much.
  const auto reserve_after_first = [&](std::size_t start) {
    constexpr std::size_t kMaxGuess = 4096;
    const std::size_t used = r.offset() - start + 1;
    list.reserve(1 + std::min((r.size() - r.offset()) / used, kMaxGuess));
  };
  for (bool first = true;; first = false) {
    const auto mark = r.mark();
    if ((first || r.try_byte(',')) && r.peek() == '{') {
      const std::size_t start = r.offset();
      if (read_as_written<Fields>(r, list.emplace_back())) {
        if (first) reserve_after_first(start);
        continue;
      }
      list.pop_back();
    }
    r.rewind(mark);
    auto more = r.next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const std::size_t start = r.offset();
    if (auto e = read_record<Fields>(r, list.emplace_back()); !e) return std::unexpected(e.error());
    if (first) reserve_after_first(start);
  }
  return std::optional<List>(std::move(list));
}

template <typename Fields>
Result<typename Fields::Record> record_from(const Value& v) {
  constexpr std::size_t n = Fields::kNames.size();
  typename Fields::Record rec;
  if (v.is_object()) {
    // Wrong kinds are reported before missing fields, as a reader going
    // through the members in order meets them.
    for (std::size_t i = 0; i < n; ++i)
      if (const Value* f = v.find(Fields::kNames[i]))
        if (auto e = Fields::from(*f, i, rec); !e) return std::unexpected(e.error());
    for (std::size_t i = 0; i < n; ++i)
      if (!v.find(Fields::kNames[i])) return quor::fail(missing_field(Fields::kNames[i]));
    return rec;
  }
  if (v.is_array()) {
    const auto& a = v.as_array();
    for (std::size_t i = 0; i < std::min(n, a.size()); ++i)
      if (auto e = Fields::from(a[i], i, rec); !e) return std::unexpected(e.error());
    if (a.size() < n)
      return quor::fail("invalid length {}, expected {}", a.size(), Fields::kStructLength);
    if (a.size() > n)
      return quor::fail("invalid length {}, expected fewer elements in array", a.size());
    return rec;
  }
  return quor::fail(invalid_type(json::describe(v), Fields::kStruct));
}

template <typename Fields>
Result<std::vector<typename Fields::Record>> records_from(const Value& v) {
  if (!v.is_array()) return quor::fail(invalid_type(json::describe(v), kExpectSequence));
  std::vector<typename Fields::Record> list;
  list.reserve(v.as_array().size());
  for (const auto& e : v.as_array()) {
    auto rec = record_from<Fields>(e);
    if (!rec) return std::unexpected(rec.error());
    list.push_back(std::move(*rec));
  }
  return list;
}

// --- Response fields ----------------------------------------------------------

constexpr std::array<std::string_view, 8> kResponseFields = {"ok",   "error", "code",  "active",
                                                             "head", "value", "items", "contexts"};

std::optional<std::string>* text_member(Response& r, std::size_t index) {
  switch (index) {
    case 1:
      return &r.error;
    case 2:
      return &r.code;
    case 3:
      return &r.active;
    case 4:
      return &r.head;
    case 5:
      return &r.value;
    default:
      return nullptr;
  }
}

Parsed<void> read_response_field(Reader& r, std::size_t index, Response& out) {
  if (index == 0) {
    return read_bool(r, out.ok);
  }
  if (index == 6) {
    auto items = deserialize_item_summary(r);
    if (!items) return std::unexpected(items.error());
    out.items = std::move(*items);
    return {};
  }
  if (index == 7) {
    auto contexts = deserialize_context_summary(r);
    if (!contexts) return std::unexpected(contexts.error());
    out.contexts = std::move(*contexts);
    return {};
  }
  auto text = read_optional_text(r);
  if (!text) return std::unexpected(text.error());
  *text_member(out, index) = std::move(*text);
  return {};
}

Parsed<Response> read_response(Reader& r) {
  Response out;
  const int c = r.peek();
  if (c == '{') {
    if (auto e = r.enter_object(); !e) return std::unexpected(e.error());
    std::array<bool, 8> seen{};
    std::string_view key;
    std::string scratch;
    for (bool first = true;; first = false) {
      auto more = r.next_key(first, key, scratch);
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      const auto i = static_cast<std::size_t>(
          std::find(kResponseFields.begin(), kResponseFields.end(), key) - kResponseFields.begin());
      if (i == kResponseFields.size()) {
        if (auto e = r.skip_value(); !e) return std::unexpected(e.error());
        continue;
      }
      // A null counts as a use of the key.
      if (seen[i]) return std::unexpected(r.error_at(r.last_key_quote(), duplicate_field(key)));
      seen[i] = true;
      if (auto e = read_response_field(r, i, out); !e) return std::unexpected(e.error());
    }
    if (!seen[0]) return std::unexpected(r.error_here(missing_field("ok")));
    return out;
  }
  if (c == '[') {
    if (auto e = r.enter_array(); !e) return std::unexpected(e.error());
    for (std::size_t i = 0; i < kResponseFields.size(); ++i) {
      auto more = r.next_element(i == 0);
      if (!more) return std::unexpected(more.error());
      if (!*more) {
        if (i == 0)
          return std::unexpected(
              r.error_here("invalid length 0, expected struct Response with 8 elements"));
        return out;
      }
      if (auto e = read_response_field(r, i, out); !e) return std::unexpected(e.error());
    }
    if (r.peek() == -1) return std::unexpected(r.error_next("EOF while parsing a list"));
    if (r.peek() != ']') return std::unexpected(r.error_next("trailing characters"));
    auto end = r.next_element(false);
    if (!end) return std::unexpected(end.error());
    return out;
  }
  return std::unexpected(wrong_type(r, "struct Response"));
}

Result<Response> response_from(const Value& v) {
  Response out;
  auto ok = bool_from(*v.find("ok"));
  if (!ok) return std::unexpected(ok.error());
  out.ok = *ok;
  for (std::size_t i = 1; i <= 5; ++i) {
    const Value* f = v.find(kResponseFields[i]);
    if (!f || f->is_null()) continue;
    auto text = text_from(*f);
    if (!text) return std::unexpected(text.error());
    *text_member(out, i) = std::move(*text);
  }
  if (const Value* f = v.find("items"); f && !f->is_null()) {
    auto items = item_summaries_from_value(*f);
    if (!items) return std::unexpected(items.error());
    out.items = std::move(*items);
  }
  if (const Value* f = v.find("contexts"); f && !f->is_null()) {
    auto contexts = context_summaries_from_value(*f);
    if (!contexts) return std::unexpected(contexts.error());
    out.contexts = std::move(*contexts);
  }
  return out;
}

// --- Event from a parsed object ----------------------------------------------

Result<Event> event_from(const Value& object) {
  const Value& kind = *object.find("event");
  if (!kind.is_string()) return quor::fail(invalid_type(json::describe(kind), kExpectVariant));
  const auto it = std::find(kEventNames.begin(), kEventNames.end(), kind.as_string());
  if (it == kEventNames.end())
    return quor::fail("unknown variant `{}`, expected {}", kind.as_string(), one_of(kEventNames));

  // Fields of the kind in order: wrong kinds first, then the first missing.
  struct Field {
    std::string_view name;
    std::string* text;
    std::uint64_t* number;
  };
  auto take = [&](std::initializer_list<Field> fields) -> Result<void> {
    for (const auto& f : fields) {
      const Value* v = object.find(f.name);
      if (!v) continue;
      if (f.text) {
        auto t = text_from(*v);
        if (!t) return std::unexpected(t.error());
        *f.text = std::move(*t);
      } else {
        auto n = u64_from(*v);
        if (!n) return std::unexpected(n.error());
        *f.number = *n;
      }
    }
    for (const auto& f : fields)
      if (!object.find(f.name)) return quor::fail(missing_field(f.name));
    return {};
  };

  switch (it - kEventNames.begin()) {
    case 0: {
      event::Copy e;
      if (auto r = take({{"context", &e.context, nullptr},
                         {"id", &e.id, nullptr},
                         {"preview", &e.preview, nullptr},
                         {"size", nullptr, &e.size}});
          !r)
        return std::unexpected(r.error());
      return e;
    }
    case 1: {
      event::Switch e;
      if (auto r = take({{"from", &e.from, nullptr}, {"to", &e.to, nullptr}}); !r)
        return std::unexpected(r.error());
      return e;
    }
    case 2: {
      event::Evict e;
      if (auto r = take({{"context", &e.context, nullptr},
                         {"id", &e.id, nullptr},
                         {"reason", &e.reason, nullptr}});
          !r)
        return std::unexpected(r.error());
      return e;
    }
    case 3: {
      event::Wipe e;
      if (auto r = take({{"context", &e.context, nullptr}}); !r) return std::unexpected(r.error());
      return e;
    }
    default:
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
  Reader r(json::trim_unicode_whitespace(line));
  auto response = read_response(r);
  if (!response) return fail_at(response.error());
  if (auto e = r.finish(); !e) return fail_at(e.error());
  return std::move(*response);
}

Parsed<std::optional<std::vector<ItemSummary>>> deserialize_item_summary(Reader& reader) {
  return read_records<ItemFields>(reader);
}

Parsed<std::optional<std::vector<ContextSummary>>> deserialize_context_summary(Reader& reader) {
  return read_records<ContextFields>(reader);
}

Result<std::vector<ItemSummary>> item_summaries_from_value(const Value& value) {
  return records_from<ItemFields>(value);
}

Result<std::vector<ContextSummary>> context_summaries_from_value(const Value& value) {
  return records_from<ContextFields>(value);
}

namespace {

// A reply on the event stream read straight from the text, without a parsed
// value: the top-level walk keeps the last value of a repeated key, as the
// stream does, and the list readers take records as parse_response does
// (a record they accept reads the same under the stream's rules). Nullopt
// for an event, for a line that is no reply, and for any fault at all: the
// caller then reads the line through a parsed value, which also words its
// error.
std::optional<Response> reply_from_text(std::string_view line) {
  Reader r(line);
  if (r.peek() != '{' || !r.enter_object()) return std::nullopt;
  Response out;
  bool ok_seen = false;
  std::string_view key;
  std::string scratch;
  for (bool first = true;; first = false) {
    auto more = r.next_key(first, key, scratch);
    if (!more) return std::nullopt;
    if (!*more) break;
    if (key == "event") return std::nullopt;
    const auto i = static_cast<std::size_t>(
        std::find(kResponseFields.begin(), kResponseFields.end(), key) - kResponseFields.begin());
    if (i == kResponseFields.size()) {
      if (!r.skip_value()) return std::nullopt;
      continue;
    }
    ok_seen = ok_seen || i == 0;
    if (!read_response_field(r, i, out)) return std::nullopt;
  }
  if (!ok_seen || !r.finish()) return std::nullopt;
  return out;
}

}  // namespace

Result<ServerLine> parse_server_line(std::string_view line) {
  // An event as the daemon writes it names itself first: no reply to try.
  if (!line.starts_with(R"({"event":)"))
    if (auto reply = reply_from_text(line)) return ServerLine(std::move(*reply));
  auto v = json::parse(line, {json::DuplicateKeys::keep_last});
  if (!v) return fail_at(v.error());
  if (v->is_object()) {
    if (v->find("event")) {
      auto e = event_from(*v);
      if (!e) return std::unexpected(e.error());
      return ServerLine(std::move(*e));
    }
    if (v->find("ok")) {
      auto r = response_from(*v);
      if (!r) return std::unexpected(r.error());
      return ServerLine(std::move(*r));
    }
  }
  return quor::fail("not a response or event: {}", line);
}

}  // namespace quor::clip
