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
  ParseError error_at(std::size_t offset, std::string message) const;
  // Error at the byte just taken (the last byte of a value or token).
  ParseError error_here(std::string message) const;
  // Error at the next byte (taken to look at it), or at the end of the text.
  ParseError error_next(std::string message) const;

  // A string value starting at the next non-blank byte (which must be `"`).
  Parsed<std::string> read_string();
  // The same into `out`, replacing what it held (its buffer is reused).
  Parsed<void> read_string(std::string& out);
  // Any value; objects follow `duplicates`.
  Parsed<Value> read_value(DuplicateKeys duplicates = DuplicateKeys::keep_last);
  // A plain non-negative integer that fits in 64 bits, taken when it is
  // next; false (nothing taken) for anything else, which read_value then
  // reads or reports.
  [[gnu::always_inline]] bool try_read_u64(std::uint64_t& n) {
    const int c = peek();
    if (c < '0' || c > '9') return false;
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + pos_;
    std::uint64_t v = 0;
    if (*p == '0') {
      ++p;
    } else {
      // Nineteen digits always fit; a twentieth may not, and more never do.
      const char* const safe_end = end - p > 19 ? p + 19 : end;
      for (; p < safe_end && static_cast<unsigned char>(*p - '0') < 10; ++p)
        v = v * 10 + static_cast<std::uint64_t>(*p - '0');
      if (p < end && static_cast<unsigned char>(*p - '0') < 10) return try_read_long_u64(n);
    }
    // Anything that continues the number (fraction, exponent, more digits
    // after a 0) goes the long way, which also reports the errors.
    if (p < end &&
        (static_cast<unsigned char>(*p - '0') < 10 || *p == '.' || *p == 'e' || *p == 'E'))
      return false;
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
  Parsed<void> enter_object();
  Parsed<void> enter_array();
  // Inside an object: true with the next key read and its colon taken, false
  // at the closing `}`. `first` is true before the first member.
  Parsed<bool> next_key(bool first, std::string& key);
  // The same without copying the key: `key` views the text itself, or
  // `scratch` when the key holds escapes. Valid until the next call.
  Parsed<bool> next_key(bool first, std::string_view& key, std::string& scratch);
  // Takes the next key when the text spells it as `name` exactly, with no
  // white space or escapes (as the writers put it), and returns true; then
  // the key is `name`, just as next_key would have read it. Anything else
  // takes nothing and returns false, for next_key to read or report.
  bool try_key(bool first, std::string_view name) {
    std::size_t p = pos_;
    if (!first) {
      if (p >= text_.size() || text_[p] != ',') return false;
      ++p;
    }
    if (text_.size() - p < name.size() + 3 || text_[p] != '"' ||
        text_[p + 1 + name.size()] != '"' || text_[p + 2 + name.size()] != ':')
      return false;
    // Names are a few bytes: a loop beats a call to memcmp.
    for (std::size_t i = 0; i < name.size(); ++i)
      if (text_[p + 1 + i] != name[i]) return false;
    key_quote_ = p + 1 + name.size();
    pos_ = key_quote_ + 2;
    return true;
  }
  // The string value that starts at the next byte, into `field` (its buffer
  // reused), when that byte is `"` and the string is well formed; false
  // otherwise, with nothing reported: the caller rewinds and reads the long way.
  bool try_read_string(std::string& field) {
    if (pos_ >= text_.size() || text_[pos_] != '"') return false;
    field.clear();
    return read_string_into(&field).has_value();
  }
  // `true` or `false` spelled out at the next byte.
  bool try_read_bool(bool& field) {
    const std::size_t left = text_.size() - pos_;
    if (left >= 4 && text_.compare(pos_, 4, "true") == 0) {
      pos_ += 4;
      field = true;
      return true;
    }
    if (left >= 5 && text_.compare(pos_, 5, "false") == 0) {
      pos_ += 5;
      field = false;
      return true;
    }
    return false;
  }
  // Takes the next byte when it is `c`.
  bool try_byte(char c) {
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }
  // Takes `literal` when the text goes on with exactly those bytes (the
  // fixed parts of a record as the writers lay it out: `,"size":`). The
  // caller sees to the nesting level of any bracket in it.
  [[gnu::always_inline]] bool try_literal(std::string_view literal) {
    const std::size_t n = literal.size();
    if (text_.size() - pos_ < n || !same_bytes(text_.data() + pos_, literal.data(), n))
      return false;
    pos_ += n;
    return true;
  }
  // Arrays and objects open around the reader's position.
  std::size_t depth() const { return depth_; }

  // Where the reader is, to come back to when a guess about what follows
  // proves wrong: the try_* readers above may have taken part of a value.
  struct Mark {
    std::size_t pos;
    std::size_t depth;
  };
  Mark mark() const { return {pos_, depth_}; }
  void rewind(Mark m) {
    pos_ = m.pos;
    depth_ = m.depth;
  }

  // Offset of the closing quote of the key next_key read last: errors about
  // the key itself (a repeated field) point there.
  std::size_t last_key_quote() const { return key_quote_; }
  // Inside an array: true when another element follows, false at `]`.
  Parsed<bool> next_element(bool first);

 private:
  // Whether the `n` bytes at `a` and `b` are equal, in a few word loads
  // (the first and the last, overlapping) for the short literals of a
  // record; with `b` a literal the compiler folds its words to constants.
  template <typename Word>
  [[gnu::always_inline]] static bool same_words(const char* a, const char* b, std::size_t n) {
    Word x, y, u, v;
    std::memcpy(&x, a, sizeof(Word));
    std::memcpy(&y, b, sizeof(Word));
    std::memcpy(&u, a + n - sizeof(Word), sizeof(Word));
    std::memcpy(&v, b + n - sizeof(Word), sizeof(Word));
    return ((x ^ y) | (u ^ v)) == 0;
  }
  [[gnu::always_inline]] static bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n > 16) return std::memcmp(a, b, n) == 0;
    if (n >= 8) return same_words<std::uint64_t>(a, b, n);
    if (n >= 4) return same_words<std::uint32_t>(a, b, n);
    if (n >= 2) return same_words<std::uint16_t>(a, b, n);
    return n == 0 || *a == *b;
  }
  // try_read_u64 for twenty digits or more, where the last may overflow.
  bool try_read_long_u64(std::uint64_t& n);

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

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

// `line` without the Unicode White_Space characters at both ends (the line
// feed, CR, tab, NEL, no-break space and the other spaces of that set). The
// line must be valid UTF-8.
std::string_view trim_unicode_whitespace(std::string_view line);

}  // namespace quor::clip::json
