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
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quor::clip::json {

inline constexpr std::size_t kMaxDepth = 128;

// A reader error: the message alone (what decoders of an already parsed value
// report) or with the place where the reader noticed it.
struct ParseError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  bool positioned = false;

  // Out of line (json.cpp), so that destroying a Parsed<T> inlines to a
  // test of whether it holds an error: with an implicit destructor here,
  // GCC 12 leaves that to the inliner's growth budget, which the record
  // walks have used up, and calls it for every step they take. As the
  // price, an error is copied where it would have been moved.
  ~ParseError();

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

namespace detail {

// Byte classes inside a string: 0 plain ASCII, 1 quote, 2 backslash,
// 3 control character, 4 start of a multi-byte sequence.
constexpr std::array<std::uint8_t, 256> kStringClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 3;
  for (int c = 0x80; c < 0x100; ++c) t[c] = 4;
  t['"'] = 1;
  t['\\'] = 2;
  return t;
}();

#if defined(__SSE2__)
// The bits of the sixteen bytes `v` that a string cannot copy as they are:
// quotes, backslashes and control characters; bytes of 0x80 and above too,
// unless every one of them in the block is part of a complete two-byte
// sequence (Latin, Greek, Cyrillic …), which is then known to be valid.
[[gnu::always_inline]] inline unsigned special_bits(__m128i v) {
  const __m128i control = _mm_set1_epi8(0x1F);
  // max(v, 0x1F) == 0x1F exactly for the bytes 0x00 to 0x1F.
  const __m128i special = _mm_or_si128(
      _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
      _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
  auto bits = static_cast<unsigned>(_mm_movemask_epi8(special));
  if (const auto high = static_cast<unsigned>(_mm_movemask_epi8(v))) {
    // As signed bytes, continuation bytes 0x80-0xBF are below -64 and the
    // leads of two-byte sequences 0xC2-0xDF lie between -63 and -32.
    const auto cont =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpgt_epi8(_mm_set1_epi8(-64), v)));
    const auto lead = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmpgt_epi8(_mm_set1_epi8(-32), v))));
    // Each lead followed by a continuation byte, each continuation byte
    // after a lead, no lead cut off by the end of the block, nothing else.
    if (cont != ((lead << 1) & 0xFFFF) || (lead & 0x8000) || high != (lead | cont)) bits |= high;
  }
  return bits;
}
#endif

// The first byte from `p` on (or `end`) that a string cannot simply copy: a
// quote, a backslash, a control character or a byte of 0x80 and above (save
// those special_bits lets through). Strings are mostly such runs, so they are
// scanned sixteen bytes at a time where the machine allows, eight otherwise.
[[gnu::always_inline]] inline const char* plain_end(const char* p, const char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    if (const unsigned bits = special_bits(v)) return p + std::countr_zero(bits);
    p += 16;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101u;
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  while (end - p >= 8) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    const auto has_zero = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    const std::uint64_t special = has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\')) |
                                  ((v - kOnes * 0x20) & ~v & kHigh) | (v & kHigh);
    if (special) break;
    p += 8;
  }
  while (p < end && kStringClass[static_cast<unsigned char>(*p)] == 0) ++p;
  return p;
}

}  // namespace detail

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
  [[gnu::always_inline]] Parsed<void> read_string(std::string& out) {
    if (peek() != '"') return not_a_string();
    // A plain string (no escapes, nothing to check byte by byte) is taken
    // here at once; anything else goes on from its first such byte.
    const char* const start = text_.data() + pos_ + 1;
    const char* const end = text_.data() + text_.size();
    const char* const p = detail::plain_end(start, end);
    if (p < end && *p == '"') {
      keep(out, start, static_cast<std::size_t>(p - start));
      pos_ = static_cast<std::size_t>(p + 1 - text_.data());
      return {};
    }
    out.clear();
    return read_string_from(out, p);
  }
  // Any value; objects follow `duplicates`.
  Parsed<Value> read_value(DuplicateKeys duplicates = DuplicateKeys::keep_last);
  // A plain non-negative integer that fits in 64 bits, taken when it is
  // next; false (nothing taken) for anything else (a sign, a fraction, an
  // exponent, too many digits), which read_value then reads or reports.
  [[gnu::always_inline]] bool read_plain_u64(std::uint64_t& n) {
    const int c = peek();
    if (c < '0' || c > '9') return false;
    const char* p = text_.data() + pos_;
    const char* const end = text_.data() + text_.size();
    // Eight bytes at a time: the digits that open them are converted at
    // once, so a counter costs a few steps whatever its length.
    std::uint64_t v = 0;
    std::size_t length = 0;
    for (;;) {
      std::size_t k;
      const std::uint64_t part = digit_run(p, end, k);
      if (k == 0) break;
      p += k;
      length += k;
      // Nineteen digits always fit; a twentieth may not, a twenty-first never.
      if (length <= 19) {
        v = v * kPowersOfTen[k] + part;
      } else if (__builtin_mul_overflow(v, kPowersOfTen[k], &v) ||
                 __builtin_add_overflow(v, part, &v)) {
        return false;
      }
      if (k < 8) break;
    }
    // A leading zero stands alone; anything that continues the number
    // (fraction, exponent) is no plain counter.
    if (c == '0' && length > 1) return false;
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) return false;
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
  [[gnu::always_inline]] Parsed<void> enter_object() { return enter(); }
  [[gnu::always_inline]] Parsed<void> enter_array() { return enter(); }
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
  [[gnu::always_inline]] Parsed<bool> next_element(bool first) {
    const std::size_t p = pos_;
    if (text_.size() - p >= 2) {
      const auto c = static_cast<unsigned char>(text_[p]);
      const auto d = static_cast<unsigned char>(text_[p + 1]);
      if (c == ']') {
        pos_ = p + 1;
        --depth_;
        return false;
      }
      if (first ? c > ' ' : c == ',' && d > ' ' && d != ']') {
        pos_ = first ? p : p + 1;
        return true;
      }
    }
    return read_element(first);
  }

 private:
  [[gnu::always_inline]] Parsed<void> enter() {
    peek();
    if (depth_ >= kMaxDepth) return too_deep();
    ++depth_;
    ++pos_;
    return {};
  }
  Parsed<void> too_deep();
  Parsed<void> not_a_string();
  // next_element for any layout.
  Parsed<bool> read_element(bool first);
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
  // The string that opens at pos_ into `out` (empty), read on from `p`, its
  // first byte that is not plain (or the end of the text).
  Parsed<void> read_string_from(std::string& out, const char* p);
  // Checks the string at the opening quote and takes it; returns the offset
  // of its closing quote and whether it holds escapes.
  Parsed<std::size_t> scan_string(bool& escaped);
  Parsed<void> read_escape(std::string* out);
  std::size_t sequence_length(const char* p) const;
  Parsed<std::uint32_t> read_hex4();
  // Makes `out` the `n` bytes at `bytes`, with room for exactly them: how
  // every string read is kept. Out of line, where the string's resizing
  // inlines; the record walks that call it have no room left for that.
  static void keep(std::string& out, const char* bytes, std::size_t n);

  static constexpr std::uint64_t kPowersOfTen[9] = {1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000};
  // The up to eight bytes at `p` (fewer at the end of the text) as one
  // word, the first byte lowest; bytes past the end read as zero.
  [[gnu::always_inline]] static std::uint64_t load8(const char* p, const char* end) {
    std::uint64_t w = 0;
    if (end - p >= 8)
      std::memcpy(&w, p, 8);
    else
      std::memcpy(&w, p, static_cast<std::size_t>(end - p));
    if constexpr (std::endian::native == std::endian::big) w = __builtin_bswap64(w);
    return w;
  }
  // The run of decimal digits that opens the (up to) eight bytes at `p`:
  // its length in `k` and its value.
  [[gnu::always_inline]] static std::uint64_t digit_run(const char* p, const char* end,
                                                        std::size_t& k) {
    std::uint64_t w = load8(p, end);
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0u;
    constexpr std::uint64_t kThrees = 0x3030303030303030u;
    // A byte is a digit when its high nibble is 3, also after adding 6
    // (which takes 0x3A-0x3F to 0x4_). A carry out of a byte of 0xFA or
    // more only reaches the bytes after it, which no longer count.
    const std::uint64_t other =
        ((w & kHighNibbles) ^ kThrees) | (((w + 0x0606060606060606u) & kHighNibbles) ^ kThrees);
    k = other == 0 ? 8 : static_cast<std::size_t>(__builtin_ctzll(other)) / 8;
    if (k == 0) return 0;
    // Digit values, the first digit in the lowest byte; shifted so that the
    // last digit sits in the top byte and the missing ones read as leading
    // zeros. Then pairs, fours and all eight are summed up in three steps.
    w = (w - kThrees) << (8 * (8 - k));
    w = w * 10 + (w >> 8);
    constexpr std::uint64_t kPairs = 0x000000FF000000FFu;
    return (((w & kPairs) * (100 + (1000000ull << 32))) +
            (((w >> 16) & kPairs) * (1 + (10000ull << 32)))) >>
           32;
  }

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
