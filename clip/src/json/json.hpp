#pragma once
// The clipboard family's own JSON: a strict reader that reports the exact
// texts clients display, and a compact writer with fixed member order.
//
// Reading
//   * Input is UTF-8; strings are checked byte for byte, escapes are checked,
//     lone surrogates are refused.
//   * Integers without fraction or exponent are kept exactly: non-negative
//     ones up to 2^64 - 1 as unsigned, negative ones down to -2^63 as signed;
//     anything else becomes a double ("number out of range" when infinite).
//   * Nesting deeper than kMaxDepth arrays/objects is refused without
//     recursing further, so hostile input cannot exhaust the stack.
//   * Errors carry a message and a position. Lines count from 1. The column
//     is the 1-based column of the last byte the reader looked at when it
//     noticed the problem: the offending byte of a syntax error; for a value
//     of the wrong kind the last byte of a scalar, or the opening bracket of
//     an array or object (that byte alone tells the kind); the closing quote
//     of a repeated key; the closing brace of an object that lacks a member.
//     At the end of the input nothing more was looked at, so the column is
//     the length of the last line, and an empty text reports column 0.
//
// Writing
//   * No white space. Strings escape `"` and `\`, the five short control
//     escapes, every other byte below 0x20 as \u00xx (lowercase hex); all
//     other bytes, `/` and DEL included, are copied.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quor::clip::json {

inline constexpr std::size_t kMaxDepth = 128;

// A reader error: the message alone (what decoders of an already parsed value
// report) or with the place where the reader noticed it.
struct ParseError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  bool positioned = false;

  // "message at line L column C", or the bare message without a position.
  std::string text() const;
};

template <typename T>
using Parsed = std::expected<T, ParseError>;

enum class Kind : std::uint8_t {
  null,
  boolean,
  unsigned_integer,  // 0 … 2^64 - 1
  signed_integer,    // always negative; non-negative integers are unsigned
  floating,
  string,
  array,
  object,
};

class Value {
 public:
  using Array = std::vector<Value>;
  using Member = std::pair<std::string, Value>;
  using Object = std::vector<Member>;  // members in document order

  Value() = default;
  static Value null() { return Value(); }
  static Value boolean(bool b) { return Value(Storage(std::in_place_index<1>, b)); }
  static Value unsigned_integer(std::uint64_t n) {
    return Value(Storage(std::in_place_index<2>, n));
  }
  // Non-negative numbers become unsigned, so one number has one kind.
  static Value signed_integer(std::int64_t n) {
    return n >= 0 ? unsigned_integer(static_cast<std::uint64_t>(n))
                  : Value(Storage(std::in_place_index<3>, n));
  }
  static Value floating(double d) { return Value(Storage(std::in_place_index<4>, d)); }
  static Value string(std::string s) {
    return Value(Storage(std::in_place_index<5>, std::move(s)));
  }
  static Value array(Array a) { return Value(Storage(std::in_place_index<6>, std::move(a))); }
  static Value array() { return array(Array()); }
  static Value object(Object o) { return Value(Storage(std::in_place_index<7>, std::move(o))); }
  static Value object() { return object(Object()); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool is_null() const { return kind() == Kind::null; }
  bool is_bool() const { return kind() == Kind::boolean; }
  bool is_u64() const { return kind() == Kind::unsigned_integer; }
  bool is_string() const { return kind() == Kind::string; }
  bool is_array() const { return kind() == Kind::array; }
  bool is_object() const { return kind() == Kind::object; }

  // Accessors require the matching kind (checked by std::get).
  bool as_bool() const { return std::get<1>(v_); }
  std::uint64_t as_u64() const { return std::get<2>(v_); }
  std::int64_t as_i64() const { return std::get<3>(v_); }
  double as_double() const { return std::get<4>(v_); }
  const std::string& as_string() const { return std::get<5>(v_); }
  std::string& as_string() { return std::get<5>(v_); }
  const Array& as_array() const { return std::get<6>(v_); }
  Array& as_array() { return std::get<6>(v_); }
  const Object& as_object() const { return std::get<7>(v_); }
  Object& as_object() { return std::get<7>(v_); }

  // The value of the last member named `key` of an object; nullptr when this
  // is not an object or has no such member.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;

 private:
  using Storage = std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double,
                               std::string, Array, Object>;
  explicit Value(Storage v) : v_(std::move(v)) {}
  Storage v_;
};

// What happens when one object holds a key twice.
enum class DuplicateKeys : std::uint8_t {
  keep_last,  // one member, the last value (the event stream, history lines)
  keep_all,   // every member in document order
  reject,     // "duplicate field `k`" at the repeated key
};

struct ParseOptions {
  DuplicateKeys duplicates = DuplicateKeys::keep_last;
};

// The whole text as exactly one JSON value; only JSON white space (space,
// tab, CR, LF) may surround it.
Parsed<Value> parse(std::string_view text, ParseOptions options = {});

// The reader's words for what a value is, as error texts quote it:
// integer `5`, integer `-1`, floating point `1.5`, boolean `true`, null,
// string "text", sequence, map.
std::string describe(const Value& value);
std::string describe_float(double d);             // floating point `4.0`
std::string describe_string(std::string_view s);  // string "a\"b"

// Pull reader over one text: the record decoders walk the text with it so
// they allocate only the strings they keep.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  // Skips JSON white space and returns the next byte without taking it, or
  // -1 at the end of the text. Called before every token, so the common case
  // (no white space at all, as the writers emit) is decided inline.
  [[gnu::always_inline]] int peek() {
    if (pos_ < text_.size() && static_cast<unsigned char>(text_[pos_]) > ' ')
      return static_cast<unsigned char>(text_[pos_]);
    return skip_blanks();
  }
  std::size_t offset() const { return pos_; }
  std::size_t size() const { return text_.size(); }
  bool at_end() const { return pos_ >= text_.size(); }
  void advance() { ++pos_; }

  // Error whose position is the byte at `offset` (1-based column of it), or
  // the end of the text when `offset` is past it.
  [[gnu::cold]] ParseError error_at(std::size_t offset, std::string message) const;
  // Error at the byte just taken (the last byte of a value or token).
  [[gnu::cold]] ParseError error_here(std::string message) const;
  // Error at the next byte (taken to look at it), or at the end of the text.
  [[gnu::cold]] ParseError error_next(std::string message) const;

  // A string value starting at the next non-blank byte (which must be `"`).
  Parsed<std::string> read_string();
  // The same into `out`, replacing what it held (its buffer is reused).
  Parsed<void> read_string(std::string& out) {
    if (peek() != '"') return not_a_string();
    out.clear();
    return read_string_into(&out);
  }
  // Any value; objects follow `duplicates`.
  Parsed<Value> read_value(DuplicateKeys duplicates = DuplicateKeys::keep_last);
  // A plain non-negative integer that fits in 64 bits, taken when it is
  // next; false (nothing taken) for anything else (a sign, a fraction, an
  // exponent, too many digits), which read_value then reads or reports.
  [[gnu::always_inline]] bool read_plain_u64(std::uint64_t& n) {
    const int c = peek();
    if (c < '0' || c > '9') return false;
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + pos_;
    const auto digit = [](char d) { return static_cast<unsigned char>(d - '0') < 10; };
    std::uint64_t v = 0;
    if (c == '0') {
      ++p;
    } else {
      // Nineteen digits always fit; a twentieth may not.
      const char* const safe = end - p > 19 ? p + 19 : end;
      for (; p < safe && digit(*p); ++p) v = v * 10 + static_cast<std::uint64_t>(*p - '0');
      if (p < end && digit(*p) &&
          (__builtin_mul_overflow(v, 10u, &v) ||
           __builtin_add_overflow(v, static_cast<std::uint64_t>(*p++ - '0'), &v)))
        return false;
    }
    // Anything that continues the number (fraction, exponent, more digits)
    // is no plain counter.
    if (p < end && (digit(*p) || *p == '.' || *p == 'e' || *p == 'E')) return false;
    pos_ = static_cast<std::size_t>(p - text_.data());
    n = v;
    return true;
  }
  // Any value, checked but not kept.
  Parsed<void> skip_value();
  // After the last value: only white space may follow ("trailing characters").
  Parsed<void> finish();

  // Helpers for hand-written object and array walks; each skips white space
  // first. enter_* take the opening bracket (which must be next) and count
  // the nesting level; the closing bracket, taken by next_key or
  // next_element, ends it again.
  Parsed<void> enter_object() { return enter(); }
  Parsed<void> enter_array() { return enter(); }
  // Inside an object: true with the next key read and its colon taken, false
  // at the closing `}`. `first` is true before the first member.
  Parsed<bool> next_key(bool first, std::string& key);
  // The same without copying the key: `key` views the text itself, or
  // `scratch` when the key holds escapes. Valid until the next call. A
  // walker that knows which key most likely comes next names it in
  // `expected`: written plainly, as the writers put it, it is taken at once,
  // and `key` is `expected` itself.
  [[gnu::always_inline]] Parsed<bool> next_key(bool first, std::string_view& key,
                                               std::string& scratch,
                                               std::string_view expected = {}) {
    std::size_t p = pos_;
    if (p < text_.size() && text_[p] == '}') {
      ++pos_;
      --depth_;
      return false;
    }
    const std::size_t n = expected.size();
    if (n != 0 && (first || (p < text_.size() && text_[p++] == ',')) && text_.size() - p >= n + 3 &&
        text_[p] == '"' && text_[p + 1 + n] == '"' && text_[p + 2 + n] == ':' &&
        same_bytes(text_.data() + p + 1, expected.data(), n)) {
      key = expected;
      key_quote_ = p + 1 + n;
      pos_ = p + 3 + n;
      return true;
    }
    return read_key(first, key, scratch);
  }
  // Offset of the closing quote of the key next_key read last: errors about
  // the key itself (a repeated field) point there.
  std::size_t last_key_quote() const { return key_quote_; }
  // Inside an array: true when another element follows, false at `]`.
  Parsed<bool> next_element(bool first);

 private:
  Parsed<void> enter() {
    peek();
    if (depth_ >= kMaxDepth) return too_deep();
    ++depth_;
    ++pos_;
    return {};
  }
  Parsed<void> too_deep();
  Parsed<void> not_a_string();
  // next_key for any key.
  Parsed<bool> read_key(bool first, std::string_view& key, std::string& scratch);
  // Whether the `n` bytes at `a` and `b` are equal. Keys are a few bytes:
  // their first and last bytes are compared in two loads each, which may
  // overlap, rather than one by one.
  [[gnu::always_inline]] static bool same_bytes(const char* a, const char* b, std::size_t n) {
    const auto two = [&]<typename Word>(Word) {
      Word w, x, y, z;
      std::memcpy(&w, a, sizeof w);
      std::memcpy(&x, b, sizeof x);
      std::memcpy(&y, a + n - sizeof y, sizeof y);
      std::memcpy(&z, b + n - sizeof z, sizeof z);
      return ((w ^ x) | (y ^ z)) == 0;
    };
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return two(std::uint64_t{});
    if (n >= 4) return two(std::uint32_t{});
    if (n >= 2) return two(std::uint16_t{});
    return n == 0 || *a == *b;
  }
  // One value into `out`, or checked only when `out` is nullptr.
  Parsed<void> walk(Value* out, DuplicateKeys duplicates);
  Parsed<void> walk_object(Value* out, DuplicateKeys duplicates);
  Parsed<void> walk_array(Value* out, DuplicateKeys duplicates);
  Parsed<void> read_number(Value* out);
  Parsed<void> read_literal(std::string_view word);
  int skip_blanks();
  Parsed<void> read_string_into(std::string* out);  // nullptr: check only
  // Checks the string at the opening quote and takes it; returns the offset
  // of its closing quote and whether it holds escapes.
  Parsed<std::size_t> scan_string(bool& escaped);
  Parsed<void> read_escape(std::string* out);
  std::size_t sequence_length(const char* p) const;
  Parsed<std::uint32_t> read_hex4();

  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t depth_ = 0;
  std::size_t key_quote_ = 0;
  std::string decoded_;  // room for decoding strings with escapes
};

// Writer. Appending to a caller's buffer lets a record writer build one line
// with a single allocation.
//
// The write_* forms put the text at `w`, which must have room for it, and
// return its end: a record writer makes room once for a whole record.
inline constexpr std::size_t kU64Room = 20;
// Room for a quoted string of `n` bytes: every byte may become \u00XX.
constexpr std::size_t escaped_room(std::size_t n) {
  return 6 * n + 2;
}
char* write_string(char* w, std::string_view s);
char* write_u64(char* w, std::uint64_t n);
void append_string(std::string& out, std::string_view s);
void append_u64(std::string& out, std::uint64_t n);
// Compact text of any value; object members in their stored order.
void append_value(std::string& out, const Value& value);
std::string serialize(const Value& value);

}  // namespace quor::clip::json
