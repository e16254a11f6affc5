#include "clip/src/json/json.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <fmt/format.h>

#include "runtime/quote.hpp"
#include "runtime/utf8.hpp"

namespace quor::clip::json {

using detail::kStringClass;
using detail::plain_end;
#if defined(__SSE2__)
using detail::special_bits;
#endif

namespace {

// n * 10 + digit, false (n unchanged or garbage) past 2^64 - 1. No division:
// it runs once per digit of every number read.
bool append_digit(std::uint64_t& n, std::uint64_t digit) {
  return !__builtin_mul_overflow(n, 10u, &n) && !__builtin_add_overflow(n, digit, &n);
}

// What a one-letter escape stands for, by the byte after the backslash; 0
// for the bytes that do not make one.
constexpr std::array<char, 256> kShortEscape = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

std::uint32_t hex4(const char* p) {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    const char c = p[k];
    const std::uint32_t d = c <= '9' ? static_cast<std::uint32_t>(c - '0')
                                     : static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
    v = v << 4 | d;
  }
  return v;
}

// Appends the text of a string body the reader has already checked (escapes
// well formed, surrogates paired), with its escapes replaced. Every escape
// is at least as long as what it stands for, so the body's length is room
// enough.
void decode_escaped(std::string& out, std::string_view raw) {
  const std::size_t old = out.size();
  out.resize_and_overwrite(old + raw.size(), [&](char* buf, std::size_t) {
    char* w = buf + old;
    const char* p = raw.data();
    const char* const end = p + raw.size();
    while (p < end) {
      const char* slash = nullptr;
#if defined(__SSE2__)
      // The output never runs ahead of the input, so sixteen bytes stored
      // where sixteen are read stay inside the room.
      const __m128i backslash = _mm_set1_epi8('\\');
      while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        const auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)));
        if (mask) {
          const int k = std::countr_zero(mask);
          slash = p + k;
          w += k;
          break;
        }
        p += 16;
        w += 16;
      }
#endif
      if (!slash) {
        slash = static_cast<const char*>(std::memchr(p, '\\', static_cast<std::size_t>(end - p)));
        const char* const run_end = slash ? slash : end;
        std::memcpy(w, p, static_cast<std::size_t>(run_end - p));
        w += run_end - p;
        if (!slash) break;
      }
      p = slash + 2;
      switch (slash[1]) {
        case 'b':
          *w++ = '\b';
          break;
        case 'f':
          *w++ = '\f';
          break;
        case 'n':
          *w++ = '\n';
          break;
        case 'r':
          *w++ = '\r';
          break;
        case 't':
          *w++ = '\t';
          break;
        case 'u': {
          std::uint32_t cp = hex4(p);
          p += 4;
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (hex4(p + 2) - 0xDC00);
            p += 6;
          }
          w = write_utf8(w, cp);
          break;
        }
        default:  // '"', '\\' and '/' stand for themselves
          *w++ = slash[1];
      }
    }
    return static_cast<std::size_t>(w - buf);
  });
}

}  // namespace

ParseError::~ParseError() = default;

std::string ParseError::text() const {
  if (!positioned) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

const Value* Value::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& members = as_object();
  for (auto it = members.rbegin(); it != members.rend(); ++it)
    if (it->first == key) return &it->second;
  return nullptr;
}

// --- describing values -------------------------------------------------

std::string describe_float(double d) {
  if (!std::isfinite(d)) return fmt::format("floating point `{}`", d);
  // The shortest text that reads back as `d`, always in positional notation
  // and always with a decimal point, so 4.0 does not read like an integer.
  std::string s = fmt::format("{}", d);
  if (auto e = s.find('e'); e != std::string::npos) {
    int exp = std::stoi(s.substr(e + 1));
    std::string mant = s.substr(0, e);
    std::string sign;
    if (mant[0] == '-') {
      sign = "-";
      mant.erase(0, 1);
    }
    auto dot = mant.find('.');
    const long int_len =
        dot == std::string::npos ? static_cast<long>(mant.size()) : static_cast<long>(dot);
    if (dot != std::string::npos) mant.erase(dot, 1);
    const long point = int_len + exp;
    const long n = static_cast<long>(mant.size());
    if (point <= 0)
      s = sign + "0." + std::string(static_cast<std::size_t>(-point), '0') + mant;
    else if (point >= n)
      s = sign + mant + std::string(static_cast<std::size_t>(point - n), '0');
    else
      s = sign + mant.substr(0, static_cast<std::size_t>(point)) + "." +
          mant.substr(static_cast<std::size_t>(point));
  }
  if (s.find('.') == std::string::npos) s += ".0";
  return fmt::format("floating point `{}`", s);
}

std::string describe_string(std::string_view s) {
  std::string out = "string ";
  append_quoted(out, s);
  return out;
}

std::string describe(const Value& value) {
  switch (value.kind()) {
    case Kind::null:
      return "null";
    case Kind::boolean:
      return value.as_bool() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer:
      return fmt::format("integer `{}`", value.as_u64());
    case Kind::signed_integer:
      return fmt::format("integer `{}`", value.as_i64());
    case Kind::floating:
      return describe_float(value.as_double());
    case Kind::string:
      return describe_string(value.as_string());
    case Kind::array:
      return "sequence";
    case Kind::object:
      return "map";
  }
  return "value";
}

// --- reader ---------------------------------------------------------------

ParseError Reader::error_at(std::size_t offset, std::string message) const {
  ParseError e{std::move(message), 1, 0, true};
  const std::size_t end = std::min(offset, text_.size());
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < end; ++i) {
    if (text_[i] == '\n') {
      ++e.line;
      line_start = i + 1;
    }
  }
  // A byte counts with its own column; the end of the text is the column of
  // the last byte.
  e.column = end - line_start + (offset < text_.size() ? 1 : 0);
  return e;
}

ParseError Reader::error_here(std::string message) const {
  return error_at(pos_ == 0 ? 0 : pos_ - 1, std::move(message));
}

ParseError Reader::error_next(std::string message) const {
  return error_at(pos_, std::move(message));
}

int Reader::skip_blanks() {
  while (pos_ < text_.size() && is_blank(text_[pos_])) ++pos_;
  return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1;
}

Parsed<void> Reader::finish() {
  if (peek() != -1) return std::unexpected(error_next("trailing characters"));
  return {};
}

Parsed<bool> Reader::next_key(bool first, std::string& key) {
  std::string_view view;
  auto more = next_key(first, view, key);
  if (more && *more && view.data() != key.data()) key.assign(view);
  return more;
}

Parsed<bool> Reader::read_key(bool first, std::string_view& key, std::string& scratch) {
  int c = peek();
  if (c == -1) return std::unexpected(error_next("EOF while parsing an object"));
  if (c == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return std::unexpected(error_next("expected `,` or `}`"));
    ++pos_;
    c = peek();
    if (c == -1) return std::unexpected(error_next("EOF while parsing an object"));
    if (c == '}') return std::unexpected(error_next("trailing comma"));
  }
  if (c != '"') return std::unexpected(error_next("key must be a string"));
  const std::size_t start = pos_ + 1;
  // A key is mostly a few plain bytes and its closing quote, found in one
  // block; any other byte has the whole string checked.
  const char* const data = text_.data();
  std::size_t end = static_cast<std::size_t>(plain_end(data + start, data + text_.size()) - data);
  if (end < text_.size() && text_[end] == '"') {
    key = text_.substr(start, end - start);
    pos_ = end + 1;
  } else {
    bool escaped = false;
    auto quote = scan_string(escaped);
    if (!quote) return std::unexpected(quote.error());
    end = *quote;
    key = text_.substr(start, end - start);
    if (escaped) {
      scratch.clear();
      decode_escaped(scratch, key);
      key = scratch;
    }
  }
  key_quote_ = end;
  c = peek();
  if (c == -1) return std::unexpected(error_next("EOF while parsing an object"));
  if (c != ':') return std::unexpected(error_next("expected `:`"));
  ++pos_;
  return true;
}

Parsed<bool> Reader::read_element(bool first) {
  int c = peek();
  if (c == -1) return std::unexpected(error_next("EOF while parsing a list"));
  if (c == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (c != ',') return std::unexpected(error_next("expected `,` or `]`"));
    ++pos_;
    c = peek();
    if (c == -1) return std::unexpected(error_next("EOF while parsing a list"));
    if (c == ']') return std::unexpected(error_next("trailing comma"));
  }
  return true;
}

Parsed<std::string> Reader::read_string() {
  int c = peek();
  if (c == -1) return std::unexpected(error_next("EOF while parsing a value"));
  if (c != '"') return std::unexpected(error_next("expected `\"`"));
  std::string s;
  if (auto r = read_string_into(&s); !r) return std::unexpected(r.error());
  return s;
}

Parsed<void> Reader::not_a_string() {
  if (peek() == -1) return std::unexpected(error_next("EOF while parsing a value"));
  return std::unexpected(error_next("expected `\"`"));
}

Parsed<void> Reader::too_deep() {
  return std::unexpected(error_next("recursion limit exceeded"));
}

Parsed<std::uint32_t> Reader::read_hex4() {
  std::uint32_t v = 0;
  for (int k = 0; k < 4; ++k) {
    if (pos_ >= text_.size()) return std::unexpected(error_next("EOF while parsing a string"));
    const char c = text_[pos_];
    std::uint32_t d;
    if (c >= '0' && c <= '9')
      d = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<std::uint32_t>(c - 'A' + 10);
    else
      return std::unexpected(error_next("invalid escape"));
    v = v << 4 | d;
    ++pos_;
  }
  return v;
}

// At the byte after the backslash.
Parsed<void> Reader::read_escape(std::string* out) {
  if (pos_ >= text_.size()) return std::unexpected(error_next("EOF while parsing a string"));
  const char c = text_[pos_];
  char plain;
  switch (c) {
    case '"':
      plain = '"';
      break;
    case '\\':
      plain = '\\';
      break;
    case '/':
      plain = '/';
      break;
    case 'b':
      plain = '\b';
      break;
    case 'f':
      plain = '\f';
      break;
    case 'n':
      plain = '\n';
      break;
    case 'r':
      plain = '\r';
      break;
    case 't':
      plain = '\t';
      break;
    case 'u': {
      ++pos_;
      auto high = read_hex4();
      if (!high) return std::unexpected(high.error());
      std::uint32_t cp = *high;
      if (cp >= 0xDC00 && cp <= 0xDFFF)
        return std::unexpected(error_here("invalid unicode code point"));
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        if (pos_ >= text_.size()) return std::unexpected(error_next("EOF while parsing a string"));
        if (text_[pos_] != '\\' || pos_ + 1 >= text_.size() || text_[pos_ + 1] != 'u') {
          if (text_[pos_] == '\\' && pos_ + 1 >= text_.size())
            return std::unexpected(error_at(text_.size(), "EOF while parsing a string"));
          return std::unexpected(error_next("lone leading surrogate in hex escape"));
        }
        pos_ += 2;
        auto low = read_hex4();
        if (!low) return std::unexpected(low.error());
        if (*low < 0xDC00 || *low > 0xDFFF)
          return std::unexpected(error_here("invalid unicode code point"));
        cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
      }
      if (out) append_utf8(*out, cp);
      return {};
    }
    default:
      return std::unexpected(error_next("invalid escape"));
  }
  ++pos_;
  if (out) out->push_back(plain);
  return {};
}

// Length of the well-formed UTF-8 sequence at `p` (a byte of 0x80 or above),
// 0 if there is none. Two-byte sequences (Latin, Greek, Cyrillic …) are
// decided here, the rest by utf8_sequence_length.
[[gnu::always_inline]] inline std::size_t Reader::sequence_length(const char* p) const {
  const auto lead = static_cast<unsigned char>(*p);
  const char* const end = text_.data() + text_.size();
  if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 &&
      (static_cast<unsigned char>(p[1]) & 0xC0) == 0x80)
    return 2;
  return utf8_sequence_length(text_, static_cast<std::size_t>(p - text_.data()));
}

// At the opening quote: checks the string and takes it, without keeping
// anything. Returns the offset of its closing quote; `escaped` tells whether
// the text holds escapes.
Parsed<std::size_t> Reader::scan_string(bool& escaped) {
  ++pos_;
  const std::size_t n = text_.size();
  const char* data = text_.data();
  for (;;) {
    pos_ = static_cast<std::size_t>(plain_end(data + pos_, data + n) - data);
    if (pos_ >= n) return std::unexpected(error_next("EOF while parsing a string"));
    switch (kStringClass[static_cast<unsigned char>(data[pos_])]) {
      case 1:
        return pos_++;
      case 2:
        escaped = true;
        ++pos_;
        if (pos_ < n && kShortEscape[static_cast<unsigned char>(data[pos_])]) {
          ++pos_;
          break;
        }
        if (auto r = read_escape(nullptr); !r) return std::unexpected(r.error());
        break;
      case 3:
        return std::unexpected(
            error_next("control character (\\u0000-\\u001F) found while parsing a string"));
      default: {
        const std::size_t len = sequence_length(data + pos_);
        if (len == 0) return std::unexpected(error_next("invalid unicode code point"));
        pos_ += len;
      }
    }
  }
}

void Reader::keep(std::string& out, const char* bytes, std::size_t n) {
  out.resize_and_overwrite(n, [&](char* buf, std::size_t) {
    std::memcpy(buf, bytes, n);
    return n;
  });
}

// At the opening quote. A string is checked and, from its first escape on,
// decoded in the same pass, fault by fault in the order of the text, so an
// error names the first fault. Up to its first escape the value is the text
// itself; after it the decoded bytes go to a buffer the reader keeps. Either
// way the kept string is made once, at its final size.
Parsed<void> Reader::read_string_into(std::string* out) {
  if (!out) {
    bool escaped = false;
    if (auto end = scan_string(escaped); !end) return std::unexpected(end.error());
    return {};
  }
  const char* const end = text_.data() + text_.size();
  return read_string_from(*out, plain_end(text_.data() + pos_ + 1, end));
}

Parsed<void> Reader::read_string_from(std::string& out_string, const char* p) {
  std::string* const out = &out_string;
  const char* const data = text_.data();
  const char* const end = data + text_.size();
  const char* const start = data + pos_ + 1;
  const auto fault = [&](const char* at, std::string message) {
    pos_ = static_cast<std::size_t>(at - data);
    return std::unexpected(error_next(std::move(message)));
  };
  constexpr std::string_view kControl =
      "control character (\\u0000-\\u001F) found while parsing a string";
  for (;;) {
    if (p == end) return fault(end, "EOF while parsing a string");
    const auto c = static_cast<unsigned char>(*p);
    if (c == '"') {
      keep(*out, start, static_cast<std::size_t>(p - start));
      pos_ = static_cast<std::size_t>(p + 1 - data);
      return {};
    }
    if (c == '\\') break;
    if (c < 0x20) return fault(p, std::string(kControl));
    const std::size_t len = sequence_length(p);
    if (len == 0) return fault(p, "invalid unicode code point");
    p = plain_end(p + len, end);
  }

  // `decoded_` is used as raw room: its size is what may be written. The
  // sixteen-byte stores below need that much room ahead of `w`, escapes at
  // most four; `room` keeps more than both.
  constexpr std::size_t kAhead = 32;
  std::size_t used = static_cast<std::size_t>(p - start);
  if (decoded_.size() < used + 2 * kAhead) decoded_.resize(used + 2 * kAhead);
  char* w = decoded_.data();
#if defined(__SSE2__)
  // The room covers whole blocks; the text has them while the backslash at
  // `p` has sixteen bytes after it.
  if (end - p >= 16) {
    for (std::size_t i = 0; i < used; i += 16)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w + i),
                       _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + i)));
  } else {
    std::memcpy(w, start, used);
  }
#else
  std::memcpy(w, start, used);
#endif
  w += used;
  // The end of the room is kept apart: the stores through `w` could change
  // `decoded_` itself as far as the compiler knows.
  char* room_end = decoded_.data() + decoded_.size();
  const auto room = [&] {
    if (room_end - w >= static_cast<std::ptrdiff_t>(kAhead)) return;
    used = static_cast<std::size_t>(w - decoded_.data());
    decoded_.resize(2 * decoded_.size());
    w = decoded_.data() + used;
    room_end = decoded_.data() + decoded_.size();
  };
  for (;;) {
    // At a byte that is not plain: an escape, a quote, the lead byte of a
    // multi-byte sequence or a control character, tested in that order.
    const char c = *p;
    if (c == '\\') {
      // The one-letter escapes are the common ones; \u and faults are left
      // to the full check.
      if (end - p >= 2 && kShortEscape[static_cast<unsigned char>(p[1])]) {
        *w++ = kShortEscape[static_cast<unsigned char>(p[1])];
        p += 2;
      } else {
        pos_ = static_cast<std::size_t>(p + 1 - data);
        std::string code_point;  // at most four bytes: no allocation
        if (auto r = read_escape(&code_point); !r) return std::unexpected(r.error());
        std::memcpy(w, code_point.data(), code_point.size());
        w += code_point.size();
        p = data + pos_;
      }
    } else if (c == '"') {
      keep(*out, decoded_.data(), static_cast<std::size_t>(w - decoded_.data()));
      pos_ = static_cast<std::size_t>(p + 1 - data);
      return {};
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t len = sequence_length(p);
      if (len == 0) return fault(p, "invalid unicode code point");
      w[0] = p[0];
      w[1] = p[1];
      if (len > 2) std::memcpy(w + 2, p + 2, len - 2);
      w += len;
      p += len;
    } else {
      return fault(p, std::string(kControl));
    }
    room();
    // Copy the plain bytes up to the next byte that is not. Sixteen bytes are
    // stored before they are looked at; only those before the stop count.
#if defined(__SSE2__)
    bool stopped = false;
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      if (const unsigned bits = special_bits(v)) {
        const int k = std::countr_zero(bits);
        p += k;
        w += k;
        stopped = true;
        break;
      }
      p += 16;
      w += 16;
      room();
    }
    if (stopped) continue;
#endif
    // The last bytes of the text.
    while (p < end && kStringClass[static_cast<unsigned char>(*p)] == 0) {
      *w++ = *p++;
      room();
    }
    if (p == end) return fault(end, "EOF while parsing a string");
  }
}

Parsed<void> Reader::read_literal(std::string_view word) {
  for (char expected : word) {
    if (pos_ >= text_.size()) return std::unexpected(error_next("EOF while parsing a value"));
    if (text_[pos_] != expected) return std::unexpected(error_next("expected ident"));
    ++pos_;
  }
  return {};
}

Parsed<void> Reader::read_number(Value* out) {
  const std::size_t start = pos_;
  const std::size_t n = text_.size();
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
    if (pos_ >= n) return std::unexpected(error_next("EOF while parsing a value"));
  }
  const std::size_t int_start = pos_;
  std::uint64_t magnitude = 0;
  bool overflow = false;
  if (text_[pos_] == '0') {
    ++pos_;
    if (pos_ < n && is_digit(text_[pos_])) return std::unexpected(error_next("invalid number"));
  } else if (is_digit(text_[pos_])) {
    while (pos_ < n && is_digit(text_[pos_])) {
      const auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
      if (!overflow) overflow = !append_digit(magnitude, d);
      ++pos_;
    }
  } else {
    return std::unexpected(error_next("invalid number"));
  }
  const std::size_t int_end = pos_;
  bool fractional = false;
  std::size_t frac_start = pos_, frac_end = pos_;
  long exponent = 0;
  if (pos_ < n && text_[pos_] == '.') {
    fractional = true;
    ++pos_;
    if (pos_ >= n) return std::unexpected(error_next("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return std::unexpected(error_next("invalid number"));
    frac_start = pos_;
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
    frac_end = pos_;
  }
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    fractional = true;
    ++pos_;
    bool exp_negative = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) {
      exp_negative = text_[pos_] == '-';
      ++pos_;
    }
    if (pos_ >= n) return std::unexpected(error_next("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return std::unexpected(error_next("invalid number"));
    while (pos_ < n && is_digit(text_[pos_])) {
      if (exponent < 100000000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
  }

  if (!fractional && !overflow) {
    if (!negative) {
      if (out) *out = Value::unsigned_integer(magnitude);
      return {};
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    if (magnitude <= kMinMagnitude) {
      if (out)
        *out = Value::signed_integer(magnitude == kMinMagnitude
                                         ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude));
      return {};
    }
  }

  double d = 0;
  auto [ptr, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, d);
  if (ec == std::errc::result_out_of_range) {
    // Tell overflow from underflow by where the first significant digit sits.
    long magnitude_exp;
    if (!(int_end - int_start == 1 && text_[int_start] == '0')) {
      magnitude_exp = static_cast<long>(int_end - int_start);
    } else {
      std::size_t z = frac_start;
      while (z < frac_end && text_[z] == '0') ++z;
      magnitude_exp = -static_cast<long>(z - frac_start);
    }
    if (magnitude_exp + exponent > 0) return std::unexpected(error_here("number out of range"));
    d = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != text_.data() + pos_) {
    return std::unexpected(error_here("invalid number"));
  }
  if (out) *out = Value::floating(d);
  return {};
}

Parsed<void> Reader::walk_object(Value* out, DuplicateKeys duplicates) {
  if (auto r = enter_object(); !r) return r;
  Value::Object members;
  // Large objects get an index so duplicate checks stay linear.
  std::unordered_map<std::string, std::size_t> index;
  constexpr std::size_t kIndexFrom = 16;
  std::string key;
  for (bool first = true;; first = false) {
    auto more = next_key(first, key);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    const std::size_t key_quote = key_quote_;
    if (!out) {
      if (auto r = walk(nullptr, duplicates); !r) return r;
      continue;
    }
    std::size_t existing = members.size();
    if (duplicates != DuplicateKeys::keep_all) {
      if (members.size() >= kIndexFrom) {
        if (index.empty())
          for (std::size_t i = 0; i < members.size(); ++i) index.emplace(members[i].first, i);
        if (auto it = index.find(key); it != index.end()) existing = it->second;
      } else {
        for (std::size_t i = 0; i < members.size(); ++i)
          if (members[i].first == key) existing = i;
      }
      if (existing != members.size() && duplicates == DuplicateKeys::reject) {
        return std::unexpected(error_at(key_quote, fmt::format("duplicate field `{}`", key)));
      }
    }
    Value v;
    if (auto r = walk(&v, duplicates); !r) return r;
    if (existing != members.size()) {
      members[existing].second = std::move(v);
    } else {
      if (!index.empty()) index.emplace(key, members.size());
      members.emplace_back(std::move(key), std::move(v));
      key = std::string();
    }
  }
  if (out) *out = Value::object(std::move(members));
  return {};
}

Parsed<void> Reader::walk_array(Value* out, DuplicateKeys duplicates) {
  if (auto r = enter_array(); !r) return r;
  Value::Array elements;
  for (bool first = true;; first = false) {
    auto more = next_element(first);
    if (!more) return std::unexpected(more.error());
    if (!*more) break;
    if (!out) {
      if (auto r = walk(nullptr, duplicates); !r) return r;
      continue;
    }
    elements.emplace_back();
    if (auto r = walk(&elements.back(), duplicates); !r) return r;
  }
  if (out) *out = Value::array(std::move(elements));
  return {};
}

Parsed<void> Reader::walk(Value* out, DuplicateKeys duplicates) {
  const int c = peek();
  switch (c) {
    case -1:
      return std::unexpected(error_next("EOF while parsing a value"));
    case '"': {
      if (!out) return read_string_into(nullptr);
      std::string s;
      if (auto r = read_string_into(&s); !r) return r;
      *out = Value::string(std::move(s));
      return {};
    }
    case '{':
      return walk_object(out, duplicates);
    case '[':
      return walk_array(out, duplicates);
    case 't':
      if (auto r = read_literal("true"); !r) return r;
      if (out) *out = Value::boolean(true);
      return {};
    case 'f':
      if (auto r = read_literal("false"); !r) return r;
      if (out) *out = Value::boolean(false);
      return {};
    case 'n':
      if (auto r = read_literal("null"); !r) return r;
      if (out) *out = Value::null();
      return {};
    default:
      if (c == '-' || is_digit(static_cast<char>(c))) return read_number(out);
      return std::unexpected(error_next("expected value"));
  }
}

Parsed<Value> Reader::read_value(DuplicateKeys duplicates) {
  Value v;
  if (auto r = walk(&v, duplicates); !r) return std::unexpected(r.error());
  return v;
}

Parsed<void> Reader::skip_value() {
  return walk(nullptr, DuplicateKeys::keep_all);
}

Parsed<Value> parse(std::string_view text, ParseOptions options) {
  Reader reader(text);
  auto v = reader.read_value(options.duplicates);
  if (!v) return v;
  if (auto r = reader.finish(); !r) return std::unexpected(r.error());
  return v;
}

// --- writer ---------------------------------------------------------------

namespace {

// `s` escaped, without the quotes.
char* write_escaped(char* w, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  const char* p = s.data();
  const char* const end = p + s.size();
  for (;;) {
    // Plain ASCII and UTF-8 bytes are copied as they are. Where sixteen
    // bytes remain they are stored whole before they are looked at (the
    // room for the worst case covers them), so a run costs no copy call.
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i control = _mm_set1_epi8(0x1F);
    while (end - p >= 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
      const __m128i special =
          _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)),
                       _mm_cmpeq_epi8(_mm_max_epu8(v, control), control));
      const auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
      if (mask) {
        const int k = std::countr_zero(mask);
        p += k;
        w += k;
        break;
      }
      p += 16;
      w += 16;
    }
#endif
    while (p < end && (kStringClass[static_cast<unsigned char>(*p)] & 3) == 0) *w++ = *p++;
    if (p == end) break;
    const auto c = static_cast<unsigned char>(*p++);
    *w++ = '\\';
    switch (c) {
      case '"':
      case '\\':
        *w++ = static_cast<char>(c);
        break;
      case '\b':
        *w++ = 'b';
        break;
      case '\t':
        *w++ = 't';
        break;
      case '\n':
        *w++ = 'n';
        break;
      case '\f':
        *w++ = 'f';
        break;
      case '\r':
        *w++ = 'r';
        break;
      default:
        *w++ = 'u';
        *w++ = '0';
        *w++ = '0';
        *w++ = kHex[c >> 4];
        *w++ = kHex[c & 0xF];
    }
  }
  return w;
}

}  // namespace

char* write_string(char* w, std::string_view s) {
  *w++ = '"';
  w = write_escaped(w, s);
  *w++ = '"';
  return w;
}

char* write_u64(char* w, std::uint64_t n) {
  return std::to_chars(w, w + kU64Room, n).ptr;
}

void append_string(std::string& out, std::string_view s) {
  // Short texts are written in place into room for the worst case. A long
  // one goes a piece at a time, so its line does not first ask for six
  // times its size; the pieces are long enough for the calls not to count.
  constexpr std::size_t kPiece = 4096;
  const std::size_t old = out.size();
  if (s.size() <= kPiece) {
    out.resize_and_overwrite(old + escaped_room(s.size()), [&](char* buf, std::size_t) {
      return static_cast<std::size_t>(write_string(buf + old, s) - buf);
    });
    return;
  }
  out.reserve(old + s.size() + 2);
  out.push_back('"');
  for (std::size_t at = 0; at < s.size(); at += kPiece) {
    std::string_view piece = s.substr(at, kPiece);
    const std::size_t size = out.size();
    out.resize_and_overwrite(size + escaped_room(piece.size()), [&](char* buf, std::size_t) {
      return static_cast<std::size_t>(write_escaped(buf + size, piece) - buf);
    });
  }
  out.push_back('"');
}

void append_u64(std::string& out, std::uint64_t n) {
  char buf[kU64Room];
  out.append(buf, write_u64(buf, n));
}

void append_value(std::string& out, const Value& value) {
  switch (value.kind()) {
    case Kind::null:
      out += "null";
      break;
    case Kind::boolean:
      out += value.as_bool() ? "true" : "false";
      break;
    case Kind::unsigned_integer:
      append_u64(out, value.as_u64());
      break;
    case Kind::signed_integer:
      out += fmt::format("{}", value.as_i64());
      break;
    case Kind::floating:
      // JSON has no infinities; they cannot come from the reader anyway.
      if (std::isfinite(value.as_double()))
        out += fmt::format("{}", value.as_double());
      else
        out += "null";
      break;
    case Kind::string:
      append_string(out, value.as_string());
      break;
    case Kind::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& e : value.as_array()) {
        if (!first) out.push_back(',');
        first = false;
        append_value(out, e);
      }
      out.push_back(']');
      break;
    }
    case Kind::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [k, v] : value.as_object()) {
        if (!first) out.push_back(',');
        first = false;
        append_string(out, k);
        out.push_back(':');
        append_value(out, v);
      }
      out.push_back('}');
      break;
    }
  }
}

std::string serialize(const Value& value) {
  std::string out;
  append_value(out, value);
  return out;
}

}  // namespace quor::clip::json
